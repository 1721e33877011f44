#pragma once
// The topic store of one resource: "LocalTopics3/" in the resource's folder,
// holding "index.xml" (the keys in store order, each with the name of its
// topic file) and one small XML file per topic. An object opens the store for
// one operation, is used by one thread and closes the store when destroyed.
// Only one thread of the process holds a store folder at a time. A thread
// holding it already gets it again, and all its objects on that folder share
// one index, so none of them saves over what another changed.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/open_store_folders.h"
#include "store/resource_topic.h"
#include "store/xml_document.h"

// A failure of the store's files: an unreadable index, a missing or damaged
// topic file, a key the index does not hold where one is needed.
class TTopicStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An opening that gave up because its stop check held: the store is as it
// was, and the caller was told to stop rather than met a failure.
class TTopicStoreStopped : public TTopicStoreError {
 public:
  TTopicStoreStopped() : TTopicStoreError("the opening of the topic store was stopped") {}
};

class TTopicsInputOutput {
 public:
  // Waits until this thread holds the store folder, creates it when missing
  // and loads (or makes, in memory) the index; the first object of a thread
  // on the folder also removes what interrupted saves left there. Throws
  // TTopicStoreError when the index cannot be read; the folder is then
  // released again. With `stop`, the opening gives up once it holds (looked
  // at while another thread holds the folder and every few thousand entries
  // of a large store) and throws TTopicStoreStopped, the folder released and
  // nothing of the store changed.
  explicit TTopicsInputOutput(const std::string& resourceFolder, const std::function<bool()>& stop = nullptr);
  // Saves the index when it changed, then releases the folder.
  ~TTopicsInputOutput();
  TTopicsInputOutput(const TTopicsInputOutput&) = delete;
  TTopicsInputOutput& operator=(const TTopicsInputOutput&) = delete;

  static TOpenStoreFolders OpenFolders;
  static const std::string EndKey;  // "$$$$LAST_TOPIC$$$$"

  int Count() const;
  std::string FirstKey() const;
  // The key after the given one in store order; EndKey after the last key and
  // for a key that is not stored. A walk that deletes the current topic
  // fetches the next key first.
  std::string NextKey(const std::string& key);
  // Exact (case-sensitive) match, searched outwards from the last hit; -1 when absent.
  int IndexOfKey(const std::string& key);
  // The entry's position and topic-file name; the name is "" when the key is
  // not stored or its entry names no valid topic file.
  void FileNameOfKey(const std::string& key, int& position, std::string& fileName);

  // False, topic untouched, when the key is not stored. False, topic reset,
  // when the key's file is missing, damaged or not named like a topic file:
  // such an entry is skipped by readers and mended by rewriting it.
  bool ReadTopic(const std::string& key, TResourceTopic& topic);
  // New entry at the position (0..Count(), or -1 to append) with a new file.
  // The key is not checked for uniqueness. Throws std::out_of_range for a
  // position outside that range, before anything is stored.
  void AddTopic(int position, const TResourceTopic& topic);
  // Writes the topic over the file of its key's entry. Throws TTopicStoreError
  // when the key is not stored or its entry names no valid topic file.
  void RewriteTopic(const TResourceTopic& topic);
  // Removes the entry and its file; nothing when the key is not stored.
  void DeleteTopic(const std::string& key);
  // Moves the key's entry to the position it gets once out of its old place
  // (0..Count()-1) and names it by newKey; its file stays as it is. Nothing
  // when the key is not stored.
  void MoveTopic(const std::string& key, int position, const std::string& newKey);
  // From here on, topic files are written, replaced and deleted only by the
  // next SaveIndex, all of them together and before the index: a crash
  // meanwhile leaves the saved index with the files it names. Readers of
  // this thread see the unsaved topics meanwhile.
  void DeferWrites();
  // Topic files that the next SaveIndex writes.
  size_t DeferredWriteCount() const;
  // Changes only "TopicFlags" of the key's file; nothing when the key is not
  // stored. Throws TTopicStoreError when that file is missing or damaged.
  void SetTopicFlags(const std::string& key, uint8_t flags);

  // Writes the deferred topic files and "index.xml" (when the index changed
  // since it was loaded or saved) with one flush to the disk, the index
  // renamed last, then deletes the files of deferred deletions.
  // Until then, the file name of a topic deleted since the last save is not
  // given to a new topic: after a crash the old index still names it.
  // With `cut`, the save stops where it stands once cut holds (looked at
  // before each file is written and while they are flushed): nothing of it
  // is put in place, as a kill would leave it, the unsaved changes are
  // dropped (DropUnsaved) and TTopicStoreError is thrown.
  void SaveIndex(const std::function<bool()>& cut = nullptr);
  // Forgets every change not saved yet: the store keeps what its last save
  // left, and this thread's objects on it save nothing any more.
  void DropUnsaved();
  // True when the index came from its file. Throws TTopicStoreStopped once
  // stop holds.
  bool LoadIndex(const std::function<bool()>& stop = nullptr);
  void WriteTopicFile(const TResourceTopic& topic, const std::string& filePath);
  void ReleaseFolder();

  // The store folder ("<resource folder>/LocalTopics3/", canonical).
  const std::string& StoreFolder() const { return StoreFolder_; }

 private:
  // Removes what a killed save left in the folder; throws
  // TTopicStoreStopped once stop holds.
  void RemoveLeftovers(bool indexOnDisk, const std::function<bool()>& stop);
  std::string NewFileName();
  std::string TopicFilePath(const std::string& key, int& position);

  TOpenStoreFolders::THold Hold_;
  bool Holding_ = false;
  std::shared_ptr<TStoreIndex> Index_;  // shared with the thread's other objects on this store
  std::string StoreFolder_;
  int Cursor_ = -1;
  int FileCounter_ = 0;
  int LastHit_ = -1;
};

// Holds a resource's topic store for as long as it lives, as its store
// objects do, without opening it: whoever checks that the resource still
// exists and whoever deletes it take turns this way.
class TTopicStoreHold {
 public:
  explicit TTopicStoreHold(const std::string& resourceFolder);
  ~TTopicStoreHold();
  TTopicStoreHold(const TTopicStoreHold&) = delete;
  TTopicStoreHold& operator=(const TTopicStoreHold&) = delete;

 private:
  TOpenStoreFolders::THold Hold_;
};
