// Hash table with sorted chains.  See hash.h.
#include "projmk/util/hash.h"

#include "projmk/util/calloc.h"

namespace {

template <typename T>
T* allocate_marked(int count = 1) {
  void* block = nullptr;
  // Nothing in this file clears the new block, yet HASH_find and HASH_walk read a null record as
  // an empty bucket, so the buckets rely on the allocation arriving zeroed.
  CALLOC_allocate(static_cast<int32_t>(sizeof(T) * count), CALLOC_MARKED, &block);
  return static_cast<T*>(block);
}

HASH_node* new_node(void* record, HASH_node* next) {
  HASH_node* node = allocate_marked<HASH_node>();
  node->record = record;
  node->next = next;
  return node;
}

}  // namespace

void HASH_create(int bucket_count, HASH_hash_fn hash, HASH_compare_fn compare, HASH_table** table) {
  HASH_table* t = allocate_marked<HASH_table>();
  // A count of zero or less becomes one, which keeps the remainder in HASH_find defined.
  t->bucket_count = bucket_count > 0 ? bucket_count : 1;
  t->buckets = allocate_marked<HASH_node>(t->bucket_count);
  t->hash = hash;
  t->compare = compare;
  *table = t;
}

int HASH_find(HASH_table* table, void* record, int mode, void** found) {
  int index = table->hash(record) % table->bucket_count;
  // The remainder takes the sign of the hash: -8 with 7 buckets gives -1, which becomes 6.
  if (index < 0) index += table->bucket_count;
  HASH_node* first = &table->buckets[index];
  bool insert = mode == HASH_INSERT;
  if (!first->record) {
    if (insert) {
      first->record = record;
      *found = record;
    }
    return 0;
  }
  HASH_node* previous = nullptr;
  for (HASH_node* node = first; node; previous = node, node = node->next) {
    int order = table->compare(record, node->record);
    if (order == 0) {
      *found = node->record;
      return 1;
    }
    if (order < 0) {
      if (insert) {
        if (node == first) {
          // The first node lives in the bucket array: its contents move on.
          first->next = new_node(first->record, first->next);
          // Overwritten only after its old record was copied: putting 3 before 5 leaves 3 in the
          // array and 5 in the new node.
          first->record = record;
        } else {
          previous->next = new_node(record, node);
        }
        *found = record;
      }
      // Without insertion, a miss leaves *found as the caller set it.
      return 0;
    }
  }
  if (insert) {
    // The first node holds a record, so the loop ran at least once and previous is the last node.
    previous->next = new_node(record, nullptr);
    *found = record;
  }
  return 0;
}

void HASH_walk(const HASH_table* table, HASH_visit_fn visit) {
  for (int i = 0; i < table->bucket_count; ++i) {
    const HASH_node* first = &table->buckets[i];
    if (!first->record) continue;
    for (const HASH_node* node = first; node; node = node->next) visit(node->record);
  }
}
