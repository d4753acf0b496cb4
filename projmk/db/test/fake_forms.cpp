// A stand-in for libhvqdlfm6.so in the binding unit tests: it keeps the
// parameter block it is given and counts the dialogs it is asked to show.
#include <cstring>

#include "platform/hvqdlfm6/hvqdlfm6.h"

namespace {
unsigned char kept_block[QDLXFRM_PARAMS_SIZE];
int shown = 0;
}  // namespace

extern "C" {

const unsigned char* FAKEQDLFRM_kept_block() { return kept_block; }
int FAKEQDLFRM_shown() { return shown; }

int QDLXfrm_initialize(void* parameter_block) {
  std::memcpy(kept_block, parameter_block, sizeof kept_block);
  return 0;
}

int QDLXfrm_display_create_schema_form(void) {
  ++shown;
  return 0;
}

#define QDL_NAME(n) \
  int n(void) { return QDL_E_NOT_SUPPORTED; }
#define QDL_NAME_CALLED(n)
#include "projmk/db/qdl_forms_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED
}
