// Every synchronisation is a thread of its own: the memory an ended thread
// kept from its page serves the next thread's first page, up to a bound;
// once no thread has taken it for a while, it goes back to the system when
// it is more than a reserve.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/html/thread_kept.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"

namespace {

std::string PageOf(int rows) {
  std::string page = "<html><body><table>\n";
  for (int i = 0; i < rows; ++i)
    page += "<tr><td><a href=\"viewtopic.php?t=" + std::to_string(i) + "\">Topic " + std::to_string(i) +
            "</a></td><td>user</td></tr>\n";
  return page + "</table></body></html>\n";
}

// The capacity of the page text a new thread's first page is built in.
size_t FirstPageTextCapacity(const std::string& page) {
  size_t capacity = 0;
  std::thread([&] {
    TDocumentParsing doc(PageLinesFromBytes(page));
    capacity = doc.PageText.capacity();
  }).join();
  return capacity;
}

// Lets the pool go idle and waits until it was looked at: freed when it
// held more than the reserve, kept otherwise.
bool WaitUntilPoolLookedAt() {
  const size_t passes = qm::KeptMemoryIdlePasses();
  qm::SetKeptMemoryIdleTime(std::chrono::milliseconds(1));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool looked = true;
  while (qm::KeptMemoryIdlePasses() == passes && (looked = std::chrono::steady_clock::now() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  qm::SetKeptMemoryIdleTime(std::chrono::seconds(30));
  return looked;
}

// A pool above the reserve, as a large page leaves it, is freed whole when
// idle.
TEST(KeptMemory, ANewThreadTakesWhatAnEndedOneKeptUntilItIsFreedWhenIdle) {
  const std::string large = PageOf(40000);
  const std::string small = PageOf(2);
  ASSERT_GT(large.size(), 100 * small.size());
  FirstPageTextCapacity(large);
  EXPECT_GE(FirstPageTextCapacity(small), large.size());
  ASSERT_GT(qm::PooledKeptBytes(), kKeptReserveBytes);

  ASSERT_TRUE(WaitUntilPoolLookedAt());
  EXPECT_EQ(qm::PooledKeptEntries(), 0u);
  EXPECT_LT(FirstPageTextCapacity(small), large.size() / 2);
}

// The first run after the program sat idle: a pool within the reserve
// stays, and the run's first page is built in what it holds, not in pages
// fresh from the system; whichever of the allocator's arenas the run's
// thread is given.
TEST(KeptMemory, AFirstPageAfterTheProgramSatIdleIsBuiltInTheReserve) {
  const std::string page = PageOf(4000);
  // From an empty pool: a large page takes the pool above the reserve.
  if (qm::PooledKeptEntries() > 0) {
    FirstPageTextCapacity(PageOf(40000));
    ASSERT_TRUE(WaitUntilPoolLookedAt());
    ASSERT_EQ(qm::PooledKeptEntries(), 0u);
  }
  FirstPageTextCapacity(page);
  ASSERT_GT(qm::PooledKeptEntries(), 0u);
  ASSERT_LE(qm::PooledKeptBytes(), kKeptReserveBytes);

  ASSERT_TRUE(WaitUntilPoolLookedAt());
  EXPECT_GT(qm::PooledKeptEntries(), 0u);
  EXPECT_GE(FirstPageTextCapacity(PageOf(2)), page.size());
}

#if defined(__SANITIZE_ADDRESS__)
#define QM_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif

// Whether a fresh block of `bytes` is a mapping of its own rather than a
// piece of a heap.
bool MappedOnItsOwn(size_t bytes) {
  const size_t before = mallinfo2().hblks;
  // Volatile: the compiler would drop a block that is never used.
  void* volatile block = std::malloc(bytes);
  const bool mapped = mallinfo2().hblks > before;
  std::free(block);
  return mapped;
}

// The allocator's settings hold for the whole process, so they are the
// program's to make: linking the recognition leaves glibc's own (a block of
// 1 MiB is a mapping of its own), and the program's take a page's large
// buffers from the heap. Seen in a fresh process, whose allocator nothing
// has moved yet.
TEST(KeptMemory, TheAllocatorIsSetByTheProgramAlone) {
#ifdef QM_TEST_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator takes and returns memory its own way";
#endif
  constexpr const char* kChild = "QM_ALLOCATOR_CHILD";
  if (std::getenv(kChild)) {
    std::printf("linked: %d\n", MappedOnItsOwn(size_t{1} << 20));
    qm::SetProgramAllocator();
    // Larger than the first block: glibc's own threshold rises to a freed
    // mapping's size.
    std::printf("set: %d\n", MappedOnItsOwn(size_t{4} << 20));
    std::fflush(stdout);
    return;
  }
  qmtest::TTestChild child("KeptMemory.TheAllocatorIsSetByTheProgramAlone", {std::string(kChild) + "=1"});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.ReadLine("linked: "), "1");
  EXPECT_EQ(child.ReadLine("set: "), "0");
  EXPECT_EQ(child.Wait(), 0);
}

// Threads that each parsed `page`, all holding their memory at once before
// any of them ends.
void ParseOnThreadsAtOnce(const std::string& page, int threadCount) {
  std::atomic<int> parsed{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&] {
      {
        TDocumentParsing doc(PageLinesFromBytes(page));
        std::vector<TDocumentItem> items;
        doc.ExtractDocumentItems(TInformationExtraction{}, items, nullptr);
      }
      ++parsed;
      while (!release) std::this_thread::yield();
    });
  while (parsed < threadCount) std::this_thread::yield();
  release = true;
  for (std::thread& t : threads) t.join();
}

// Fifteen runs of a large page at once would keep hundreds of megabytes
// for the next runs; the pool keeps its bound, and what it has no room
// for is freed.
TEST(KeptMemory, ThePoolKeepsNoMoreThanItsBytes) {
  ParseOnThreadsAtOnce(PageOf(40000), static_cast<int>(kKeptPoolEntries));
  EXPECT_GT(qm::PooledKeptBytes(), 0u);
  EXPECT_LE(qm::PooledKeptBytes(), kKeptPoolBytes);
}

TEST(KeptMemory, ThePoolKeepsNoMoreThanTheRunsThatMayRunAtOnce) {
  ParseOnThreadsAtOnce(PageOf(200), 2 * static_cast<int>(kKeptPoolEntries));
  // Two kinds of memory: the page's lines and text, and the tree's.
  EXPECT_GT(qm::PooledKeptEntries(), 0u);
  EXPECT_LE(qm::PooledKeptEntries(), 2 * kKeptPoolEntries);
}

}  // namespace
