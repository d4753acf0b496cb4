// Storage of the reference-data tables.
//
// The tables a load builds (attribute records, entity details, relationship
// records, attribute lists, rules, ...) are many small pieces that live exactly
// as long as the load that made them.  They are cut from one arena: pieces are
// zero-filled, never freed one by one, and the whole arena is released when
// the next load attempt starts (a failed attempt's tables are never used
// again) or when a test resets the tables.
//
// An arena takes its blocks straight from the system (RDBSTORE_pages): a
// fresh mapping is all zeros and the arena never hands out a byte twice, so
// the pieces are zero without being cleared.  After a small first block (a
// small load stays small) every block is a whole number of huge pages,
// aligned and marked for them: a page of memory the system gives out costs
// about as much one by one as the same memory in huge pages does in bulk,
// and the tables of a large load are tens of megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <vector>

class RDBSTORE_pages : public std::pmr::memory_resource {
 private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* block, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};
// The one page source of every arena.  Blocks of 512 KB and more are laid
// out in whole huge pages, aligned and marked for them.
RDBSTORE_pages& RDBSTORE_page_source();

// Copies `length` bytes.  The tables hold a great many short texts (names,
// code texts, descriptions): up to 64 bytes they are moved in a few
// fixed-size, overlapping pieces, where a copy of a length the compiler
// cannot see becomes a string instruction or a library call whose start-up
// costs more than the copy itself.
inline void RDBSTORE_copy_bytes(char* to, const char* from, size_t length) {
  if (length > 64) {
    std::memcpy(to, from, length);
  } else if (length >= 16) {
    for (size_t done = 0; done + 16 < length; done += 16) std::memcpy(to + done, from + done, 16);
    std::memcpy(to + length - 16, from + length - 16, 16);
  } else if (length >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else {
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

class RDBSTORE_arena {
 public:
  RDBSTORE_arena() = default;
  ~RDBSTORE_arena() { release(); }
  RDBSTORE_arena(const RDBSTORE_arena&) = delete;
  RDBSTORE_arena& operator=(const RDBSTORE_arena&) = delete;

  // A zero-filled piece of `size` bytes, aligned for any plain record.
  void* allocate(size_t size) {
    constexpr uintptr_t align = alignof(std::max_align_t);
    char* piece = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(next_) + align - 1) & ~(align - 1));
    if (size == 0) size = 1;
    if (piece > end_ || static_cast<size_t>(end_ - piece) < size) return allocate_in_new_block(size, align);
    next_ = piece + size;
    return piece;
  }
  template <typename T>
  T* make(size_t count = 1) {
    return static_cast<T*>(allocate(sizeof(T) * count));
  }
  // A NUL-terminated copy of the first `length` characters of `text`.  Texts
  // need no alignment: they are packed one behind the other.
  char* copy_text(const char* text, size_t length) {
    char* copy = next_;
    if (static_cast<size_t>(end_ - next_) <= length)
      copy = static_cast<char*>(allocate_in_new_block(length + 1, 1));
    else
      next_ += length + 1;
    RDBSTORE_copy_bytes(copy, text, length);
    copy[length] = '\0';
    return copy;
  }
  char* copy_text(const char* text) { return copy_text(text, std::strlen(text)); }

  // Gives every block back; the arena starts again with a small block.
  void release();

 private:
  struct block {
    void* start;
    size_t length;
  };
  void* allocate_in_new_block(size_t size, size_t alignment);

  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t next_block_size_ = 0;  // 0: the first block is still to come
  std::vector<block> blocks_;
};

// The arena of the current reference-data tables.
RDBSTORE_arena& RDBSTORE_tables();
// Releases every piece of the current tables and starts an empty arena.
void RDBSTORE_release_tables();
