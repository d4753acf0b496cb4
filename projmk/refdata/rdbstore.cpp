#include "projmk/refdata/rdbstore.h"

#include <memory>

namespace {
std::unique_ptr<RDBSTORE_arena>& current_arena() {
  static std::unique_ptr<RDBSTORE_arena> arena = std::make_unique<RDBSTORE_arena>();
  return arena;
}
}  // namespace

RDBSTORE_arena& RDBSTORE_tables() { return *current_arena(); }

void RDBSTORE_release_tables() { current_arena() = std::make_unique<RDBSTORE_arena>(); }
