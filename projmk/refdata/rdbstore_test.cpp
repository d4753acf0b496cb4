// The tables' arena: what it hands out, at its block ends and beyond them,
// with huge pages or without, and what it gives back.
#include "projmk/refdata/rdbstore.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * KB;

// A piece handed out and the byte it was filled with after the checks.
struct Piece {
  char* start;
  size_t length;
  char tag;
};

// Checks every piece as it comes (aligned when asked, zero or the text
// asked for) and that the pieces handed out never overlap and keep what was
// written into them.
class PieceLog {
 public:
  explicit PieceLog(RDBSTORE_arena& arena) : arena_(arena) {}

  void allocate(size_t size) {
    char* piece = static_cast<char*>(arena_.allocate(size));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % alignof(std::max_align_t), 0u) << "size " << size;
    if (size == 0) size = 1;
    EXPECT_TRUE(all_zero(piece, size)) << "size " << size;
    keep(piece, size);
  }

  void copy_text(size_t length) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i + length) % 26);
    char* copy = arena_.copy_text(text.data(), length);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, length), text) << "length " << length;
    EXPECT_EQ(copy[length], '\0') << "length " << length;
    keep(copy, length + 1);
  }

  // Every piece still holds its tag: none was handed out twice.
  void expect_intact() const {
    for (const auto& [start, piece] : pieces_) {
      size_t i = 0;
      while (i < piece.length && piece.start[i] == piece.tag) ++i;
      EXPECT_EQ(i, piece.length) << "a piece of " << piece.length << " bytes was overwritten";
    }
  }

  const std::map<uintptr_t, Piece>& pieces() const { return pieces_; }

 private:
  static bool all_zero(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 0) return false;
    return true;
  }

  void keep(char* start, size_t length) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(start);
    auto next = pieces_.lower_bound(at);
    if (next != pieces_.end()) {
      EXPECT_LE(at + length, next->first) << "pieces overlap";
    }
    if (next != pieces_.begin()) {
      const Piece& before = std::prev(next)->second;
      EXPECT_LE(reinterpret_cast<uintptr_t>(before.start) + before.length, at) << "pieces overlap";
    }
    const char tag = static_cast<char>(1 + pieces_.size() % 250);
    std::memset(start, tag, length);
    pieces_[at] = {start, length, tag};
  }

  RDBSTORE_arena& arena_;
  std::map<uintptr_t, Piece> pieces_;
};

// The sizes of whole blocks and one byte either side (a first block of
// 256 KB, blocks of 2, 4, 8 and 16 MB after it), pieces and texts that fill
// a block exactly, are larger than the first block or a huge page, and
// the small ones the tables are mostly made of.
void fill_at_the_edges(RDBSTORE_arena& arena) {
  PieceLog log(arena);
  // Exactly the first block, then exactly the second and third.
  log.allocate(256 * KB);
  log.allocate(2 * MB);
  log.copy_text(4 * MB - 1);
  // A text after an odd one: packed, then an aligned piece behind it.
  log.copy_text(0);
  log.copy_text(1);
  log.allocate(1);
  log.copy_text(15);
  log.allocate(0);
  log.copy_text(16);
  log.allocate(17);
  // Larger than a whole block of its place in the row, and than the largest.
  log.allocate(9 * MB);
  log.copy_text(17 * MB);
  log.allocate(16);
  // Pieces whose sum reaches a block's end at every alignment.
  std::mt19937 random(20);
  const size_t sizes[] = {1,    7,    15,      16,           17,           31,         100,       4095,
                          4096, 4097, 64 * KB, 256 * KB - 1, 256 * KB + 1, 2 * MB - 1, 2 * MB + 1};
  for (int i = 0; i < 400; ++i) {
    const size_t size = sizes[random() % std::size(sizes)] >> (random() % 8);
    if (random() % 2)
      log.allocate(size);
    else
      log.copy_text(size);
  }
  log.expect_intact();
}

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// 1 when no byte of [start, start + length) is mapped any more.
bool unmapped(const void* start, size_t length) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(start) / page * page;
  unsigned char resident = 0;
  for (uintptr_t at = first; at < reinterpret_cast<uintptr_t>(start) + length; at += page)
    if (mincore(reinterpret_cast<void*>(at), 1, &resident) == 0) return false;
  return true;
}

TEST(RdbstoreArena, PiecesAtBlockEndsAndBeyondThemAreAlignedZeroAndApart) {
  RDBSTORE_arena arena;
  fill_at_the_edges(arena);
}

// Huge pages may be unavailable (switched off for the system or the
// process): the marks the arena sets then do nothing, and the pieces are
// the same.
TEST(RdbstoreArena, WithoutHugePagesThePiecesAreTheSame) {
  ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);
  {
    RDBSTORE_arena arena;
    fill_at_the_edges(arena);
  }
  ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0), 0);
}

// A release unmaps every block, and an arena filled and released again and
// again (a load per project of a long run) keeps no memory of the rounds.
TEST(RdbstoreArena, ReleaseGivesEveryBlockBackAndTheArenaStartsAgain) {
  RDBSTORE_arena arena;
  std::vector<Piece> held;
  {
    PieceLog log(arena);
    for (size_t size : {100 * KB, 1 * MB, 3 * MB, 20 * MB}) log.allocate(size);
    for (const auto& [start, piece] : log.pieces()) held.push_back(piece);
  }
  arena.release();
  for (const Piece& piece : held)
    EXPECT_TRUE(unmapped(piece.start, piece.length)) << piece.length << " bytes";

  long after_first = -1;
  for (int round = 0; round < 20; ++round) {
    PieceLog log(arena);
    for (int i = 0; i < 200; ++i) log.allocate(100 * KB);
    log.expect_intact();
    arena.release();
    if (round == 0) after_first = resident_kb();
  }
  // 20 MB per round: a round left behind would show many times over.
  EXPECT_LT(resident_kb(), after_first + 8 * 1024);
}

}  // namespace
