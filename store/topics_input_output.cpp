#include "store/topics_input_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "store/topic_file.h"
#include "store/topic_file_name.h"
#include "store/xml_document.h"

namespace fs = std::filesystem;

struct TStoreIndex {
  struct TEntry {
    std::string Key;
    std::string FileName;  // "" when the index names no valid topic file
    qm::XmlElement Node;
  };

  qm::XmlDocument Document;
  std::vector<TEntry> Entries;
  std::unordered_map<std::string, int> FileNames;  // name -> entries naming it
  std::unordered_set<std::string> FreedNames;      // deleted since the index was last saved
  // Deferred writes: the topics whose files the next save writes, by file
  // name, and the files it deletes once the index no longer names them.
  struct TPending {
    TResourceTopic Topic;
    bool NewFile;  // a name just chosen among the free ones
  };
  bool Deferred = false;
  bool Dropped = false;  // nothing is saved any more
  std::unordered_map<std::string, TPending> Pending;
  std::vector<std::string> DeleteAfterSave;
};

TOpenStoreFolders TTopicsInputOutput::OpenFolders;
const std::string TTopicsInputOutput::EndKey = "$$$$LAST_TOPIC$$$$";

namespace {
const char kIndexFile[] = "index.xml";
// Entries of a large store read (or files looked at) between two looks at
// the opening's stop: a look costs a call, an entry well under a microsecond.
constexpr size_t kEntriesPerStopLook = 4096;
}  // namespace

namespace {

// What a topic file was when its topic was last read or written here. The
// change time is in it because no program can set it: a file written over
// with its size and modification time put back (cp -p, touch -r) differs in
// that alone.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  bool SameContentAs(const TFileIdentity& o) const {
    return Device == o.Device && Inode == o.Inode && Size == o.Size && ModifiedNs == o.ModifiedNs;
  }
  bool operator==(const TFileIdentity& o) const { return SameContentAs(o) && ChangedNs == o.ChangedNs; }
};

TFileIdentity IdentityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// The topics of the files this process read or wrote, by path: a run
// compares every topic met on a page with its stored self, and a look at
// the file's identity costs a fraction of reading and parsing it. A file
// someone replaced or wrote over since has another identity (another inode,
// size, modification or change time) and is read anew.
class TTopicFileCache {
 public:
  bool Has(const std::string& path) {
    const std::lock_guard<std::mutex> lock(Lock_);
    return Entries_.count(path) != 0;
  }
  bool Find(const std::string& path, const TFileIdentity& identity, TResourceTopic& topic) {
    const std::lock_guard<std::mutex> lock(Lock_);
    const auto it = Entries_.find(path);
    if (it == Entries_.end() || !(it->second.Identity == identity)) return false;
    topic = it->second.Topic;
    return true;
  }
  void Put(const std::string& path, const TFileIdentity& identity, const TResourceTopic& topic) {
    const std::lock_guard<std::mutex> lock(Lock_);
    // A full cache starts over rather than grow with every topic read.
    if (Entries_.size() >= kMaxEntries && !Entries_.count(path)) Entries_.clear();
    Entries_[path] = {identity, topic};
  }
  // For a file written under a temporary name and renamed since: the rename
  // set its change time, so the identity is that of the file at the path now,
  // as long as it is still the one written.
  void PutRenamed(const std::string& path, const TFileIdentity& written, const TResourceTopic& topic) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && IdentityOf(info).SameContentAs(written))
      Put(path, IdentityOf(info), topic);
    else
      Forget(path);
  }
  void Forget(const std::string& path) {
    const std::lock_guard<std::mutex> lock(Lock_);
    Entries_.erase(path);
  }

 private:
  static constexpr size_t kMaxEntries = 8192;
  struct TEntry {
    TFileIdentity Identity;
    TResourceTopic Topic;
  };
  std::mutex Lock_;
  std::unordered_map<std::string, TEntry> Entries_;
};

// Never destroyed: a thread may still read a topic as the program ends.
TTopicFileCache& TopicFileCache() {
  static auto* cache = new TTopicFileCache;
  return *cache;
}

std::string StoreFolderOf(const std::string& resourceFolder) {
  std::string folder = resourceFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "LocalTopics3/";
}

}  // namespace

TTopicStoreHold::TTopicStoreHold(const std::string& resourceFolder)
    : Hold_(TTopicsInputOutput::OpenFolders.Acquire(StoreFolderOf(resourceFolder))) {}

TTopicStoreHold::~TTopicStoreHold() { TTopicsInputOutput::OpenFolders.Release(Hold_); }

TTopicsInputOutput::TTopicsInputOutput(const std::string& resourceFolder, const std::function<bool()>& stop) {
  std::optional<TOpenStoreFolders::THold> hold = OpenFolders.Acquire(StoreFolderOf(resourceFolder), stop);
  if (!hold) throw TTopicStoreStopped();
  Hold_ = std::move(*hold);
  Holding_ = true;
  StoreFolder_ = Hold_.Folder;
  try {
    Index_ = OpenFolders.SharedIndex(Hold_);
    if (!Index_) {
      // Only inside a resource folder that exists: a reader that comes after
      // the resource's removal must not bring it back as a half folder.
      // Nor in a tree put in place of the data folder claimed, whose files
      // the sweep of leftovers below would delete.
      if (!qm::ClaimedDataFolderHolds(StoreFolder_))
        throw TTopicStoreError(StoreFolder_ + " is no longer in the data folder claimed");
      std::error_code ec;
      fs::create_directory(StoreFolder_, ec);
      if (ec) throw TTopicStoreError("cannot create " + StoreFolder_ + ": " + ec.message());
      Index_ = std::make_shared<TStoreIndex>();
      RemoveLeftovers(LoadIndex(stop), stop);
      OpenFolders.ShareIndex(Hold_, Index_);
    }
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
  Index_.reset();
  OpenFolders.Release(Hold_);
}

bool TTopicsInputOutput::LoadIndex(const std::function<bool()>& stop) {
  TStoreIndex& index = *Index_;
  if (stop && stop()) throw TTopicStoreStopped();
  const std::string path = StoreFolder_ + kIndexFile;
  std::error_code ec;
  const bool onDisk = fs::exists(fs::symlink_status(path, ec));
  if (onDisk) {
    if (!index.Document.LoadFile(path) || !index.Document.DocumentElement())
      throw TTopicStoreError(index.Document.ErrorText());
  } else {
    index.Document.Create("Root");  // modified: reaches the disk at the next save
  }
  index.Entries.clear();
  index.FileNames.clear();
  index.FreedNames.clear();
  if (stop && stop()) throw TTopicStoreStopped();
  size_t read = 0;
  for (const qm::XmlElement& child : index.Document.DocumentElement().Children()) {
    if (stop && ++read % kEntriesPerStopLook == 0 && stop()) throw TTopicStoreStopped();
    std::string name = child.Attribute("FileName");
    if (IsTopicFileName(name))
      ++index.FileNames[name];
    else
      name.clear();  // damaged entry: never joined to a path
    index.Entries.push_back({child.Text(), std::move(name), child});
  }
  return onDisk;
}

void TTopicsInputOutput::RemoveLeftovers(bool indexOnDisk, const std::function<bool()>& stop) {
  // No save of this process is under way here (the index is not shared):
  // what a temporary file holds was cut short, and a topic file that the
  // saved index does not name is a new one whose save was cut short before
  // the index named it. Without a saved index nothing tells which files
  // those are, and none is removed.
  const TStoreIndex& index = *Index_;
  std::error_code ec;
  size_t seen = 0;
  for (fs::directory_iterator it(StoreFolder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (stop && ++seen % kEntriesPerStopLook == 0 && stop()) throw TTopicStoreStopped();
    const std::string name = it->path().filename().string();
    if (qm::IsAtomicWriterTemporaryName(name)) {
      qm::RemoveStaleTemporaryFile(it->path().string());
    } else if (indexOnDisk && IsTopicFileName(name) && !index.FileNames.count(name)) {
      std::error_code typeEc;
      if (it->symlink_status(typeEc).type() == fs::file_type::regular) fs::remove(it->path(), typeEc);
    }
  }
}

void TTopicsInputOutput::SaveIndex(const std::function<bool()>& cut) {
  TStoreIndex& index = *Index_;
  if (index.Dropped || (index.Pending.empty() && !index.Document.Modified())) return;
  const auto cutShort = [&] {
    DropUnsaved();
    throw TTopicStoreError("the save was cut short");
  };
  // The topic files and the index reach the disk in one flush, and the index
  // is renamed after the files: it never names a file that is not there yet.
  qm::AtomicFileBatch batch(StoreFolder_);
  if (cut) batch.CutWhen(cut);
  struct TWritten {
    std::string Path;
    TFileIdentity Identity;
    const TResourceTopic* Topic;
    bool Renamed;
  };
  std::vector<TWritten> written;
  written.reserve(index.Pending.size());
  for (const auto& [name, pending] : index.Pending) {
    if (cut && cut()) cutShort();
    qm::XmlDocument doc;
    TopicToDocument(pending.Topic, doc);
    struct stat info;
    if (!(pending.NewFile ? batch.AddNew(name, doc.ToBytes(), &info) : batch.Add(name, doc.ToBytes(), &info)))
      throw TTopicStoreError(batch.ErrorText());
    written.push_back({StoreFolder_ + name, IdentityOf(info), &pending.Topic, !pending.NewFile});
  }
  if (index.Document.Modified() && !batch.AddLast(kIndexFile, index.Document.ToBytes()))
    throw TTopicStoreError(batch.ErrorText());
  if (!batch.Commit()) {
    if (cut && cut()) cutShort();
    throw TTopicStoreError(batch.ErrorText());
  }
  // A new file keeps the identity it was written with; should a leftover
  // have sent it the renaming way, the cache only misses it once.
  for (const TWritten& w : written) {
    if (w.Renamed)
      TopicFileCache().PutRenamed(w.Path, w.Identity, *w.Topic);
    else
      TopicFileCache().Put(w.Path, w.Identity, *w.Topic);
  }
  index.Pending.clear();
  index.Document.MarkSaved();
  // Only once the saved index that no longer names them is on the disk.
  if (!index.DeleteAfterSave.empty() && qm::FlushFolder(StoreFolder_)) {
    for (const std::string& name : index.DeleteAfterSave) {
      std::error_code ec;
      fs::remove(StoreFolder_ + name, ec);
      TopicFileCache().Forget(StoreFolder_ + name);
    }
  }
  index.DeleteAfterSave.clear();
  index.FreedNames.clear();
}

void TTopicsInputOutput::DeferWrites() { Index_->Deferred = true; }

void TTopicsInputOutput::DropUnsaved() {
  TStoreIndex& index = *Index_;
  index.Dropped = true;
  index.Deferred = true;  // later changes wait for a save that never comes
  index.Pending.clear();
  index.DeleteAfterSave.clear();
}

size_t TTopicsInputOutput::DeferredWriteCount() const { return Index_->Pending.size(); }

int TTopicsInputOutput::Count() const { return static_cast<int>(Index_->Entries.size()); }

std::string TTopicsInputOutput::FirstKey() const {
  return Index_->Entries.empty() ? EndKey : Index_->Entries.front().Key;
}

std::string TTopicsInputOutput::NextKey(const std::string& key) {
  const auto& entries = Index_->Entries;
  const int n = Count();
  if (Cursor_ != -1 && Cursor_ + 1 < n && entries[Cursor_].Key == key) {
    ++Cursor_;
    return entries[Cursor_].Key;
  }
  const int p = IndexOfKey(key);
  if (p == -1 || p == n - 1) return EndKey;
  Cursor_ = p + 1;
  return entries[Cursor_].Key;
}

int TTopicsInputOutput::IndexOfKey(const std::string& key) {
  const auto& entries = Index_->Entries;
  const int n = Count();
  int down = LastHit_;
  int up = LastHit_ + 1;
  if (up >= n && (down < 0 || down >= n)) {
    down = -1;
    up = 0;
  }
  // Outwards from the last hit: last hit + 1, last hit, last hit + 2, last hit - 1, ...
  while (up < n || down >= 0) {
    if (up < n && entries[up].Key == key) return LastHit_ = up;
    if (down >= 0 && down < n) {
      if (entries[down].Key == key) return LastHit_ = down;
    }
    if (down >= 0) --down;
    ++up;
  }
  return -1;
}

void TTopicsInputOutput::FileNameOfKey(const std::string& key, int& position, std::string& fileName) {
  position = IndexOfKey(key);
  fileName = position == -1 ? std::string() : Index_->Entries[position].FileName;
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
  const auto pending = Index_->Pending.find(name);
  if (pending != Index_->Pending.end()) {
    topic = pending->second.Topic;
    return true;
  }
  const std::string path = StoreFolder_ + name;
  TTopicFileCache& cache = TopicFileCache();
  struct stat info;
  // The file's identity costs a look only where the cache has its topic.
  if (cache.Has(path) && ::stat(path.c_str(), &info) == 0 && cache.Find(path, IdentityOf(info), topic))
    return true;
  std::string bytes;
  int error = 0;
  qm::XmlDocument doc;
  if (!qm::ReadRegularFile(path, bytes, error, &info) || !doc.LoadBytes(bytes) ||
      !TopicFromDocument(doc, topic))
    return false;
  // The identity the file had when it was opened: one written over or
  // replaced during the read has another by the next look.
  cache.Put(path, IdentityOf(info), topic);
  return true;
}

std::string TTopicsInputOutput::NewFileName() {
  for (;; ++FileCounter_) {
    std::string name = std::to_string(FileCounter_) + ".xml";
    if (!Index_->FileNames.count(name) && !Index_->FreedNames.count(name)) return name;
  }
}

void TTopicsInputOutput::AddTopic(int position, const TResourceTopic& topic) {
  TStoreIndex& index = *Index_;
  const int n = Count();
  if (position < -1 || position > n) throw std::out_of_range("topic position out of range");
  if (position == -1) position = n;
  const std::string name = NewFileName();
  // The file first: a failed write leaves no entry without its file.
  if (index.Deferred)
    index.Pending[name] = {topic, true};
  else
    WriteTopicFile(topic, StoreFolder_ + name);
  qm::XmlElement entry = index.Document.DocumentElement().AppendChild("TopicKey");
  entry.SetText(topic.Key);
  entry.SetAttribute("FileName", name);
  if (position < n) entry.MoveBefore(index.Entries[position].Node);
  index.Entries.insert(index.Entries.begin() + position, {topic.Key, name, entry});
  ++index.FileNames[name];
}

void TTopicsInputOutput::WriteTopicFile(const TResourceTopic& topic, const std::string& filePath) {
  TopicFileCache().Forget(filePath);
  qm::XmlDocument doc;
  TopicToDocument(topic, doc);
  if (!doc.SaveFile(filePath)) throw TTopicStoreError(doc.ErrorText());
}

void TTopicsInputOutput::RewriteTopic(const TResourceTopic& topic) {
  int position;
  const std::string path = TopicFilePath(topic.Key, position);
  if (position == -1) throw TTopicStoreError("the topic store holds no such key");
  if (Index_->Deferred) {
    // A file not written yet is still new when its topic changes again.
    const auto [it, added] =
        Index_->Pending.try_emplace(Index_->Entries[position].FileName, TStoreIndex::TPending{topic, false});
    if (!added) it->second.Topic = topic;
  } else {
    WriteTopicFile(topic, path);
  }
}

void TTopicsInputOutput::MoveTopic(const std::string& key, int position, const std::string& newKey) {
  TStoreIndex& index = *Index_;
  const int from = IndexOfKey(key);
  if (from == -1) return;
  const int n = Count();
  if (position < 0 || position >= n) throw std::out_of_range("topic position out of range");
  auto& entries = index.Entries;
  // Only the entries between the two places shift.
  if (from > position)
    std::rotate(entries.begin() + position, entries.begin() + from, entries.begin() + from + 1);
  else if (from < position)
    std::rotate(entries.begin() + from, entries.begin() + from + 1, entries.begin() + position + 1);
  TStoreIndex::TEntry& entry = entries[position];
  if (from != position) {
    if (position + 1 < n)
      entry.Node.MoveBefore(entries[position + 1].Node);
    else
      entry.Node.MoveAfter(entries[position - 1].Node);
  }
  if (newKey != entry.Key) {
    entry.Key = newKey;
    entry.Node.SetText(newKey);
  }
}

void TTopicsInputOutput::DeleteTopic(const std::string& key) {
  TStoreIndex& index = *Index_;
  const int position = IndexOfKey(key);
  if (position == -1) return;
  const std::string name = index.Entries[position].FileName;
  if (!name.empty()) {
    auto it = index.FileNames.find(name);
    // A file that a second (damaged) entry also names stays for that entry.
    if (it->second == 1) {
      if (index.Deferred) {
        index.Pending.erase(name);
        index.DeleteAfterSave.push_back(name);
      } else {
        std::error_code ec;
        TopicFileCache().Forget(StoreFolder_ + name);
        fs::remove(StoreFolder_ + name, ec);
        if (ec) throw TTopicStoreError("cannot delete " + StoreFolder_ + name + ": " + ec.message());
      }
      index.FileNames.erase(it);
      index.FreedNames.insert(name);
    } else {
      --it->second;
    }
  }
  index.Entries[position].Node.Remove();
  index.Entries.erase(index.Entries.begin() + position);
}

void TTopicsInputOutput::SetTopicFlags(const std::string& key, uint8_t flags) {
  int position;
  const std::string path = TopicFilePath(key, position);
  if (position == -1) return;
  const auto pending = Index_->Pending.find(Index_->Entries[position].FileName);
  if (pending != Index_->Pending.end()) {
    pending->second.Topic.TopicFlags = flags;
    return;
  }
  qm::XmlDocument doc;
  if (!doc.LoadFile(path) || !doc.DocumentElement()) throw TTopicStoreError(path + ": " + doc.ErrorText());
  qm::XmlElement root = doc.DocumentElement();
  qm::XmlElement element = root.Child("TopicFlags");
  if (!element) element = root.AppendChild("TopicFlags");
  element.SetText(std::to_string(static_cast<int>(flags)));
  // A topic that has the flags already is not rewritten.
  if (doc.Modified()) TopicFileCache().Forget(path);
  if (doc.Modified() && !doc.SaveFile(path)) throw TTopicStoreError(path + ": " + doc.ErrorText());
}
