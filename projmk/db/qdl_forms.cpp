// The forms loader and the wrappers of the 74 names of libhvqdlfm6.so.  It is a
// second instance of the client's machinery: own table, flags, status and trace
// handle, its own folder names and box text.
#include "projmk/db/qdl_forms.h"

#include "projmk/db/qdl_call.h"
#include "projmk/db/qdl_loader.h"

namespace {

// Same numbering scheme as the client's, over the forms library's own .def file. The order of that
// file is also the order of binding, so it decides which missing name is reported first.
enum forms_entry {
  QDLF_none,
#define QDL_NAME(n) QDLF_##n,
#define QDL_NAME_CALLED(n) QDLF_##n,
#include "projmk/db/qdl_forms_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED
  QDLF_end
};

const char* const forms_names[] = {
    nullptr,
#define QDL_NAME(n) #n,
#define QDL_NAME_CALLED(n) #n,
#include "projmk/db/qdl_forms_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED
};
static_assert(QDLF_end == 75, "the forms table has entries 1 to 74");

// The initialisers follow the field order of QDLDLD_description. The count is 74, one less than
// QDLF_end. In the developer layout "qdlutl" gives <folder>/qdlutl/lib/nt/libhvqdlfm6.so.
const QDLDLD_description forms_description = {
    forms_names,
    QDLF_end - 1,
    "IsQDLDynamicLoadDone",
    "QDLdldFRM_get_qdldir",
    "QDLdldFRM_error_msg_box",
    "qdlutl",
    "libhvqdlfm6.so",
    "Unable to load QDL Forms DLL\n",
};

template <typename F, typename... A>
int call(int index, A... args) {
  return QDLDLD_call<F>(QDLDLD_forms(), IsQDLDynamicLoadDone, index, args...);
}

}  // namespace

const QDLDLD_description& QDLDLD_forms_description() { return forms_description; }

// A separate instance from the client's, so loading or failing here leaves the client's flags and
// addresses alone.
QDLDLD_library& QDLDLD_forms() {
  static QDLDLD_library lib(forms_description);
  return lib;
}

// Passed to QDLDLD_call as the `ensure` routine, so each forms wrapper comes through here before
// its address is used.
int32_t IsQDLDynamicLoadDone() { return QDLDLD_load(QDLDLD_forms()); }

int32_t QDLdldFRM_get_qdldir(const char* prodname, int vers_maj, int vers_min, int vers_rel, int mode,
                             char* qdldir, int* development) {
  return QDLDLD_get_qdldir(QDLDLD_forms(), prodname, vers_maj, vers_min, vers_rel, mode, qdldir, development);
}

void QDLdldFRM_error_msg_box(int error_code, const char* text) {
  QDLDLD_error_msg_box(QDLDLD_forms(), error_code, text);
}

int32_t QDLdldFRM_last_status() { return QDLDLD_forms().last_status; }

// decltype(n) takes the type from the prototype in qdl_forms.h, so the cast and the definition
// cannot disagree.
#define QDL_NAME(n) \
  int n(void) { return call<decltype(n)>(QDLF_##n); }
#define QDL_NAME_CALLED(n)
#include "projmk/db/qdl_forms_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED

// Passes the pointer on as it is. The test puts the addresses of a show and an execute routine
// into the block.
int QDLXfrm_initialize(void* parameter_block) {
  return call<decltype(QDLXfrm_initialize)>(QDLF_QDLXfrm_initialize, parameter_block);
}

// Does not check for an earlier QDLXfrm_initialize; the order is up to the caller.
int QDLXfrm_display_create_schema_form(void) {
  return call<decltype(QDLXfrm_display_create_schema_form)>(QDLF_QDLXfrm_display_create_schema_form);
}
