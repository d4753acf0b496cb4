// A hash table with sorted chains over records the caller owns.
//
// The caller gives the bucket count, a hash function and a three-way
// comparison.  Each bucket's chain is kept sorted by the comparison, so a
// search stops at the first larger record and an insertion lands in order.
// The table, its buckets and its nodes are kind-1 allocations (calloc.h): they
// go when the marked cache is released.  Single-threaded.
#pragma once

// HASH_find mode that inserts an absent record; any other mode only searches.
constexpr int HASH_INSERT = 2577;

using HASH_hash_fn = int (*)(const void* record);
using HASH_compare_fn = int (*)(const void* a, const void* b);
using HASH_visit_fn = void (*)(void* record);

struct HASH_node {
  void* record;  // null in an empty bucket
  HASH_node* next;
};

struct HASH_table {
  int bucket_count;
  HASH_node* buckets;  // bucket_count first nodes, held in place
  HASH_hash_fn hash;
  HASH_compare_fn compare;
};

// A table of `bucket_count` empty buckets (at least 1).
void HASH_create(int bucket_count, HASH_hash_fn hash, HASH_compare_fn compare, HASH_table** table);
// 1 and the stored record when one compares equal to `record`; otherwise 0,
// and with mode HASH_INSERT `record` is inserted in order and returned.  A
// negative hash value is reduced to a valid bucket.
int HASH_find(HASH_table* table, void* record, int mode, void** found);
// Visits every stored record: bucket by bucket, each chain in sorted order.
void HASH_walk(const HASH_table* table, HASH_visit_fn visit);
