// Calling through a loader's binding table.
#pragma once

#include "projmk/db/qdl_binding.h"
#include "projmk/db/qdl_loader.h"

// Makes sure `lib` is bound (through its own is-done routine `ensure`) and calls
// entry `index` as a function of type F.  When the library cannot be reached the
// call is not made: the loader's last status and the result are
// QDL_E_DYNAMIC_LOADING_FAILED.
template <typename F, typename... A>
int QDLDLD_call(QDLDLD_library& lib, int32_t (*ensure)(), int index, A... args) {
  if (ensure() != 0) {
    lib.last_status = QDL_E_DYNAMIC_LOADING_FAILED;
    return QDL_E_DYNAMIC_LOADING_FAILED;
  }
  return reinterpret_cast<F*>(lib.address[index])(args...);
}
