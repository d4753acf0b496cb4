// The client loader and the wrappers of the 120 names of libhvqdl6.so.
#include "platform/hvqdl6/hvqdl6.h"
#include "projmk/db/qdl_binding.h"
#include "projmk/db/qdl_call.h"
#include "projmk/db/qdl_loader.h"

namespace {

// Numbers the names from 1 in the order of the .def file, QDLC_none taking 0. client_names is
// built from the same file, so one enumerator indexes both that array and the loader's address
// table. Both macros are defined so that called and uncalled names alike take a number.
enum client_entry {
  QDLC_none,
#define QDL_NAME(n) QDLC_##n,
#define QDL_NAME_CALLED(n) QDLC_##n,
#include "projmk/db/qdl_client_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED
  QDLC_end
};

const char* const client_names[] = {
    nullptr,
#define QDL_NAME(n) #n,
#define QDL_NAME_CALLED(n) #n,
#include "projmk/db/qdl_client_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED
};
// Entry 0 plus 120 names puts QDLC_end at 121; a line added to or dropped from the .def file stops
// the build here.
static_assert(QDLC_end == 121, "the client table has entries 1 to 120");

const QDLDLD_description client_description = {
    client_names,           QDLC_end - 1, "QDLdld_is_dload_done", "QDLdld_get_qdldir",
    "QDLdld_error_msg_box", "qdlapp",     "libhvqdl6.so",         "Unable to load QDL DLL\n",
};

// F is given explicitly and the argument types are deduced. The bound address is cast to F without
// a check, so `index` must be the entry of the very function whose type is passed.
template <typename F, typename... A>
int call(int index, A... args) {
  return QDLDLD_call<F>(QDLDLD_client(), QDLdld_is_dload_done, index, args...);
}

}  // namespace

const QDLDLD_description& QDLDLD_client_description() { return client_description; }

// Built on first use and shared by the wrappers and the QDLdld_ routines, so a load that fails in
// one wrapper makes the others fail too.
QDLDLD_library& QDLDLD_client() {
  static QDLDLD_library lib(client_description);
  return lib;
}

// Does not touch last_status; only QDLDLD_call sets it. After a failed direct call,
// QDLdld_last_status still answers 0 until a wrapper is tried.
int32_t QDLdld_is_dload_done() { return QDLDLD_load(QDLDLD_client()); }

int32_t QDLdld_get_qdldir(const char* prodname, int vers_maj, int vers_min, int vers_rel, int mode,
                          char* qdldir, int* development) {
  return QDLDLD_get_qdldir(QDLDLD_client(), prodname, vers_maj, vers_min, vers_rel, mode, qdldir,
                           development);
}

int QDLget_platform() { return QDLDLD_get_platform(QDLDLD_client()); }

int32_t GetRegKeyValueEx(const char* root_key, const char* key, const char* value_name, uint32_t* type,
                         void* buffer, uint32_t size) {
  return QDLDLD_get_reg_value(QDLDLD_client(), root_key, key, value_name, type, buffer, size);
}

void QDLdld_error_msg_box(int error_code, const char* text) {
  QDLDLD_error_msg_box(QDLDLD_client(), error_code, text);
}

int32_t QDLdld_last_status() { return QDLDLD_client().last_status; }

// The names the program never calls.
#define QDL_NAME(n) \
  int n(void) { return call<decltype(n)>(QDLC_##n); }
// Left empty so that the called names are skipped here; they take arguments or need extra steps
// and are written out below.
#define QDL_NAME_CALLED(n)
#include "projmk/db/qdl_client_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED

// The statement number goes by address because the library may change it: the test expects -1
// after a clear. If the library cannot be reached, it keeps its old value.
int QDLXint_clear(short* stmt_id, void* reserved, char mode) {
  return call<decltype(QDLXint_clear)>(QDLC_QDLXint_clear, stmt_id, reserved, mode);
}

int QDLXint_describe(short stmt_id, QDLsqlda* desc, int output) {
  return call<decltype(QDLXint_describe)>(QDLC_QDLXint_describe, stmt_id, desc, output);
}

int QDLXint_execute(short* stmt_id, void* reserved, QDLsqlda* in, char mode, int p5, int p6) {
  return call<decltype(QDLXint_execute)>(QDLC_QDLXint_execute, stmt_id, reserved, in, mode, p5, p6);
}

int QDLXint_execute_immediate(short* stmt_id, void* reserved, const char* text, void* reserved2, int mode,
                              int p6, int p7) {
  return call<decltype(QDLXint_execute_immediate)>(QDLC_QDLXint_execute_immediate, stmt_id, reserved, text,
                                                   reserved2, mode, p6, p7);
}

int QDLXint_fetch(short stmt_id, void* reserved, QDLsqlda* out, int p4, char mode) {
  return call<decltype(QDLXint_fetch)>(QDLC_QDLXint_fetch, stmt_id, reserved, out, p4, mode);
}

// Callers can ask twice, as the test does: first with null `names` to get the count, then with
// count * QDL_SCHEMA_SLOT bytes. A failed load leaves `count` unwritten.
int QDLXget_schema_names(char* names, int* count) {
  return call<decltype(QDLXget_schema_names)>(QDLC_QDLXget_schema_names, names, count);
}

int QDLXint_prepare(short* stmt_id, const char* text, int mode, int flags) {
  return call<decltype(QDLXint_prepare)>(QDLC_QDLXint_prepare, stmt_id, text, mode, flags);
}

// Without the library the message is the framed failure text, so the SQL layer
// shows it like any other database error.
int QDLXint_report_error(void* reserved, char** text) {
  int status = call<decltype(QDLXint_report_error)>(QDLC_QDLXint_report_error, reserved, text);
  // The flag tells the loader's own failure from the same status answered by a loaded library,
  // whose text must stay. The substitute is static storage, so the caller must neither change nor
  // free it.
  if (status == QDL_E_DYNAMIC_LOADING_FAILED && QDLDLD_client().failed)
    *text = const_cast<char*>(QDLDLD_framed_failure_text());
  return status;
}

int QDLXint_set_sqlcode(int code) {
  return call<decltype(QDLXint_set_sqlcode)>(QDLC_QDLXint_set_sqlcode, code);
}

int QDLXget_sqlcode(void) { return call<decltype(QDLXget_sqlcode)>(QDLC_QDLXget_sqlcode); }

// At the end of the run; it loads the client first when nothing else did.
int QDLXterminate(void) { return call<decltype(QDLXterminate)>(QDLC_QDLXterminate); }
