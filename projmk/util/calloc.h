// Memory pools: the scratch stack, the caches and zero-filled heap pieces.
//
// Reference-data loading builds thousands of small records and lists whose
// length is known only at the end, and throws whole groups away together.  The
// pool serves that with four kinds of storage, all owned here:
//
//   scratch stack   one block allocated at start-up; a reader opens a growing
//                   block at the top (CALLOC_allocate_start), commits what it
//                   used (CALLOC_allocate_end) and later releases everything
//                   above an address (CALLOC_reset_to).  Not zero-filled.
//   caches          chains of chunks from which small zero-filled pieces are
//                   cut by bumping a counter; a cache is freed as a whole.
//   marked cache    the cache of kind 1, released back to marks.
//   permanent cache the cache of kind 3, kept for the whole run.
//   heap            kind 0: zero-filled pieces freed one by one (CALLOC_free).
//
// Pieces cut from caches and space committed on the scratch stack are
// multiples of 8 bytes.  A shortage of memory never comes back to the caller:
// it ends the run through ERRMSG_process_message, so callers never test for a
// null result.  Single-threaded; the pool is one process-wide instance.
//
// Chunk layout (the first 16 bytes of every chunk):
//
//   offset 0   capacity  int32   bytes in the data area (chunk size - 16)
//   offset 4   used      int32   bytes handed out, always a multiple of 8
//   offset 8   next      chunk*  next chunk of the same cache, or null
//   offset 16  data area
//
// A request of n bytes gets a chunk of 25600 * ((n + 23) / 25600 + 1) bytes,
// so a cache's first chunk is normally 25,600 bytes with 25,584 usable.
#pragma once

#include <cstdint>

// Allocation kinds (the second argument of CALLOC_allocate).  Any other value
// is taken as CALLOC_HEAP.
constexpr int CALLOC_HEAP = 0;
constexpr int CALLOC_MARKED = 1;
constexpr int CALLOC_PERMANENT = 3;

// The scratch stack projmk allocates at start-up.
constexpr int32_t CALLOC_SCRATCH_SIZE = 2097152;
// Number of cache slots.
constexpr int ALLOC_CACHE_COUNT = 90;
// Chunks are multiples of this size; the header takes the first 16 bytes.
constexpr int32_t ALLOC_CHUNK_UNIT = 25600;
constexpr int32_t ALLOC_CHUNK_HEADER = 16;

// Fatal-error code and message numbers of the shortages.
constexpr int CALLOC_ERROR_CODE = 2153;
constexpr int32_t CALLOC_MSG_NO_MEMORY = 173705386;     // scratch block, heap, no room on the stack
constexpr int32_t CALLOC_MSG_NO_CHUNK = 173703538;      // a cache cannot get a chunk

// Allocates the scratch block of `size` bytes, forgets any marked cache and
// performs CALLOC_reset_to_start.  Returns the block address.  Called once at
// start-up; a second call gives the old block and marked cache back first.
void* CALLOC_initialize(int32_t size);

// Deletes the marked cache, sets the scratch top back to the base and forgets
// the base mark.  The permanent cache and every other cache stay.
void CALLOC_reset_to_start();

// `size` zero-filled bytes of `kind`; the address goes to *address.
void CALLOC_allocate(int32_t size, int kind, void** address);

// A heap piece (kind 0) of `size` bytes that is not zero-filled, for a
// caller that writes every byte before any is read (the whole-file buffers
// of the field reader: clearing them cost as much as a tenth of a load).
// Freed with CALLOC_free; a shortage ends the run as for CALLOC_allocate.
void CALLOC_allocate_unfilled(int32_t size, void** address);

// Kind 1: from the current cache, or from the marked cache when no cache is
// current.  Any other kind: a heap piece.
void CALLOC_allocate_current(int32_t size, int kind, void** address);

// Opens a growing block at the scratch top: *address is the top, *available
// the bytes that may be written there (block end - top - 8).  Nothing is
// reserved until CALLOC_allocate_end.  No room at all ends the run.
void CALLOC_allocate_start(void** address, int32_t* available);

// Commits the growing block up to and including `last_used`, rounded up to a
// multiple of 8.  An address below the top (start - 1) commits nothing.
void CALLOC_allocate_end(const void* last_used);

// Releases back to an address: inside the scratch block and not above the top,
// the top moves back to it; inside the block above the top, the marked cache
// is cut back to its base mark; anywhere else the marked cache is cut back to
// the address (which must lie in it, else nothing changes).
void CALLOC_reset_to(const void* address);

// Frees a heap piece (kind 0, and the whole-file buffers of the field reader).
// A null address is ignored.
void CALLOC_free(void* address);

// Takes the first free cache slot, gives it a first chunk sized for
// `request_size`, makes it current and stores its index.  1, or 0 when all
// slots are taken or the chunk cannot be allocated.
int ALLOC_create_cache(int32_t request_size, int* index);

// Frees every chunk of the cache and empties its slot; when it was current no
// cache is current afterwards.
void ALLOC_delete_cache(int index);

// `size` zero-filled bytes from the current cache (a new chunk when the tail
// chunk has no room; the rest of the old tail is not used again).  With no
// current cache this is CALLOC_allocate(size, CALLOC_MARKED).
void ALLOC_allocate(int32_t size, void** address);

// Cuts cache `index` back to `address`: the chunk that holds it becomes the
// tail with its used count at the address, every later chunk is freed.  No
// change when no chunk of the cache holds the address.
void ALLOC_reset_to(int index, const void* address);

// Makes cache `index` current (-1: none).
void ALLOC_set_cache(int index);
// The current cache index (-1: none).
void ALLOC_get_cache(int* index);
// 1 when a cache is current, else 0.
int ALLOC_cache_is_set();
// 1 and the index of the cache whose chunk holds `address`, else 0.
int ALLOC_find_cache(const void* address, int* index);
