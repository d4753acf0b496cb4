// Memory pools.  See calloc.h for the kinds of storage and the chunk layout.
#include "projmk/util/calloc.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/startup/shell.h"

namespace {

// Serves memory from three sources: caches made of chained chunks, one scratch buffer filled from
// the bottom up, and separate heap pieces. The CALLOC functions choose the source by kind and
// create their marked and permanent caches on first use through the ALLOC functions, which
// allocate from whichever cache is current. Scratch space is taken in two steps:
// CALLOC_allocate_start reports the free room, CALLOC_allocate_end claims what was used. All of
// them share one Pool, and CALLOC_initialize must run before scratch space is used.
struct Chunk {
  int32_t capacity;
  int32_t used;
  Chunk* next;

  char* data() { return reinterpret_cast<char*>(this) + ALLOC_CHUNK_HEADER; }
  char* start() { return reinterpret_cast<char*>(this); }
  char* end() { return data() + capacity; }
};
// data() skips ALLOC_CHUNK_HEADER bytes, so a larger struct would overlap the first piece.
static_assert(sizeof(Chunk) == ALLOC_CHUNK_HEADER, "the chunk header is 16 bytes");

// The three indexes are -1 for none. A slot is free when its head is null; head and tail are set
// and cleared together.
struct Pool {
  char* scratch_base = nullptr;
  int32_t scratch_size = 0;
  char* scratch_top = nullptr;
  Chunk* heads[ALLOC_CACHE_COUNT] = {};
  Chunk* tails[ALLOC_CACHE_COUNT] = {};
  int current = -1;
  int marked = -1;
  int permanent = -1;
  // The first allocation in the marked cache since the last reset; the
  // release of a scratch address above the top goes back to it.
  const char* base_mark = nullptr;
};

Pool pool;

int64_t round8(int64_t n) { return (n + 7) / 8 * 8; }

// The 23 is the 16-byte header plus up to 7 bytes of rounding. The result is greater than n + 23,
// so the capacity left after the header holds n rounded up to 8.
int64_t chunk_size_for(int64_t n) { return int64_t{ALLOC_CHUNK_UNIT} * ((n + 23) / ALLOC_CHUNK_UNIT + 1); }

[[noreturn]] void fatal(int32_t message, const char* operation) {
  char text[256] = "";
  HVMSG_get_text(text, sizeof text, message, nullptr);
  ERRMSG_process_message(CALLOC_ERROR_CODE, operation, text);
}

// A chunk sized for a request of n bytes, or null when there is no memory.
Chunk* new_chunk(int64_t n) {
  // Sizes beyond INT32_MAX are refused because capacity is a 32-bit field.
  int64_t size = n < 0 ? -1 : chunk_size_for(n);
  if (size < 0 || size > INT32_MAX) return nullptr;
  void* block = std::malloc(static_cast<size_t>(size));
  if (!block) return nullptr;
  Chunk* chunk = static_cast<Chunk*>(block);
  chunk->capacity = static_cast<int32_t>(size - ALLOC_CHUNK_HEADER);
  chunk->used = 0;
  chunk->next = nullptr;
  return chunk;
}

void free_chain(Chunk* chunk) {
  while (chunk) {
    Chunk* next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
}

bool valid_index(int index) { return index >= 0 && index < ALLOC_CACHE_COUNT; }

// Kinds 1 and 3: the pool's own cache `slot`, created on first use.
void* allocate_in_own_cache(int32_t size, int& slot) {
  // Creating a cache makes it current, and ALLOC_allocate serves the current one; the caller's
  // choice is therefore put back at the end.
  int remembered = pool.current;
  if (slot < 0) {
    if (!ALLOC_create_cache(size, &slot)) fatal(CALLOC_MSG_NO_CHUNK, "alloc");
  } else {
    pool.current = slot;
  }
  void* address = nullptr;
  ALLOC_allocate(size, &address);
  pool.current = remembered;
  return address;
}

bool in_scratch(const char* p) {
  // The end address itself counts, since the top stands there when the buffer is full.
  return pool.scratch_base && p >= pool.scratch_base && p <= pool.scratch_base + pool.scratch_size;
}

// A heap piece of `size` bytes, zero-filled when `filled`; a shortage (or a
// negative size) ends the run.  calloc(0) may give null: a zero-sized piece
// is one byte, so that it can still be freed.
void* heap_piece(int32_t size, bool filled) {
  const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
  void* piece = size < 0 ? nullptr : filled ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!piece) fatal(CALLOC_MSG_NO_MEMORY, "CALLOC_allocate");
  return piece;
}

}  // namespace

// Ends every earlier scratch address and the marked cache; the permanent cache and heap pieces
// survive. A size of 0 or less ends the run.
void* CALLOC_initialize(int32_t size) {
  CALLOC_reset_to_start();
  std::free(pool.scratch_base);
  pool.scratch_base = size > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(size))) : nullptr;
  if (!pool.scratch_base) fatal(CALLOC_MSG_NO_MEMORY, "CALLOC_initialize");
  pool.scratch_size = size;
  pool.marked = -1;
  // The first reset left the top at the old buffer; this one moves it to the new one.
  CALLOC_reset_to_start();
  return pool.scratch_base;
}

void CALLOC_reset_to_start() {
  if (pool.marked >= 0) ALLOC_delete_cache(pool.marked);
  pool.scratch_top = pool.scratch_base;
  pool.base_mark = nullptr;
}

void CALLOC_allocate(int32_t size, int kind, void** address) {
  if (kind == CALLOC_MARKED) {
    *address = allocate_in_own_cache(size, pool.marked);
    if (!pool.base_mark) pool.base_mark = static_cast<const char*>(*address);
  } else if (kind == CALLOC_PERMANENT) {
    *address = allocate_in_own_cache(size, pool.permanent);
  } else {
    *address = heap_piece(size, true);
  }
}

void CALLOC_allocate_unfilled(int32_t size, void** address) { *address = heap_piece(size, false); }

// A marked request goes to the caller's current cache if that is another one. Any other kind,
// permanent included, becomes a heap piece.
void CALLOC_allocate_current(int32_t size, int kind, void** address) {
  if (kind != CALLOC_MARKED) {
    CALLOC_allocate(size, CALLOC_HEAP, address);
  } else if (pool.current < 0 || pool.current == pool.marked) {
    CALLOC_allocate(size, CALLOC_MARKED, address);
  } else {
    ALLOC_allocate(size, address);
  }
}

void CALLOC_allocate_start(void** address, int32_t* available) {
  // The 8 bytes held back leave room for the rounding in CALLOC_allocate_end: of 64 bytes 56 are
  // offered, and once those are claimed the next start finds 0 and ends the run.
  int64_t room = pool.scratch_base ? (pool.scratch_base + pool.scratch_size) - pool.scratch_top - 8 : 0;
  *address = pool.scratch_top;
  *available = static_cast<int32_t>(room);
  if (room <= 0) {
    char text[256] = "";
    if (HVMSG_get_text(text, sizeof text, CALLOC_MSG_NO_MEMORY, nullptr))
      std::printf("%s\n", text);
    else
      std::printf("Error in CALLOC_allocate_start, size_bytes is %d\n", static_cast<int>(room));
    std::fflush(stdout);
    STUB_report_improper_call("ENVIRON_terminate_cmd");
  }
  // Makes sure a mark exists for CALLOC_reset_to to go back to when it gets a scratch address
  // above the top.
  if (!pool.base_mark) {
    void* mark = nullptr;
    CALLOC_allocate(1, CALLOC_MARKED, &mark);
  }
}

void CALLOC_allocate_end(const void* last_used) {
  const char* last = static_cast<const char*>(last_used);
  if (!pool.scratch_top || last < pool.scratch_top) return;
  // last_used is the last byte written, hence the + 1: top + 9 means 10 bytes and moves the top by
  // 16.
  pool.scratch_top += round8(last - pool.scratch_top + 1);
}

// A scratch address up to the top only lowers the top. Any address outside the buffer is looked up
// in the marked cache, which drops that piece and all later ones.
void CALLOC_reset_to(const void* address) {
  const char* p = static_cast<const char*>(address);
  if (in_scratch(p)) {
    if (p <= pool.scratch_top)
      pool.scratch_top = const_cast<char*>(p);
    else if (pool.base_mark && pool.marked >= 0)
      ALLOC_reset_to(pool.marked, pool.base_mark);
    return;
  }
  if (pool.marked >= 0) ALLOC_reset_to(pool.marked, p);
}

// Only for heap pieces; a cache piece lies inside a chunk and was not allocated on its own.
void CALLOC_free(void* address) { std::free(address); }

// Takes the first free slot and makes it current. Returns 0 and leaves index alone when no slot or
// no memory is left.
int ALLOC_create_cache(int32_t request_size, int* index) {
  for (int i = 0; i < ALLOC_CACHE_COUNT; ++i) {
    if (pool.heads[i]) continue;
    Chunk* chunk = new_chunk(request_size);
    if (!chunk) return 0;
    pool.heads[i] = pool.tails[i] = chunk;
    pool.current = i;
    *index = i;
    return 1;
  }
  return 0;
}

void ALLOC_delete_cache(int index) {
  if (!valid_index(index)) return;
  free_chain(pool.heads[index]);
  pool.heads[index] = pool.tails[index] = nullptr;
  if (pool.current == index) pool.current = -1;
  // The slot may be taken by someone else's cache from now on.
  if (pool.marked == index) {
    pool.marked = -1;
    pool.base_mark = nullptr;
  }
  if (pool.permanent == index) pool.permanent = -1;
}

void ALLOC_allocate(int32_t size, void** address) {
  if (pool.current < 0 || !pool.heads[pool.current]) {
    CALLOC_allocate(size, CALLOC_MARKED, address);
    return;
  }
  int64_t n = round8(size < 0 ? 0 : size);
  // A reference, so the assignment below updates the table. The old tail must be linked first, or
  // the new chunk would point to itself.
  Chunk*& tail = pool.tails[pool.current];
  if (tail->used + n > tail->capacity) {
    Chunk* chunk = new_chunk(n);
    if (!chunk) fatal(CALLOC_MSG_NO_CHUNK, "alloc");
    tail->next = chunk;
    tail = chunk;
  }
  char* piece = tail->data() + tail->used;
  // Cleared here rather than in new_chunk, because space reused after a reset still holds old
  // data.
  std::memset(piece, 0, static_cast<size_t>(n));
  tail->used += static_cast<int32_t>(n);
  *address = piece;
}

void ALLOC_reset_to(int index, const void* address) {
  if (!valid_index(index)) return;
  const char* p = static_cast<const char*>(address);
  for (Chunk* chunk = pool.heads[index]; chunk; chunk = chunk->next) {
    // An address within the header also selects the chunk and empties it. If no chunk matches,
    // nothing changes.
    if (!(chunk->start() < p && p < chunk->end())) continue;
    free_chain(chunk->next);
    chunk->next = nullptr;
    int64_t used = p > chunk->data() ? round8(p - chunk->data()) : 0;
    chunk->used = static_cast<int32_t>(used > chunk->capacity ? chunk->capacity : used);
    pool.tails[index] = chunk;
    return;
  }
}

// An index out of range deselects, after which ALLOC_allocate falls back to the marked cache.
void ALLOC_set_cache(int index) { pool.current = valid_index(index) ? index : -1; }

void ALLOC_get_cache(int* index) { *index = pool.current; }

int ALLOC_cache_is_set() { return pool.current >= 0 ? 1 : 0; }

// Searches each chunk's whole capacity, so an address already released by a reset is still found
// while its chunk exists.
int ALLOC_find_cache(const void* address, int* index) {
  const char* p = static_cast<const char*>(address);
  for (int i = 0; i < ALLOC_CACHE_COUNT; ++i)
    for (Chunk* chunk = pool.heads[i]; chunk; chunk = chunk->next)
      if (chunk->data() <= p && p < chunk->end()) {
        *index = i;
        return 1;
      }
  return 0;
}
