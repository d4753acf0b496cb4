// The two text helpers of the builders, kept apart from them: the dictionary
// queries quote their literals without needing the reference data.
#include <cstring>

#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"

char* SQLBLD_keep(const std::string& text) {
  char* kept = static_cast<char*>(SQLDA_allocate_current(text.size() + 1));
  std::memcpy(kept, text.c_str(), text.size() + 1);
  return kept;
}

std::string SQLBLD_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}
