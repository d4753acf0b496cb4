// Storage of the reference-data tables.
//
// The tables a load builds (attribute records, entity details, relationship
// records, attribute lists, rules, ...) are many small pieces that live exactly
// as long as the load that made them.  They are cut from one arena: pieces are
// zero-filled, never freed one by one, and the whole arena is released when
// the next load attempt starts (a failed attempt's tables are never used
// again) or when a test resets the tables.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory_resource>

struct RDBSTORE_arena {
  std::pmr::monotonic_buffer_resource resource{64 * 1024};

  // A zero-filled piece of `size` bytes, aligned for any plain record.
  void* allocate(size_t size) {
    if (size == 0) size = 1;
    void* piece = resource.allocate(size, alignof(std::max_align_t));
    std::memset(piece, 0, size);
    return piece;
  }
  template <typename T>
  T* make(size_t count = 1) {
    return static_cast<T*>(allocate(sizeof(T) * count));
  }
  // A NUL-terminated copy of the first `length` characters of `text`.  Texts
  // need no alignment: they are packed one behind the other.
  char* copy_text(const char* text, size_t length) {
    char* copy = static_cast<char*>(resource.allocate(length + 1, 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
  }
  char* copy_text(const char* text) { return copy_text(text, std::strlen(text)); }
};

// The arena of the current reference-data tables.
RDBSTORE_arena& RDBSTORE_tables();
// Releases every piece of the current tables and starts an empty arena.
void RDBSTORE_release_tables();
