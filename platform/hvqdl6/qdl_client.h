// What the client core offers the rest of the library.
#pragma once

namespace qdl {

// Sets the status and error text of a name the client keeps only for the
// binding; returns QDL_E_NOT_SUPPORTED.
int QDLCLI_not_supported(const char* name);

}  // namespace qdl
