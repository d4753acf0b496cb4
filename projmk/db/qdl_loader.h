// The load-and-bind machinery shared by the client and the forms loader.
//
// Each loader is one QDLDLD_library: a fixed description (its name table, the
// file and folder names of its library, the words its trace lines begin with)
// and its run-time state (load flags, bound addresses, trace file).  The client
// and the forms library each have one instance; the two never share state.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct QDLDLD_description {
  const char* const* names;      // entry 0 unused; entries 1..count are the bound names
  int count;                     // number of bound names
  const char* loader_name;       // "QDLdld_is_dload_done": starts every load trace line
  const char* search_name;       // "QDLdld_get_qdldir": named in its traces and the failed-search line
  const char* box_name;          // "QDLdld_error_msg_box": names the box in the trace
  const char* development_dir;   // "qdlapp": extra folder of the developer layout
  const char* file_name;         // "libhvqdl6.so"
  const char* load_failed_text;  // text of box 2 before the path
};

struct QDLDLD_library {
  explicit QDLDLD_library(const QDLDLD_description& d) : desc(d), address(d.count + 1, nullptr) {}

  const QDLDLD_description& desc;
  bool loaded = false;
  bool failed = false;
  int32_t last_status = 0;
  void* handle = nullptr;
  std::vector<void*> address;  // address[i] belongs to desc.names[i]
  std::string trace_name;      // empty until the first load attempt
  FILE* trace = nullptr;
  bool verbose = false;
};

// The load state machine: 0 when every name is bound, else QDL_E_DYNAMIC_LOADING_FAILED.
int32_t QDLDLD_load(QDLDLD_library& lib);

// The product search, tracing into `lib`'s trace.
int32_t QDLDLD_get_qdldir(QDLDLD_library& lib, const char* prodname, int vers_maj, int vers_min, int vers_rel,
                          int mode, char* qdldir, int* development);

// GetRegKeyValueEx, tracing into `lib`'s trace.
int32_t QDLDLD_get_reg_value(QDLDLD_library& lib, const char* root_key, const char* key,
                             const char* value_name, uint32_t* type, void* buffer, uint32_t size);

// QDLget_platform, tracing into `lib`'s trace.
int QDLDLD_get_platform(QDLDLD_library& lib);

// Failure box `code` with its text, traced under desc.box_name.
void QDLDLD_error_msg_box(QDLDLD_library& lib, int code, const char* text);

// Switches the trace on when the switch file says so (first load attempt only).
void QDLDLD_switch_trace(QDLDLD_library& lib);
// One formatted line into the trace when it is on.
void QDLDLD_trace(QDLDLD_library& lib, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text a failed library gives instead of the client's error message: the
// message framed by a border of '*', broken between words at 71 columns.
const char* QDLDLD_framed_failure_text();
// The same framing for any message (the static text above is built with it).
std::string QDLDLD_frame_text(const std::string& message);

// The two loaders of the program, and what each loads.
QDLDLD_library& QDLDLD_client();
QDLDLD_library& QDLDLD_forms();
const QDLDLD_description& QDLDLD_client_description();
const QDLDLD_description& QDLDLD_forms_description();
