/*
 * Checks the memory pool from outside, mostly by comparing the addresses it returns: equal or
 * adjacent pointers show reuse, rounding and which chunk served a request. The pool is one
 * process-wide instance, so the fixture sets it up before a test and empties the cache slots after
 * it. Small helpers turn the out-parameter calls into return values and map an address back to its
 * cache. Shortages end the process, so those cases run as death tests that check the exit code and
 * the error output.
 */
#include "projmk/util/calloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

char* allocate(int32_t size, int kind) {
  void* p = nullptr;
  CALLOC_allocate(size, kind, &p);
  return static_cast<char*>(p);
}

char* from_cache(int32_t size) {
  void* p = nullptr;
  ALLOC_allocate(size, &p);
  return static_cast<char*>(p);
}

// Only compares the address with the chunks in use and never reads through it, so a pointer into a
// freed chunk may be passed. Heap pieces and freed chunks give -1.
int cache_of(const void* p) {
  int index = -1;
  return ALLOC_find_cache(p, &index) ? index : -1;
}

class CallocTest : public ::testing::Test {
 protected:
  void SetUp() override { base_ = static_cast<char*>(CALLOC_initialize(CALLOC_SCRATCH_SIZE)); }
  void TearDown() override {
    // Slots outlive a test, the permanent cache included, and the slot-exhaustion test needs all
    // of them free. Most slots are empty here, so the loop relies on deletion accepting an empty
    // slot.
    for (int i = 0; i < ALLOC_CACHE_COUNT; ++i) ALLOC_delete_cache(i);
  }
  char* base_ = nullptr;
};

TEST_F(CallocTest, FreshScratchStackReportsItsSizeLessEight) {
  void* start = nullptr;
  int32_t available = 0;
  CALLOC_allocate_start(&start, &available);
  EXPECT_EQ(start, base_);
  EXPECT_EQ(available, CALLOC_SCRATCH_SIZE - 8);
}

TEST_F(CallocTest, AllocateEndCommitsWholeMultiplesOfEight) {
  struct Case {
    ptrdiff_t last_offset;
    ptrdiff_t committed;
  };
  // The offset names the last byte used, so the size is offset + 1 before rounding: 7 means 8
  // bytes and commits 8, while 8 means 9 bytes and commits 16. The cases run on one stack, each
  // starting at the top the previous one left.
  for (Case c : {Case{4, 8}, Case{7, 8}, Case{8, 16}, Case{0, 8}, Case{-1, 0}}) {
    SCOPED_TRACE(c.last_offset);
    void* start = nullptr;
    int32_t available = 0;
    CALLOC_allocate_start(&start, &available);
    CALLOC_allocate_end(static_cast<char*>(start) + c.last_offset);
    void* next = nullptr;
    int32_t left = 0;
    CALLOC_allocate_start(&next, &left);
    EXPECT_EQ(static_cast<char*>(next) - static_cast<char*>(start), c.committed);
    EXPECT_EQ(available - left, c.committed);
  }
}

TEST_F(CallocTest, ResetToScratchAddressReleasesWhatLiesAbove) {
  void* start = nullptr;
  int32_t available = 0;
  CALLOC_allocate_start(&start, &available);
  char* s = static_cast<char*>(start);
  // Offset 99 means 100 bytes, committed as 104, so s + 8 lies below the top and the reset moves
  // the top down.
  CALLOC_allocate_end(s + 99);
  CALLOC_reset_to(s + 8);
  void* next = nullptr;
  CALLOC_allocate_start(&next, &available);
  EXPECT_EQ(next, s + 8);
}

TEST_F(CallocTest, FirstChunkSizeFollowsTheRequest) {
  struct Case {
    int32_t request;
    int32_t chunk_size;
  };
  // The boundary follows from (n + 23) / 25600 + 1: 25576 gives 25599 / 25600 + 1 = 1 unit, 25577
  // gives 25600 / 25600 + 1 = 2 units, and 60000 gives 3.
  for (Case c : {Case{25576, 25600}, Case{25577, 51200}, Case{8, 25600}, Case{60000, 76800}}) {
    SCOPED_TRACE(c.request);
    int index = -1;
    ASSERT_EQ(ALLOC_create_cache(c.request, &index), 1);
    char* first = from_cache(c.request);
    int32_t rounded = (c.request + 7) / 8 * 8;
    // What remains after the header and the rounded request. For 25577 that is 51200 - 16 - 25584
    // = 25600, so taking exactly this much fills the chunk and the next 8 bytes must come from a
    // new one.
    int32_t rest = c.chunk_size - ALLOC_CHUNK_HEADER - rounded;
    // The rest of the chunk is handed out contiguously, then a new chunk starts.
    char* filler = from_cache(rest);
    if (rest > 0) {
      EXPECT_EQ(filler, first + rounded);
    }
    char* beyond = from_cache(8);
    EXPECT_NE(beyond, first + rounded + rest);
    EXPECT_EQ(cache_of(beyond), index);
    ALLOC_delete_cache(index);
  }
}

TEST_F(CallocTest, PieceThatMissesTheTailGetsANewChunkAndEarlierRoomStaysUnused) {
  int index = -1;
  ASSERT_EQ(ALLOC_create_cache(8, &index), 1);
  char* a = from_cache(20000);  // first chunk, 5,584 bytes left
  char* b = from_cache(10000);  // does not fit: second chunk
  EXPECT_NE(b, a + 20000);
  char* c = from_cache(5000);  // would fit the first chunk, goes to the tail
  EXPECT_EQ(c, b + 10000);
  EXPECT_EQ(cache_of(c), index);
}

TEST_F(CallocTest, PiecesAreZeroFilledAndMultiplesOfEight) {
  char* a = allocate(3, CALLOC_MARKED);
  char* b = allocate(3, CALLOC_MARKED);
  EXPECT_EQ(b - a, 8);
  // Dirties both 8-byte pieces, so the zeros found after the reset prove that clearing happens
  // when a piece is handed out, not only when its chunk is new.
  std::memset(a, 0x5a, 16);
  CALLOC_reset_to(a);
  char* again = allocate(16, CALLOC_MARKED);
  ASSERT_EQ(again, a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(again[i], 0) << i;
  char* heap = allocate(40, CALLOC_HEAP);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(heap[i], 0) << i;
  CALLOC_free(heap);
}

TEST_F(CallocTest, ReleasingToAMarkFreesTheMarkItself) {
  allocate(24, CALLOC_MARKED);
  char* mark = allocate(1, CALLOC_MARKED);
  char* later = allocate(64, CALLOC_MARKED);
  EXPECT_EQ(later, mark + 8);
  CALLOC_reset_to(mark);
  EXPECT_EQ(allocate(1, CALLOC_MARKED), mark);
}

TEST_F(CallocTest, ScratchAddressAboveTheTopCutsTheMarkedCacheToItsBaseMark) {
  CALLOC_reset_to_start();
  // The first piece after a reset to start serves as the base mark, the place the cache is cut
  // back to below.
  char* base_mark = allocate(16, CALLOC_MARKED);
  allocate(100, CALLOC_MARKED);
  void* start = nullptr;
  int32_t available = 0;
  CALLOC_allocate_start(&start, &available);
  CALLOC_reset_to(static_cast<char*>(start) + 1000);  // above the top
  EXPECT_EQ(allocate(16, CALLOC_MARKED), base_mark);
  void* top = nullptr;
  CALLOC_allocate_start(&top, &available);
  EXPECT_EQ(top, start);  // the scratch top did not move
}

TEST_F(CallocTest, ResetToStartMakesANewMarkedCacheAndKeepsThePermanentOne) {
  char* old_mark = allocate(16, CALLOC_MARKED);
  char* permanent = allocate(32, CALLOC_PERMANENT);
  std::strcpy(permanent, "kept");
  int old_cache = cache_of(old_mark);
  CALLOC_reset_to_start();
  // The pointer is stale by now; it is only looked up, not read.
  EXPECT_EQ(cache_of(old_mark), -1);
  EXPECT_STREQ(permanent, "kept");
  EXPECT_NE(cache_of(permanent), -1);
  char* new_mark = allocate(16, CALLOC_MARKED);
  EXPECT_EQ(cache_of(new_mark), old_cache);  // the freed slot is taken again
  allocate(200, CALLOC_MARKED);
  void* start = nullptr;
  int32_t available = 0;
  CALLOC_allocate_start(&start, &available);
  // Nothing is committed on the scratch stack, so start + 8 is above the top and cuts the marked
  // cache to its base mark, which is now new_mark.
  CALLOC_reset_to(static_cast<char*>(start) + 8);
  EXPECT_EQ(allocate(16, CALLOC_MARKED), new_mark);
}

TEST_F(CallocTest, AllocateStartMakesABaseMarkWhenThereIsNone) {
  void* start = nullptr;
  int32_t available = 0;
  CALLOC_allocate_start(&start, &available);
  // Opening the scratch block has already taken an 8-byte piece as base mark, so this one lands 8
  // bytes after it and the reset returns to next - 8.
  char* next = allocate(1, CALLOC_MARKED);
  CALLOC_reset_to(static_cast<char*>(start) + 16);  // above the top: back to the base mark
  EXPECT_EQ(allocate(1, CALLOC_MARKED), next - 8);
}

TEST_F(CallocTest, CurrentCacheDecidesWhereAllocationsGo) {
  char* marked = allocate(8, CALLOC_MARKED);
  int marked_cache = cache_of(marked);
  int own = -1;
  ASSERT_EQ(ALLOC_create_cache(100, &own), 1);
  EXPECT_EQ(ALLOC_cache_is_set(), 1);
  int current = -2;
  ALLOC_get_cache(&current);
  EXPECT_EQ(current, own);

  void* p = nullptr;
  CALLOC_allocate_current(8, CALLOC_MARKED, &p);
  EXPECT_EQ(cache_of(p), own);
  EXPECT_EQ(cache_of(allocate(8, CALLOC_MARKED)), marked_cache);  // kind 1 keeps the current cache
  ALLOC_get_cache(&current);
  EXPECT_EQ(current, own);

  ALLOC_set_cache(-1);
  CALLOC_allocate_current(8, CALLOC_MARKED, &p);
  EXPECT_EQ(cache_of(p), marked_cache);
  CALLOC_allocate_current(8, CALLOC_PERMANENT, &p);  // any other kind: heap
  EXPECT_EQ(cache_of(p), -1);
  CALLOC_free(p);

  ALLOC_set_cache(own);
  ALLOC_delete_cache(own);
  EXPECT_EQ(ALLOC_cache_is_set(), 0);
  // Deleting the current cache left none current, so the request falls back to the marked cache.
  EXPECT_EQ(cache_of(from_cache(8)), marked_cache);
}

TEST_F(CallocTest, ResetOfACacheKeepsTheChunkHoldingTheAddress) {
  int index = -1;
  ASSERT_EQ(ALLOC_create_cache(8, &index), 1);
  char* a = from_cache(20000);
  char* b = from_cache(20000);  // second chunk
  from_cache(20000);            // third chunk
  // Offset 5 rounds up to 8, so the piece holding the address keeps its first 8 bytes; the third
  // chunk is freed.
  ALLOC_reset_to(index, b + 5);
  EXPECT_EQ(from_cache(8), b + 8);  // used count rounded up past the address
  ALLOC_reset_to(index, a);
  EXPECT_EQ(from_cache(16), a);
  EXPECT_EQ(cache_of(b), -1);  // later chunks were freed
  char outside = 0;
  ALLOC_reset_to(index, &outside);  // no chunk holds it: no change
  EXPECT_EQ(from_cache(8), a + 16);
}

using CallocDeathTest = CallocTest;

TEST_F(CallocDeathTest, ShortagesEndTheRun) {
  // The statement runs in a child process, so the exit leaves this process and its pool untouched.
  EXPECT_EXIT(allocate(-1, CALLOC_HEAP), ::testing::ExitedWithCode(3), "ERRMSG 2153 CALLOC_allocate");
  int index = -1;
  ASSERT_EQ(ALLOC_create_cache(8, &index), 1);
  EXPECT_EXIT(from_cache(INT32_MAX), ::testing::ExitedWithCode(3), "ERRMSG 2153 alloc");
}

TEST_F(CallocDeathTest, NoFreeCacheSlotEndsAKindOneAllocation) {
  int index = -1;
  // No kind 1 piece has been requested yet, so the marked cache holds no slot and all of them can
  // be taken here. The later kind 1 request then has to create that cache and cannot.
  for (int i = 0; i < ALLOC_CACHE_COUNT; ++i) ASSERT_EQ(ALLOC_create_cache(8, &index), 1) << i;
  EXPECT_EQ(ALLOC_create_cache(8, &index), 0);
  EXPECT_EXIT(allocate(8, CALLOC_MARKED), ::testing::ExitedWithCode(3), "ERRMSG 2153 alloc");
}

TEST_F(CallocDeathTest, NoRoomOnTheScratchStackEndsTheRun) {
  // With 8 bytes the room is 8 - 0 - 8 = 0. This replaces the fixture's block, so base_ must not
  // be used afterwards; the next SetUp restores the full size.
  CALLOC_initialize(8);
  void* start = nullptr;
  int32_t available = 0;
  EXPECT_EXIT(CALLOC_allocate_start(&start, &available), ::testing::ExitedWithCode(3),
              "improperly called -- ENVIRON_terminate_cmd");
}

}  // namespace
