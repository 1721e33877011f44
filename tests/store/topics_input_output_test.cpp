#include "store/topics_input_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "store/topic_file.h"
#include "store/xml_document.h"
#include "topic_store_fixture.h"
#include "xml_check.h"

namespace {

namespace fs = std::filesystem;
using topicstoretest::MakeTopic;
using topicstoretest::TopicStoreTest;

std::vector<std::string> ChildNames(const qm::XmlElement& e) {
  std::vector<std::string> names;
  for (const qm::XmlElement& c : e.Children()) names.push_back(c.Name());
  return names;
}

std::vector<std::string> WalkKeys(TTopicsInputOutput& store) {
  std::vector<std::string> keys;
  for (std::string k = store.FirstKey(); k != TTopicsInputOutput::EndKey; k = store.NextKey(k))
    keys.push_back(k);
  return keys;
}

TEST_F(TopicStoreTest, FreshStoreIsCreatedAndClosesWithAnEmptyIndex) {
  {
    TTopicsInputOutput store(ResourceFolder);
    EXPECT_TRUE(fs::is_directory(StoreFolder()));
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.FirstKey(), "$$$$LAST_TOPIC$$$$");
    EXPECT_EQ(store.NextKey("x"), "$$$$LAST_TOPIC$$$$");
  }
  qm::XmlDocument index;
  ASSERT_TRUE(index.LoadFile(StoreFolder() + "index.xml"));
  EXPECT_EQ(index.DocumentElement().Name(), "Root");
  EXPECT_TRUE(index.DocumentElement().Children().empty());
}

// A reader that opens the store after its resource was removed (a list or
// count thread still queued) must not bring the resource back as a half folder.
TEST_F(TopicStoreTest, AStoreOfARemovedResourceIsNotMadeAgain) {
  TTopicsInputOutput{ResourceFolder};
  fs::remove_all(ResourceFolder);
  EXPECT_THROW(TTopicsInputOutput store(ResourceFolder), TTopicStoreError);
  EXPECT_FALSE(fs::exists(ResourceFolder));
}

// Every member, texts with bytes that are not UTF-8, control characters and
// markup characters, each scroll setter, dates on both sides of the epoch.
TEST_F(TopicStoreTest, TopicRoundTripsWithEveryMember) {
  TResourceTopic full;
  full.DocumentItem.URL = "t.php?a=1&b=<2>";
  full.DocumentItem.InfoFieldStrings = {{"\xD0\x9F\xD1\x80\xD0\xB8 \"caf\xC3\xA9\"", "0A1B2C3D 11223344"},
                                        {"\xE0\xE1\xFF raw cp1251", "TOC:1-2"},
                                        {"  ctl\x01\x1F\t end  ", ""},
                                        {"", ""}};
  full.FullTopicURL = "http://f.example/t.php?a=1&b=2";
  full.TopicFlags = TopicFlagNew;
  full.LastVisitedURL = "http://f.example/t.php?p=\xEE";
  full.LastVisitedURL_Pos = TScrollPosition(-40, TScrollPosition::SetOverBody);
  full.FavoriteTopic = true;
  full.Key = " key \xC1\x02 ";
  full.LatestActualization = 45000.5;

  TResourceTopic early = MakeTopic("early", TopicFlagChanged);
  early.DocumentItem.InfoFieldStrings.clear();
  early.LastVisitedURL_Pos = TScrollPosition(300, TScrollPosition::SetOverDocElement);
  early.LatestActualization = -1.25;

  TResourceTopic plain;  // default-constructed, key empty
  plain.Key = "plain";

  const TResourceTopic topics[] = {full, early, plain};
  {
    TTopicsInputOutput store(ResourceFolder);
    for (const TResourceTopic& t : topics) store.AddTopic(-1, t);
  }
  TTopicsInputOutput store(ResourceFolder);
  ASSERT_EQ(store.Count(), 3);
  for (const TResourceTopic& t : topics) {
    SCOPED_TRACE(t.Key);
    TResourceTopic back = MakeTopic("stale");
    ASSERT_TRUE(store.ReadTopic(t.Key, back));
    EXPECT_EQ(back, t);
  }

  // The file of the first topic, element by element.
  int position;
  std::string name;
  store.FileNameOfKey(full.Key, position, name);
  EXPECT_EQ(name, "0.xml");
  EXPECT_EQ(qmtest::XmllintComplaint(StoreFolder() + name), "");
  EXPECT_EQ(qmtest::XmllintComplaint(StoreFolder() + "index.xml"), "");
  qm::XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(StoreFolder() + name));
  const qm::XmlElement root = doc.DocumentElement();
  EXPECT_EQ(root.Name(), "Root");
  EXPECT_EQ(ChildNames(root),
            (std::vector<std::string>{"DocumentItem.URL", "DocumentItem.InfoFieldStrings", "TopicFlags",
                                      "FullTopicURL", "LastVisitedURL", "LastVisitedURL_Pos", "FavoriteTopic",
                                      "Key", "LatestActualization2"}));
  EXPECT_EQ(root.Child("DocumentItem.URL").Text(), full.DocumentItem.URL);
  const auto fields = root.Child("DocumentItem.InfoFieldStrings").Children();
  ASSERT_EQ(fields.size(), 4u);
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].Name(), "InfoFieldString");
    EXPECT_EQ(ChildNames(fields[i]), (std::vector<std::string>{"Text", "ID"}));
    EXPECT_EQ(fields[i].Child("Text").Text(), full.DocumentItem.InfoFieldStrings[i].Text);
    EXPECT_EQ(fields[i].Child("ID").Text(), full.DocumentItem.InfoFieldStrings[i].ID);
  }
  EXPECT_EQ(root.Child("TopicFlags").Text(), "3");
  EXPECT_EQ(root.Child("FullTopicURL").Text(), full.FullTopicURL);
  EXPECT_EQ(root.Child("LastVisitedURL").Text(), full.LastVisitedURL);
  EXPECT_EQ(root.Child("LastVisitedURL_Pos").Text(), "SetOverBody:-40");
  EXPECT_EQ(root.Child("FavoriteTopic").Text(), "1");
  EXPECT_EQ(root.Child("Key").Text(), full.Key);
  const qm::XmlElement stamp = root.Child("LatestActualization2");
  EXPECT_EQ(ChildNames(stamp), (std::vector<std::string>{"Time", "Date"}));
  EXPECT_EQ(stamp.Child("Time").Text(), "43200000");
  EXPECT_EQ(stamp.Child("Date").Text(), "738594");

  // Never actualised, no favourite, no position.
  store.FileNameOfKey("plain", position, name);
  ASSERT_TRUE(doc.LoadFile(StoreFolder() + name));
  EXPECT_EQ(doc.DocumentElement().Child("LatestActualization2").Child("Time").Text(), "0");
  EXPECT_EQ(doc.DocumentElement().Child("LatestActualization2").Child("Date").Text(), "693594");
  EXPECT_EQ(doc.DocumentElement().Child("FavoriteTopic").Text(), "0");
  EXPECT_EQ(doc.DocumentElement().Child("LastVisitedURL_Pos").Text(), "");
  EXPECT_TRUE(doc.DocumentElement().Child("DocumentItem.InfoFieldStrings").Children().empty());

  // The index names each topic by its key and file, in store order.
  qm::XmlDocument index;
  ASSERT_TRUE(index.LoadFile(StoreFolder() + "index.xml"));
  const auto entries = index.DocumentElement().Children();
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Name(), "TopicKey");
    EXPECT_EQ(entries[i].Text(), topics[i].Key);
    EXPECT_EQ(entries[i].Attribute("FileName"), std::to_string(i) + ".xml");
  }
}

TEST_F(TopicStoreTest, WalksThatDeleteTheCurrentTopicAfterFetchingTheNext) {
  TTopicsInputOutput store(ResourceFolder);
  for (const char* k : {"A", "B", "C", "D", "E"}) store.AddTopic(-1, MakeTopic(k));
  EXPECT_EQ(WalkKeys(store), (std::vector<std::string>{"A", "B", "C", "D", "E"}));

  // Delete every other topic during a walk.
  bool drop = true;
  for (std::string k = store.FirstKey(); k != TTopicsInputOutput::EndKey;) {
    const std::string next = store.NextKey(k);
    if (drop) store.DeleteTopic(k);
    drop = !drop;
    k = next;
  }
  EXPECT_EQ(WalkKeys(store), (std::vector<std::string>{"B", "D"}));

  // A key that was just deleted has no next key.
  store.DeleteTopic("B");
  EXPECT_EQ(store.NextKey("B"), TTopicsInputOutput::EndKey);

  // Delete everything while walking.
  store.AddTopic(0, MakeTopic("Z"));
  for (std::string k = store.FirstKey(); k != TTopicsInputOutput::EndKey;) {
    const std::string next = store.NextKey(k);
    store.DeleteTopic(k);
    k = next;
  }
  EXPECT_EQ(store.Count(), 0);
  for (const auto& entry : fs::directory_iterator(StoreFolder()))
    EXPECT_EQ(entry.path().filename(), "index.xml") << "topic file left behind";
}

TEST_F(TopicStoreTest, RewriteAndFlagsDuringAWalkKeepTheWalk) {
  TTopicsInputOutput store(ResourceFolder);
  for (const char* k : {"A", "B", "C"}) store.AddTopic(-1, MakeTopic(k, TopicFlagNew));
  std::vector<std::string> seen;
  for (std::string k = store.FirstKey(); k != TTopicsInputOutput::EndKey; k = store.NextKey(k)) {
    seen.push_back(k);
    TResourceTopic t;
    ASSERT_TRUE(store.ReadTopic(k, t));
    t.FavoriteTopic = true;
    store.RewriteTopic(t);
    store.SetTopicFlags(k, TopicFlagRead);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));
  TResourceTopic t;
  ASSERT_TRUE(store.ReadTopic("B", t));
  EXPECT_TRUE(t.FavoriteTopic);
  EXPECT_EQ(t.TopicFlags, TopicFlagRead);
}

TEST_F(TopicStoreTest, IndexOfKeyFindsEveryKeyFromEveryLastHit) {
  TTopicsInputOutput store(ResourceFolder);
  const std::vector<std::string> keys = {"k0", "k1", "K1", "k2", "k3", "k4", "k5"};
  for (const std::string& k : keys) store.AddTopic(-1, MakeTopic(k));
  for (size_t from = 0; from < keys.size(); ++from) {
    for (size_t to = 0; to < keys.size(); ++to) {
      ASSERT_EQ(store.IndexOfKey(keys[from]), static_cast<int>(from));
      EXPECT_EQ(store.IndexOfKey(keys[to]), static_cast<int>(to)) << "from " << from;
    }
    EXPECT_EQ(store.IndexOfKey("K0"), -1);  // keys compare case-sensitively
    EXPECT_EQ(store.IndexOfKey(""), -1);
  }
  // A last hit beyond the end after deletions.
  ASSERT_EQ(store.IndexOfKey("k5"), 6);
  store.DeleteTopic("k5");
  store.DeleteTopic("k4");
  EXPECT_EQ(store.IndexOfKey("k0"), 0);
  EXPECT_EQ(store.IndexOfKey("k3"), 4);
}

TEST_F(TopicStoreTest, AddTopicPositionsAndFileNames) {
  {
    TTopicsInputOutput store(ResourceFolder);
    for (const char* k : {"a", "b", "c", "d"}) store.AddTopic(-1, MakeTopic(k));  // 0.xml .. 3.xml
    store.DeleteTopic("c");                                                       // frees 2.xml
  }
  TTopicsInputOutput store(ResourceFolder);  // the index names 0.xml, 1.xml and 3.xml
  store.AddTopic(0, MakeTopic("first"));
  store.AddTopic(store.Count(), MakeTopic("last"));
  store.AddTopic(2, MakeTopic("middle"));
  EXPECT_EQ(WalkKeys(store), (std::vector<std::string>{"first", "a", "middle", "b", "d", "last"}));
  int position;
  std::string name;
  store.FileNameOfKey("first", position, name);
  EXPECT_EQ(name, "2.xml");
  store.FileNameOfKey("last", position, name);
  EXPECT_EQ(name, "4.xml");
  EXPECT_EQ(position, 5);
  store.FileNameOfKey("middle", position, name);
  EXPECT_EQ(name, "5.xml");

  for (int bad : {-2, 7}) {
    EXPECT_THROW(store.AddTopic(bad, MakeTopic("bad")), std::out_of_range);
  }
  EXPECT_EQ(store.Count(), 6);
  EXPECT_FALSE(fs::exists(StoreFolder() + "6.xml"));
}

TEST_F(TopicStoreTest, KeysThatAreNotStoredChangeNothing) {
  TTopicsInputOutput store(ResourceFolder);
  store.AddTopic(-1, MakeTopic("a", TopicFlagNew));
  store.SaveIndex();
  const std::string file = qmtest::ReadFileBytes(StoreFolder() + "0.xml");
  const std::string index = qmtest::ReadFileBytes(StoreFolder() + "index.xml");

  store.DeleteTopic("A");
  store.SetTopicFlags("A", TopicFlagRead);
  EXPECT_THROW(store.RewriteTopic(MakeTopic("A")), TTopicStoreError);
  const TResourceTopic untouched = MakeTopic("untouched");
  TResourceTopic t = untouched;
  EXPECT_FALSE(store.ReadTopic("A", t));
  EXPECT_EQ(t, untouched);
  int position = 9;
  std::string name = "x";
  store.FileNameOfKey("A", position, name);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(name, "");

  store.SaveIndex();
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(qmtest::ReadFileBytes(StoreFolder() + "0.xml"), file);
  EXPECT_EQ(qmtest::ReadFileBytes(StoreFolder() + "index.xml"), index);
}

TEST_F(TopicStoreTest, SetTopicFlagsTouchesOnlyTheFlags) {
  TTopicsInputOutput store(ResourceFolder);
  TResourceTopic t = MakeTopic("a", TopicFlagNew);
  t.LatestActualization = 44000.25;
  store.AddTopic(-1, t);
  store.SetTopicFlags("a", TopicFlagRead);
  TResourceTopic back;
  ASSERT_TRUE(store.ReadTopic("a", back));
  t.TopicFlags = TopicFlagRead;
  EXPECT_EQ(back, t);

  // A file without "TopicFlags" gets one at the end.
  qmtest::WriteFileBytes(StoreFolder() + "0.xml",
                         "<?xml version=\"1.0\"?><Root><Key>a</Key><FavoriteTopic>0</FavoriteTopic></Root>");
  EXPECT_FALSE(store.ReadTopic("a", back));
  store.SetTopicFlags("a", TopicFlagChanged);
  ASSERT_TRUE(store.ReadTopic("a", back));
  EXPECT_EQ(back.TopicFlags, TopicFlagChanged);
  qm::XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(StoreFolder() + "0.xml"));
  EXPECT_EQ(ChildNames(doc.DocumentElement()),
            (std::vector<std::string>{"Key", "FavoriteTopic", "TopicFlags"}));
}

// Topic files as another writer or a crash may leave them.
TEST_F(TopicStoreTest, DamagedTopicFiles) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file at all
    bool reads;
    TDateTime latest;
  };
  const std::string head =
      "<?xml version=\"1.0\"?><Root><TopicFlags>2</TopicFlags><FavoriteTopic>0</FavoriteTopic>";
  const Case cases[] = {
      {"no time stamp", "", true, 0},
      {"time not numeric", "<LatestActualization2><Time>x</Time><Date>693595</Date></LatestActualization2>",
       true, 0},
      {"date missing", "<LatestActualization2><Time>5</Time></LatestActualization2>", true, 0},
      {"valid stamp", "<LatestActualization2><Time>43200000</Time><Date>693595</Date></LatestActualization2>",
       true, 1.5},
      {"negative time", "<LatestActualization2><Time>-1</Time><Date>693595</Date></LatestActualization2>",
       false, 0},
      {"date zero", "<LatestActualization2><Time>0</Time><Date>0</Date></LatestActualization2>", false, 0},
  };
  TTopicsInputOutput store(ResourceFolder);
  store.AddTopic(-1, MakeTopic("t"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::WriteFileBytes(StoreFolder() + "0.xml", head + c.content + "</Root>");
    TResourceTopic t = MakeTopic("stale");
    EXPECT_EQ(store.ReadTopic("t", t), c.reads);
    EXPECT_EQ(t.LatestActualization, c.latest);
    if (!c.reads) {
      EXPECT_EQ(t, TResourceTopic());
    }
  }

  const std::pair<const char*, const char*> unreadable[] = {
      {"empty flags",
       "<?xml version=\"1.0\"?><Root><TopicFlags></TopicFlags><FavoriteTopic>0</FavoriteTopic></Root>"},
      {"favourite missing", "<?xml version=\"1.0\"?><Root><TopicFlags>1</TopicFlags></Root>"},
      {"not XML", "<Root><TopicFlags>1</Topic"},
      {"empty file", ""},
  };
  for (const auto& [name, content] : unreadable) {
    SCOPED_TRACE(name);
    qmtest::WriteFileBytes(StoreFolder() + "0.xml", content);
    TResourceTopic t = MakeTopic("stale");
    EXPECT_FALSE(store.ReadTopic("t", t));
    EXPECT_EQ(t, TResourceTopic());
  }

  fs::remove(StoreFolder() + "0.xml");
  TResourceTopic t;
  EXPECT_FALSE(store.ReadTopic("t", t));
  EXPECT_THROW(store.SetTopicFlags("t", TopicFlagRead), TTopicStoreError);
  EXPECT_FALSE(fs::exists(StoreFolder() + "0.xml"));
  // Rewriting mends the entry.
  store.RewriteTopic(MakeTopic("t"));
  EXPECT_TRUE(store.ReadTopic("t", t));
}

TEST_F(TopicStoreTest, UnreadableIndexFailsTheOpeningAndReleasesTheFolder) {
  fs::create_directories(StoreFolder());
  qmtest::WriteFileBytes(StoreFolder() + "index.xml", "<Root><TopicKey FileName=\"0.xml\">a</Top");
  EXPECT_THROW(TTopicsInputOutput store(ResourceFolder), TTopicStoreError);
  qmtest::WriteFileBytes(StoreFolder() + "index.xml", "<?xml version=\"1.0\"?><Root/>");
  TTopicsInputOutput store(ResourceFolder);  // would wait forever if the hold had stayed
  EXPECT_EQ(store.Count(), 0);
}

// "FileName" comes from outside with imported archives.
TEST_F(TopicStoreTest, HostileIndexEntriesNeverReachOutsideTheStore) {
  fs::create_directories(StoreFolder());
  const std::string outside = ResourceFolder + "x.xml";
  const std::string absolute = ResourceFolder + "victim.xml";
  const std::string victim =
      "<?xml version=\"1.0\"?><Root><TopicFlags>3</TopicFlags>"
      "<FavoriteTopic>0</FavoriteTopic><Key>evil</Key></Root>";
  qmtest::WriteFileBytes(outside, victim);
  qmtest::WriteFileBytes(absolute, victim);
  fs::create_directories(StoreFolder() + "a");
  qmtest::WriteFileBytes(StoreFolder() + "a/1.xml", victim);
  const std::vector<std::string> hostile = {
      "../x.xml", absolute, "a/1.xml", "1.xml/..", "../RES1/LocalTopics3/0.xml",
      "",         ".xml",   "1.XML",   "1.xml\n",  "-1.xml"};
  std::string index = "<?xml version=\"1.0\"?><Root>";
  for (size_t i = 0; i < hostile.size(); ++i)
    index += "<TopicKey FileName=\"" + hostile[i] + "\">h" + std::to_string(i) + "</TopicKey>";
  index += "<TopicKey FileName=\"7.xml\">good</TopicKey></Root>";
  qmtest::WriteFileBytes(StoreFolder() + "index.xml", index);
  qmtest::WriteFileBytes(StoreFolder() + "7.xml", victim);

  {
    TTopicsInputOutput store(ResourceFolder);
    ASSERT_EQ(store.Count(), static_cast<int>(hostile.size()) + 1);
    for (size_t i = 0; i < hostile.size(); ++i) {
      const std::string key = "h" + std::to_string(i);
      SCOPED_TRACE(hostile[i]);
      int position;
      std::string name;
      store.FileNameOfKey(key, position, name);
      EXPECT_EQ(position, static_cast<int>(i));
      EXPECT_EQ(name, "");
      TResourceTopic t;
      EXPECT_FALSE(store.ReadTopic(key, t));
      EXPECT_THROW(store.SetTopicFlags(key, TopicFlagRead), TTopicStoreError);
      EXPECT_THROW(store.RewriteTopic(MakeTopic(key)), TTopicStoreError);
    }
    TResourceTopic good;
    EXPECT_TRUE(store.ReadTopic("good", good));
    store.AddTopic(-1, MakeTopic("new"));
    for (size_t i = 0; i < hostile.size(); ++i) store.DeleteTopic("h" + std::to_string(i));
    EXPECT_EQ(WalkKeys(store), (std::vector<std::string>{"good", "new"}));
  }
  EXPECT_EQ(qmtest::ReadFileBytes(outside), victim);
  EXPECT_EQ(qmtest::ReadFileBytes(absolute), victim);
  EXPECT_EQ(qmtest::ReadFileBytes(StoreFolder() + "a/1.xml"), victim);
  EXPECT_EQ(qmtest::ReadFileBytes(StoreFolder() + "7.xml"), victim);
}

TEST_F(TopicStoreTest, TwoEntriesNamingOneFileKeepItForTheOther) {
  fs::create_directories(StoreFolder());
  qmtest::WriteFileBytes(StoreFolder() + "index.xml",
                         "<?xml version=\"1.0\"?><Root><TopicKey FileName=\"0.xml\">a</TopicKey>"
                         "<TopicKey FileName=\"0.xml\">b</TopicKey></Root>");
  TTopicsInputOutput store(ResourceFolder);
  store.RewriteTopic(MakeTopic("a"));
  store.DeleteTopic("b");
  TResourceTopic t;
  EXPECT_TRUE(store.ReadTopic("a", t));
  store.DeleteTopic("a");
  EXPECT_FALSE(fs::exists(StoreFolder() + "0.xml"));
}

TEST_F(TopicStoreTest, ReadersNeverRewriteTheIndex) {
  {
    TTopicsInputOutput store(ResourceFolder);
    for (const char* k : {"a", "b"}) store.AddTopic(-1, MakeTopic(k));
  }
  // Laid out as no save of ours would lay it out, so any rewrite shows.
  const std::string path = StoreFolder() + "index.xml";
  const std::string handWritten =
      "<?xml version=\"1.0\"?>\n<!-- kept -->\n<Root>\n  <TopicKey FileName=\"0.xml\">a</TopicKey>\n"
      "  <TopicKey FileName=\"1.xml\">b</TopicKey>\n</Root>\n";
  qmtest::WriteFileBytes(path, handWritten);
  {
    TTopicsInputOutput store(ResourceFolder);
    EXPECT_EQ(WalkKeys(store), (std::vector<std::string>{"a", "b"}));
    TResourceTopic t;
    ASSERT_TRUE(store.ReadTopic("b", t));
    store.RewriteTopic(t);
    store.SetTopicFlags("a", TopicFlagNew);
    store.SaveIndex();
  }
  EXPECT_EQ(qmtest::ReadFileBytes(path), handWritten);
  {
    TTopicsInputOutput store(ResourceFolder);
    store.DeleteTopic("a");
  }
  EXPECT_NE(qmtest::ReadFileBytes(path), handWritten);
  TTopicsInputOutput store(ResourceFolder);
  EXPECT_EQ(WalkKeys(store), (std::vector<std::string>{"b"}));
}

// Every spelling of a resource folder is that folder: two threads adding
// through any two of them take turns and lose nothing.
TEST_F(TopicStoreTest, TwoThreadsAddingThroughAnySpellingsLoseNothing) {
  constexpr int kRounds = 10, kPerRound = 10;
  auto writer = [&](const std::string& prefix, const std::string& folder) {
    for (int r = 0; r < kRounds; ++r) {
      TTopicsInputOutput store(folder);
      for (int i = 0; i < kPerRound; ++i)
        store.AddTopic(-1, MakeTopic(prefix + std::to_string(r * kPerRound + i)));
    }
  };
  const std::string base = qmtest::MakeTempDir("spellings");
  fs::create_directory_symlink(base + "/RES9", base + "/alias");
  const std::pair<std::string, std::string> spellings[] = {
      {"/RES1/", "/RES1"},           {"/RES2/", "/RES2//"}, {"/RES3", "//RES3/./"},
      {"/RES4/", "/other/../RES4/"}, {"/RES9/", "/alias/"},
  };
  for (const auto& [one, other] : spellings) {
    SCOPED_TRACE(one + " and " + other);
    fs::create_directories(base + one);
    std::thread a(writer, "a", base + one);
    std::thread b(writer, "b", base + other);
    a.join();
    b.join();
    TTopicsInputOutput store(base + one);
    EXPECT_EQ(store.Count(), 2 * kRounds * kPerRound);
    std::set<std::string> files;
    for (const char* p : {"a", "b"})
      for (int i = 0; i < kRounds * kPerRound; ++i) {
        const std::string key = p + std::to_string(i);
        TResourceTopic t;
        EXPECT_TRUE(store.ReadTopic(key, t) && t.Key == key) << key;
        int position;
        std::string name;
        store.FileNameOfKey(key, position, name);
        files.insert(name);
      }
    EXPECT_EQ(files.size(), static_cast<size_t>(2 * kRounds * kPerRound)) << "two keys share a file";
  }
}

TEST_F(TopicStoreTest, SecondThreadWaitsUntilTheFirstObjectIsGone) {
  auto first = std::make_unique<TTopicsInputOutput>(ResourceFolder);
  first->AddTopic(-1, MakeTopic("a"));
  std::atomic<bool> opened{false};
  int seen = -1;
  std::thread other([&] {
    TTopicsInputOutput store(ResourceFolder);
    opened = true;
    seen = store.Count();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(opened);
  first.reset();  // saves the index, then lets the other thread in
  other.join();
  EXPECT_EQ(seen, 1);
}

// Objects of one thread on one store see one index, whatever each of them
// changes; neither saves over the other's topics.
TEST_F(TopicStoreTest, OneThreadsObjectsOnAStoreShareOneIndex) {
  {
    TTopicsInputOutput outer(ResourceFolder);
    outer.AddTopic(-1, MakeTopic("a"));
    {
      TTopicsInputOutput inner(ResourceFolder + "/.");  // without waiting for itself
      EXPECT_EQ(WalkKeys(inner), std::vector<std::string>{"a"});
      TResourceTopic t;
      EXPECT_TRUE(inner.ReadTopic("a", t));
      inner.AddTopic(-1, MakeTopic("b"));
      inner.DeleteTopic("a");
    }
    EXPECT_EQ(WalkKeys(outer), std::vector<std::string>{"b"});
    outer.AddTopic(-1, MakeTopic("c"));
  }
  TTopicsInputOutput store(ResourceFolder);
  EXPECT_EQ(WalkKeys(store), (std::vector<std::string>{"b", "c"}));
  for (const char* key : {"b", "c"}) {
    TResourceTopic t;
    EXPECT_TRUE(store.ReadTopic(key, t) && t.Key == key) << key;
  }
}

// A crash before the index is saved leaves the old index naming the files it
// named: the file of a deleted topic must not meanwhile hold another topic.
TEST_F(TopicStoreTest, NamesOfDeletedTopicsWaitForTheIndexToBeSaved) {
  {
    TTopicsInputOutput first(ResourceFolder);
    for (const char* k : {"a", "b"}) first.AddTopic(-1, MakeTopic(k));  // 0.xml, 1.xml
  }
  TTopicsInputOutput store(ResourceFolder);  // its file counter starts at 0
  store.DeleteTopic("a");
  store.AddTopic(-1, MakeTopic("c"));
  int position;
  std::string name;
  store.FileNameOfKey("c", position, name);
  EXPECT_EQ(name, "2.xml");

  // What a crash here would leave: the saved index still names 0.xml for "a".
  qm::XmlDocument saved;
  ASSERT_TRUE(saved.LoadFile(StoreFolder() + "index.xml"));
  EXPECT_EQ(saved.DocumentElement().FirstChild().Text(), "a");
  EXPECT_FALSE(fs::exists(StoreFolder() + "0.xml"));

  // Once the index no longer names it, the name is free again.
  store.SaveIndex();
  TTopicsInputOutput next(ResourceFolder);  // its file counter starts at 0
  next.AddTopic(-1, MakeTopic("d"));
  next.FileNameOfKey("d", position, name);
  EXPECT_EQ(name, "0.xml");
}

// Saves killed midway leave their temporary files; the store removes those of
// its own writer when it takes the folder, and nothing else.
TEST_F(TopicStoreTest, TemporaryFilesOfKilledSavesAreRemoved) {
  fs::create_directories(StoreFolder() + "kept.tmp.Folder");
  const char* stale[] = {"index.xml.tmp.a1B2c3", "0.xml.tmp.XXXXXX", "7.xml.tmp.000000"};
  const char* kept[] = {"notes.tmp", "0.xml.tmp.abc", "0.xml.tmp.abcdefg", "0.xml.tmp.ab-cde", ".tmp.abcdef"};
  for (const char* name : stale) qmtest::WriteFileBytes(StoreFolder() + name, "cut short");
  for (const char* name : kept) qmtest::WriteFileBytes(StoreFolder() + name, "someone else's");
  fs::create_symlink(StoreFolder() + "notes.tmp", StoreFolder() + "link.tmp.abcdef");
  TTopicsInputOutput{ResourceFolder};
  for (const char* name : stale) EXPECT_FALSE(fs::exists(StoreFolder() + name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(StoreFolder() + name)) << name;
  EXPECT_TRUE(fs::is_symlink(StoreFolder() + "link.tmp.abcdef"));
  EXPECT_TRUE(fs::is_directory(StoreFolder() + "kept.tmp.Folder"));
}

// Waits until the file system's clock has moved past the change time of
// path: a change made after that has a change time of its own.
void WaitForTheNextChangeTime(const std::string& path) {
  const std::string probe = path + ".clock";
  struct stat written;
  ASSERT_EQ(::stat(path.c_str(), &written), 0);
  for (struct stat now = written;
       now.st_ctim.tv_sec == written.st_ctim.tv_sec && now.st_ctim.tv_nsec == written.st_ctim.tv_nsec;) {
    qmtest::WriteFileBytes(probe, "");
    ASSERT_EQ(::stat(probe.c_str(), &now), 0);
  }
  fs::remove(probe);
}

// Topics read or written once are not parsed again while their files stay
// as they were; a file that someone else wrote over or replaced since is,
// also one written over in place with its size and modification time kept.
TEST_F(TopicStoreTest, ATopicFileChangedBySomeoneElseIsReadAnew) {
  auto bytesOf = [](const TResourceTopic& topic) {
    qm::XmlDocument doc;
    TopicToDocument(topic, doc);
    return doc.ToBytes();
  };
  const TResourceTopic sameLength = MakeTopic("a", TopicFlagNew);
  const TResourceTopic longer = MakeTopic("a-written-over", TopicFlagChanged);
  ASSERT_EQ(bytesOf(sameLength).size(), bytesOf(MakeTopic("a")).size());
  enum { kWrittenOver, kWrittenOverTimeKept, kReplaced, kRemoved };
  for (const int change : {kWrittenOver, kWrittenOverTimeKept, kReplaced, kRemoved}) {
    SCOPED_TRACE(change);
    fs::remove_all(StoreFolder());
    std::string path;
    {
      TTopicsInputOutput store(ResourceFolder);
      store.DeferWrites();
      store.AddTopic(-1, MakeTopic("a"));
      store.SaveIndex();
      int position;
      std::string name;
      store.FileNameOfKey("a", position, name);
      path = store.StoreFolder() + name;
      TResourceTopic read;
      ASSERT_TRUE(store.ReadTopic("a", read));
      ASSERT_EQ(read, MakeTopic("a"));
    }
    if (change == kWrittenOver) qmtest::WriteFileBytes(path, bytesOf(longer));
    if (change == kWrittenOverTimeKept) {
      struct stat before;
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      WaitForTheNextChangeTime(path);
      qmtest::WriteFileBytes(path, bytesOf(sameLength));
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      struct stat after;
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      ASSERT_EQ(after.st_ino, before.st_ino);
      ASSERT_EQ(after.st_size, before.st_size);
    }
    if (change == kReplaced) {
      qmtest::WriteFileBytes(path + ".new", bytesOf(sameLength));
      fs::rename(path + ".new", path);
    }
    if (change == kRemoved) fs::remove(path);
    TTopicsInputOutput store(ResourceFolder);
    TResourceTopic read;
    EXPECT_EQ(store.ReadTopic("a", read), change != kRemoved);
    if (change != kRemoved) {
      EXPECT_EQ(read, change == kWrittenOver ? longer : sameLength);
    }
  }
}

// A new topic's file is written under its own name before the index names
// it: a save killed in between leaves a file the saved index does not name,
// which the store removes when it takes the folder. Without a saved index
// nothing tells such a file from a topic, and none is removed.
TEST_F(TopicStoreTest, TopicFilesTheSavedIndexDoesNotNameAreRemovedWithIt) {
  const char* leftovers[] = {"1.xml", "12.xml"};
  const char* kept[] = {"0.xml", "notes.xml", "1.xml.bak", "x1.xml"};
  for (const bool indexOnDisk : {true, false}) {
    SCOPED_TRACE(indexOnDisk ? "index on the disk" : "no index");
    fs::remove_all(StoreFolder());
    fs::create_directories(StoreFolder());
    if (indexOnDisk) {
      TTopicsInputOutput store(ResourceFolder);
      store.AddTopic(-1, MakeTopic("a"));  // 0.xml
    } else {
      qmtest::WriteFileBytes(StoreFolder() + "0.xml", "a topic");
    }
    for (const char* name : leftovers) qmtest::WriteFileBytes(StoreFolder() + name, "cut short");
    for (const char* name : kept)
      if (!fs::exists(StoreFolder() + name)) qmtest::WriteFileBytes(StoreFolder() + name, "someone else's");
    fs::create_directories(StoreFolder() + "7.xml");
    fs::create_symlink(StoreFolder() + "notes.xml", StoreFolder() + "8.xml");
    TTopicsInputOutput{ResourceFolder};
    for (const char* name : leftovers) EXPECT_EQ(fs::exists(StoreFolder() + name), !indexOnDisk) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::exists(StoreFolder() + name)) << name;
    EXPECT_TRUE(fs::is_directory(StoreFolder() + "7.xml"));
    EXPECT_TRUE(fs::is_symlink(StoreFolder() + "8.xml"));
    if (indexOnDisk) {
      TTopicsInputOutput store(ResourceFolder);
      TResourceTopic topic;
      EXPECT_TRUE(store.ReadTopic("a", topic) && topic == MakeTopic("a"));
    }
  }
}

// Deferred writes reach the disk only with the save, files before index, and
// a moved topic keeps its file: until the save, the disk holds the old store
// whole, as a crash there would leave it.
TEST_F(TopicStoreTest, DeferredWritesWaitForTheSaveAndMovedTopicsKeepTheirFiles) {
  {
    TTopicsInputOutput first(ResourceFolder);
    for (const char* k : {"a", "b", "c"}) first.AddTopic(-1, MakeTopic(k));  // 0.xml .. 2.xml
  }
  const auto bytesOf = [&](const std::string& name) { return qmtest::ReadFileBytes(StoreFolder() + name); };
  const std::string oldIndex = qmtest::ReadFileBytes(StoreFolder() + "index.xml");
  const std::string oldC = bytesOf("2.xml");
  const auto cTime = fs::last_write_time(StoreFolder() + "2.xml");

  TResourceTopic changed = MakeTopic("b", TopicFlagChanged);
  {
    TTopicsInputOutput store(ResourceFolder);
    store.DeferWrites();
    store.MoveTopic("c", 0, "c");  // met again, unchanged
    store.AddTopic(1, MakeTopic("d", TopicFlagNew));
    store.RewriteTopic(changed);
    store.DeleteTopic("a");
    TResourceTopic read;
    ASSERT_TRUE(store.ReadTopic("d", read));  // the unsaved topic, as this thread sees it
    EXPECT_EQ(read, MakeTopic("d", TopicFlagNew));
    store.SetTopicFlags("d", TopicFlagRead);

    EXPECT_EQ(qmtest::ReadFileBytes(StoreFolder() + "index.xml"), oldIndex);
    EXPECT_TRUE(fs::exists(StoreFolder() + "0.xml"));
    EXPECT_FALSE(fs::exists(StoreFolder() + "3.xml"));
    store.SaveIndex();
  }

  qm::XmlDocument index;
  ASSERT_TRUE(index.LoadFile(StoreFolder() + "index.xml"));
  std::vector<std::pair<std::string, std::string>> entries;
  for (const qm::XmlElement& e : index.DocumentElement().Children())
    entries.emplace_back(e.Text(), e.Attribute("FileName"));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"c", "2.xml"}, {"d", "3.xml"}, {"b", "1.xml"}};
  EXPECT_EQ(entries, expected);
  EXPECT_FALSE(fs::exists(StoreFolder() + "0.xml"));
  EXPECT_EQ(bytesOf("2.xml"), oldC);
  EXPECT_EQ(fs::last_write_time(StoreFolder() + "2.xml"), cTime);

  // Read back from the files by a store of another thread.
  std::thread([&] {
    TTopicsInputOutput other(ResourceFolder);
    TResourceTopic t;
    ASSERT_TRUE(other.ReadTopic("d", t));
    EXPECT_EQ(t.TopicFlags, TopicFlagRead);
    ASSERT_TRUE(other.ReadTopic("b", t));
    EXPECT_EQ(t, changed);
  }).join();
}

// A save cut where it stands, or changes dropped, leave the store as its last
// save left it, also for the destructor's save and another object of the
// same thread: {cut before the first file, cut once some files were
// written, dropped without a save}.
TEST_F(TopicStoreTest, ACutSaveAndDroppedChangesLeaveTheLastSavedStore) {
  for (const int cutAt : {0, 3, -1}) {
    SCOPED_TRACE(cutAt);
    fs::remove_all(StoreFolder());
    {
      TTopicsInputOutput first(ResourceFolder);
      for (const char* k : {"a", "b"}) first.AddTopic(-1, MakeTopic(k));
    }
    const std::string oldIndex = qmtest::ReadFileBytes(StoreFolder() + "index.xml");
    {
      TTopicsInputOutput store(ResourceFolder);
      store.DeferWrites();
      for (int i = 0; i < 10; ++i) store.AddTopic(0, MakeTopic("n" + std::to_string(i), TopicFlagNew));
      store.RewriteTopic(MakeTopic("a", TopicFlagChanged));
      if (cutAt >= 0) {
        int looks = 0;
        EXPECT_THROW(store.SaveIndex([&] { return looks++ >= cutAt; }), TTopicStoreError);
      } else {
        store.DropUnsaved();
      }
      TTopicsInputOutput sameThread(ResourceFolder);
      sameThread.AddTopic(-1, MakeTopic("later"));
      sameThread.SaveIndex();
    }
    EXPECT_EQ(qmtest::ReadFileBytes(StoreFolder() + "index.xml"), oldIndex);
    std::thread([&] {
      TTopicsInputOutput other(ResourceFolder);
      EXPECT_EQ(WalkKeys(other), (std::vector<std::string>{"a", "b"}));
      TResourceTopic t;
      ASSERT_TRUE(other.ReadTopic("a", t));
      EXPECT_EQ(t.TopicFlags, MakeTopic("a").TopicFlags);
    }).join();
    // Only the two topics' files and the index remain once the store was opened again.
    EXPECT_EQ(std::distance(fs::directory_iterator(StoreFolder()), {}), 3);
  }
}

// An opening told to stop, behind another holder of the store or while it
// reads a large index or looks for what killed saves left, throws
// TTopicStoreStopped and leaves the store as it was: the index keeps its
// bytes, every file stays, and the folder is free for the next opening, which
// finds every topic.
TEST_F(TopicStoreTest, AStoppedOpeningLeavesTheStoreAsItWas) {
  constexpr int kTopics = 20000;
  {
    TTopicsInputOutput store(ResourceFolder);
    store.DeferWrites();
    for (int i = 0; i < kTopics; ++i) store.AddTopic(-1, MakeTopic("t" + std::to_string(i)));
    store.SaveIndex();
  }
  const std::string index = qmtest::ReadFileBytes(StoreFolder() + "index.xml");
  const auto fileCount = [&] { return std::distance(fs::directory_iterator(StoreFolder()), {}); };
  const auto files = fileCount();

  struct Case {
    const char* name;
    int looksBeforeStop;  // the stop holds from the look after these
    bool heldByAnother;
  };
  // An opening looks before and after parsing the index, then every few
  // thousand entries and files.
  const Case cases[] = {{"behind another holder", 0, true},
                        {"reading the index's entries", 3, false},
                        {"looking for leftovers", 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> held{false}, letGo{false}, released{false};
    std::thread holder;
    if (c.heldByAnother) {
      holder = std::thread([&] {
        {
          const TTopicStoreHold hold(ResourceFolder);
          held = true;
          for (int i = 0; i < 2000 && !letGo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        released = true;
      });
      while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int looks = 0;
    bool stopped = false;
    try {
      TTopicsInputOutput store(ResourceFolder, [&] { return ++looks > c.looksBeforeStop; });
    } catch (const TTopicStoreStopped&) {
      stopped = true;
    }
    const bool holderWaitedFor = released;
    letGo = true;
    if (holder.joinable()) holder.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(holderWaitedFor);
    EXPECT_EQ(qmtest::ReadFileBytes(StoreFolder() + "index.xml"), index);
    EXPECT_EQ(fileCount(), files);
    TTopicsInputOutput store(ResourceFolder);  // would wait forever if the hold had stayed
    EXPECT_EQ(store.Count(), kTopics);
  }
}

}  // namespace
