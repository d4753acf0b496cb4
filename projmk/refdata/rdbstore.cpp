#include "projmk/refdata/rdbstore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>

namespace {

constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

std::unique_ptr<RDBSTORE_arena>& current_arena() {
  static std::unique_ptr<RDBSTORE_arena> arena = std::make_unique<RDBSTORE_arena>();
  return arena;
}

}  // namespace

void* RDBSTORE_pages::do_allocate(size_t bytes, size_t alignment) {
  const size_t length = round_up(bytes, page_size());
  size_t align = bytes >= HUGE_PAGE ? HUGE_PAGE : page_size();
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
  // Huge pages for the whole huge pages of the block only: the partial one
  // at its end, where the arena keeps its own record of the block, stays in
  // small pages, so a block that is barely used costs little memory.
  if (align >= HUGE_PAGE && length > HUGE_PAGE) madvise(block, (length - page_size()) / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
  return block;
}

void RDBSTORE_pages::do_deallocate(void* block, size_t bytes, size_t) { munmap(block, round_up(bytes, page_size())); }

RDBSTORE_pages& RDBSTORE_page_source() {
  static RDBSTORE_pages pages;
  return pages;
}

RDBSTORE_arena& RDBSTORE_tables() { return *current_arena(); }

void RDBSTORE_release_tables() { current_arena() = std::make_unique<RDBSTORE_arena>(); }
