#include "projmk/refdata/rdbstore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>

namespace {

constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;
constexpr size_t FIRST_BLOCK = 256 * 1024;
constexpr size_t LARGEST_BLOCK = 8 * HUGE_PAGE;

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

std::unique_ptr<RDBSTORE_arena>& current_arena() {
  static std::unique_ptr<RDBSTORE_arena> arena = std::make_unique<RDBSTORE_arena>();
  return arena;
}

// A block of a quarter of a huge page or more is laid out in whole huge
// pages: one of them costs less than the small pages of such a block.
bool in_huge_pages(size_t bytes) { return bytes >= HUGE_PAGE / 4; }

size_t mapped_length(size_t bytes) { return round_up(bytes, in_huge_pages(bytes) ? HUGE_PAGE : page_size()); }

// A fresh mapping of `bytes` (zero-filled), aligned to `alignment` at least.
void* map_block(size_t bytes, size_t alignment) {
  const size_t length = mapped_length(bytes);
  size_t align = in_huge_pages(bytes) ? HUGE_PAGE : page_size();
  if (alignment > align) align = alignment;
  // Map room for the alignment, then give back what lies before and after
  // the aligned block.
  const size_t reserved = align > page_size() ? length + align : length;
  void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(mapped);
  char* block = reinterpret_cast<char*>(round_up(reinterpret_cast<uintptr_t>(start), align));
  if (block > start) munmap(start, static_cast<size_t>(block - start));
  char* end = start + reserved;
  if (end > block + length) munmap(block + length, static_cast<size_t>(end - (block + length)));
  if (in_huge_pages(bytes)) madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void unmap_block(void* block, size_t bytes) { munmap(block, mapped_length(bytes)); }

}  // namespace

void* RDBSTORE_pages::do_allocate(size_t bytes, size_t alignment) { return map_block(bytes, alignment); }

void RDBSTORE_pages::do_deallocate(void* block, size_t bytes, size_t) { unmap_block(block, bytes); }

void RDBSTORE_arena::release() {
  // The mappings themselves, not through the page source: an arena that
  // lives to the end of the run is released after that object is gone.
  for (const block& b : blocks_) unmap_block(b.start, b.length);
  blocks_.clear();
  next_ = end_ = nullptr;
  next_block_size_ = 0;
}

void* RDBSTORE_arena::allocate_in_new_block(size_t size, size_t alignment) {
  // The first block holds a small load (a test's, a checker's) whole in small
  // pages; from the second on, whole huge pages, each block twice the last
  // up to a bound, so a large load takes a handful of blocks and leaves
  // little of its last one unused.
  size_t length = FIRST_BLOCK;
  if (next_block_size_ == 0) {
    next_block_size_ = HUGE_PAGE;
  } else {
    length = next_block_size_;
    if (next_block_size_ < LARGEST_BLOCK) next_block_size_ *= 2;
  }
  if (length < size) length = round_up(size, length >= HUGE_PAGE ? HUGE_PAGE : page_size());
  char* start = static_cast<char*>(map_block(length, alignment));
  blocks_.push_back({start, length});
  next_ = start + size;
  end_ = start + length;
  return start;
}

RDBSTORE_pages& RDBSTORE_page_source() {
  static RDBSTORE_pages pages;
  return pages;
}

RDBSTORE_arena& RDBSTORE_tables() { return *current_arena(); }

void RDBSTORE_release_tables() { current_arena() = std::make_unique<RDBSTORE_arena>(); }
