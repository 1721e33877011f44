#include "store/topics_input_output.h"

#include <filesystem>
#include <system_error>

#include "store/topic_file.h"
#include "store/topic_file_name.h"

namespace fs = std::filesystem;

TOpenStoreFolders TTopicsInputOutput::OpenFolders;
const std::string TTopicsInputOutput::EndKey = "$$$$LAST_TOPIC$$$$";

namespace {
const char kIndexFile[] = "index.xml";
}

TTopicsInputOutput::TTopicsInputOutput(const std::string& resourceFolder) {
  StoreFolder_ = resourceFolder;
  if (StoreFolder_.empty() || StoreFolder_.back() != '/') StoreFolder_ += '/';
  StoreFolder_ += "LocalTopics3/";
  Holder_ = OpenFolders.Acquire(StoreFolder_);
  Holding_ = true;
  try {
    std::error_code ec;
    fs::create_directories(StoreFolder_, ec);
    if (ec) throw TTopicStoreError("cannot create " + StoreFolder_ + ": " + ec.message());
    LoadIndex();
  } catch (...) {
    ReleaseFolder();
    throw;
  }
}

TTopicsInputOutput::~TTopicsInputOutput() {
  try {
    SaveIndex();
  } catch (...) {
    // Nothing can report from here; callers that must know save explicitly.
  }
  ReleaseFolder();
}

void TTopicsInputOutput::ReleaseFolder() {
  if (!Holding_) return;
  Holding_ = false;
  OpenFolders.Release(StoreFolder_, Holder_);
}

void TTopicsInputOutput::LoadIndex() {
  const std::string path = StoreFolder_ + kIndexFile;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    if (!Index_.LoadFile(path) || !Index_.DocumentElement())
      throw TTopicStoreError(path + ": " + Index_.ErrorText());
  } else {
    Index_.Create("Root");  // modified: reaches the disk at the next save
  }
  Entries_.clear();
  FileNames_.clear();
  for (const qm::XmlElement& child : Index_.DocumentElement().Children()) {
    std::string name = child.Attribute("FileName");
    if (IsTopicFileName(name))
      ++FileNames_[name];
    else
      name.clear();  // damaged entry: never joined to a path
    Entries_.push_back({child.Text(), std::move(name), child});
  }
}

void TTopicsInputOutput::SaveIndex() {
  if (!Index_.Modified()) return;
  if (!Index_.SaveFile(StoreFolder_ + kIndexFile)) throw TTopicStoreError(Index_.ErrorText());
}

int TTopicsInputOutput::Count() const { return static_cast<int>(Entries_.size()); }

std::string TTopicsInputOutput::FirstKey() const { return Entries_.empty() ? EndKey : Entries_.front().Key; }

std::string TTopicsInputOutput::NextKey(const std::string& key) {
  const int n = Count();
  if (Cursor_ != -1 && Cursor_ + 1 < n && Entries_[Cursor_].Key == key) {
    ++Cursor_;
    return Entries_[Cursor_].Key;
  }
  const int p = IndexOfKey(key);
  if (p == -1 || p == n - 1) return EndKey;
  Cursor_ = p + 1;
  return Entries_[Cursor_].Key;
}

int TTopicsInputOutput::IndexOfKey(const std::string& key) {
  const int n = Count();
  int down = LastHit_;
  int up = LastHit_ + 1;
  if (up >= n && (down < 0 || down >= n)) {
    down = -1;
    up = 0;
  }
  // Outwards from the last hit: last hit + 1, last hit, last hit + 2, last hit - 1, ...
  while (up < n || down >= 0) {
    if (up < n && Entries_[up].Key == key) return LastHit_ = up;
    if (down >= 0 && down < n) {
      if (Entries_[down].Key == key) return LastHit_ = down;
    }
    if (down >= 0) --down;
    ++up;
  }
  return -1;
}

void TTopicsInputOutput::FileNameOfKey(const std::string& key, int& position, std::string& fileName) {
  position = IndexOfKey(key);
  fileName = position == -1 ? std::string() : Entries_[position].FileName;
}

std::string TTopicsInputOutput::TopicFilePath(const std::string& key, int& position) {
  std::string name;
  FileNameOfKey(key, position, name);
  if (position == -1) return std::string();
  if (name.empty()) throw TTopicStoreError("index entry of a topic names no topic file");
  return StoreFolder_ + name;
}

bool TTopicsInputOutput::ReadTopic(const std::string& key, TResourceTopic& topic) {
  int position;
  std::string name;
  FileNameOfKey(key, position, name);
  if (position == -1) return false;
  topic = TResourceTopic();
  if (name.empty()) return false;
  qm::XmlDocument doc;
  if (!doc.LoadFile(StoreFolder_ + name)) return false;
  return TopicFromDocument(doc, topic);
}

std::string TTopicsInputOutput::NewFileName() {
  for (;; ++FileCounter_) {
    std::string name = std::to_string(FileCounter_) + ".xml";
    if (!FileNames_.count(name)) return name;
  }
}

void TTopicsInputOutput::AddTopic(int position, const TResourceTopic& topic) {
  const int n = Count();
  if (position < -1 || position > n) throw std::out_of_range("topic position out of range");
  if (position == -1) position = n;
  const std::string name = NewFileName();
  // The file first: a failed write leaves no entry without its file.
  WriteTopicFile(topic, StoreFolder_ + name);
  qm::XmlElement entry = Index_.DocumentElement().AppendChild("TopicKey");
  entry.SetText(topic.Key);
  entry.SetAttribute("FileName", name);
  if (position < n) entry.MoveBefore(Entries_[position].Node);
  Entries_.insert(Entries_.begin() + position, {topic.Key, name, entry});
  ++FileNames_[name];
}

void TTopicsInputOutput::WriteTopicFile(const TResourceTopic& topic, const std::string& filePath) {
  qm::XmlDocument doc;
  TopicToDocument(topic, doc);
  if (!doc.SaveFile(filePath)) throw TTopicStoreError(doc.ErrorText());
}

void TTopicsInputOutput::RewriteTopic(const TResourceTopic& topic) {
  int position;
  const std::string path = TopicFilePath(topic.Key, position);
  if (position == -1) throw TTopicStoreError("the topic store holds no such key");
  WriteTopicFile(topic, path);
}

void TTopicsInputOutput::DeleteTopic(const std::string& key) {
  const int position = IndexOfKey(key);
  if (position == -1) return;
  const std::string name = Entries_[position].FileName;
  if (!name.empty()) {
    auto it = FileNames_.find(name);
    // A file that a second (damaged) entry also names stays for that entry.
    if (it->second == 1) {
      std::error_code ec;
      fs::remove(StoreFolder_ + name, ec);
      if (ec) throw TTopicStoreError("cannot delete " + StoreFolder_ + name + ": " + ec.message());
      FileNames_.erase(it);
    } else {
      --it->second;
    }
  }
  Entries_[position].Node.Remove();
  Entries_.erase(Entries_.begin() + position);
}

void TTopicsInputOutput::SetTopicFlags(const std::string& key, uint8_t flags) {
  int position;
  const std::string path = TopicFilePath(key, position);
  if (position == -1) return;
  qm::XmlDocument doc;
  if (!doc.LoadFile(path) || !doc.DocumentElement()) throw TTopicStoreError(path + ": " + doc.ErrorText());
  qm::XmlElement root = doc.DocumentElement();
  qm::XmlElement element = root.Child("TopicFlags");
  if (!element) element = root.AppendChild("TopicFlags");
  element.SetText(std::to_string(static_cast<int>(flags)));
  // A topic that has the flags already is not rewritten.
  if (doc.Modified() && !doc.SaveFile(path)) throw TTopicStoreError(path + ": " + doc.ErrorText());
}
