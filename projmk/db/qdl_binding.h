// Run-time binding of the database interface client (libhvqdl6.so) and of its
// forms library (libhvqdlfm6.so).
//
// projmk never links either library.  The first call of any wrapper finds the
// installed product through the registry file, loads the library and binds
// every name of its table; a failed attempt is final for the run.  The wrappers
// themselves carry the libraries' own names (the client's are declared in
// platform/hvqdl6/hvqdl6.h, the forms library's in qdl_forms.h), so the rest of
// the program calls them as if it were linked against the libraries.
#pragma once

#include <cstdint>

// The status values of the binding layer (QDL_E_DYNAMIC_LOADING_FAILED,
// QDL_E_REG_PRODUCT_MISSING, QDL_E_PRODUCT_NOT_FOUND) and the client's
// prototypes come from the client's own header.
#include "platform/hvqdl6/hvqdl6.h"

// The compatible-version rule of the product search.
constexpr int QDL_MODE_COMPATIBLE = 5;

// Room for a product folder, terminator included.
constexpr int QDL_DIR_SIZE = 256;

// Root of the registry keys the product search reads.
constexpr const char* QDL_HKEY_LOCAL_MACHINE = "HKEY_LOCAL_MACHINE";

// Failure boxes: 1 product search failed, 2 library would not load, 3 a name is missing.
enum { QDL_BOX_NO_PRODUCT = 1, QDL_BOX_NO_LIBRARY = 2, QDL_BOX_NO_FUNCTION = 3 };

// 0 when every name of the client table is bound (now or earlier), else
// QDL_E_DYNAMIC_LOADING_FAILED.
int32_t QDLdld_is_dload_done();
// The same for the forms library.
int32_t IsQDLDynamicLoadDone();

// Finds the folder of the installed product `prodname` that fits the version
// (mode QDL_MODE_COMPATIBLE); writes it to `qdldir` (QDL_DIR_SIZE bytes) and sets
// `development` to 1 when it came from the developer override, else 0.
int32_t QDLdld_get_qdldir(const char* prodname, int vers_maj, int vers_min, int vers_rel, int mode,
                          char* qdldir, int* development);
// The forms loader's copy (it traces into the forms loader's trace).
int32_t QDLdldFRM_get_qdldir(const char* prodname, int vers_maj, int vers_min, int vers_rel, int mode,
                             char* qdldir, int* development);

// Platform code: 1, 2, -1, or -2 for the NT family, which is what this system reports.
int QDLget_platform();

// Reads one value of a registry key: 0 when it was read into `buffer` (a string
// with its terminator, a dword as 4 bytes), else 1010 (key or value missing,
// value too long for `size`).  `type` receives SYSREG_STRING or SYSREG_DWORD.
int32_t GetRegKeyValueEx(const char* root_key, const char* key, const char* value_name, uint32_t* type,
                         void* buffer, uint32_t size);

// Shows failure box `error_code` (QDL_BOX_...) with `text` completing it.
void QDLdld_error_msg_box(int error_code, const char* text);
void QDLdldFRM_error_msg_box(int error_code, const char* text);

// The status the client wrappers set when they cannot reach the library
// (0 until then), and the forms wrappers' own copy.
int32_t QDLdld_last_status();
int32_t QDLdldFRM_last_status();
