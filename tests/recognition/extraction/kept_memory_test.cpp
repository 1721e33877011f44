// Every synchronisation is a thread of its own: the memory an ended thread
// kept from its page serves the next thread's first page, up to a bound, and
// goes back to the system once no thread has taken it for a while.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

bool WaitUntilPoolEmpty() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (qm::PooledKeptEntries() > 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(KeptMemory, ANewThreadTakesWhatAnEndedOneKeptUntilItIsFreedWhenIdle) {
  const std::string large = PageOf(20000);
  const std::string small = PageOf(2);
  ASSERT_GT(large.size(), 100 * small.size());
  FirstPageTextCapacity(large);
  EXPECT_GE(FirstPageTextCapacity(small), large.size());

  qm::SetKeptMemoryIdleTime(std::chrono::milliseconds(1));
  EXPECT_TRUE(WaitUntilPoolEmpty());
  EXPECT_LT(FirstPageTextCapacity(small), large.size() / 2);
  qm::SetKeptMemoryIdleTime(std::chrono::seconds(30));
}

// Waits until the pool went idle and its memory was freed.
bool WaitUntilPoolFreed() {
  const size_t freeings = qm::KeptMemoryFreeings();
  qm::SetKeptMemoryIdleTime(std::chrono::milliseconds(1));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool freed = true;
  while (qm::KeptMemoryFreeings() == freeings && (freed = std::chrono::steady_clock::now() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  qm::SetKeptMemoryIdleTime(std::chrono::seconds(30));
  return freed;
}

// Pages of memory fresh from the system that a new thread's first page
// faulted in.
long FirstPageFaults(const std::string& page) {
  long faults = 0;
  std::thread([&] {
    rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    {
      TDocumentParsing doc(PageLinesFromBytes(page));
      std::vector<TDocumentItem> items;
      doc.ExtractDocumentItems(TInformationExtraction{}, items, nullptr);
    }
    getrusage(RUSAGE_THREAD, &after);
    faults = after.ru_minflt - before.ru_minflt;
  }).join();
  return faults;
}

#if defined(__SANITIZE_ADDRESS__)
#define QM_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif

// The first run after the program sat idle: the pool was freed, but what it
// held stays with the allocator up to a reserve, so that the run's first
// page does not fault in every page of its memory afresh. A pool that held
// more goes back to the system whole.
TEST(KeptMemory, AFirstPageAfterThePoolWasFreedNeedsNoFreshMemory) {
#ifdef QM_TEST_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator takes and returns memory its own way";
#endif
  const std::string page = PageOf(4000);
  // The first runs take fresh memory, and the first freeing starts the
  // thread that frees the pool, which takes memory of its own.
  for (int run = 0; run < 2; ++run) {
    FirstPageFaults(page);
    ASSERT_TRUE(WaitUntilPoolFreed());
  }
  // A page of memory is 4 KiB; the page's memory is some hundred of them.
  EXPECT_LT(FirstPageFaults(page), 16);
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
