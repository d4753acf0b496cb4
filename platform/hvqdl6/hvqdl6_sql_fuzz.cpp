// Any statement text: the translation parses or refuses it, and renders what
// it parsed, without reading past its input.
#include "platform/hvqdl6/qdl_sql.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qdl::QDLSQL_statement st;
  std::string err, out;
  if (qdl::QDLSQL_parse(text, st, err) == 0) {
    qdl::QDLSQL_render(st, qdl::QDL_dialect::sqlite, "tl_f", out, err);
    qdl::QDLSQL_render(st, qdl::QDL_dialect::postgresql, "", out, err);
    for (std::size_t i = 0; i < st.items.size(); ++i) {
      qdl::QDL_column c;
      qdl::QDLSQL_item_type(st, i, [](int, const std::string&, qdl::QDL_column&) { return false; }, c);
    }
  }
  return 0;
}
