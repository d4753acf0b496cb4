// What the pieces of the dump load share.
#pragma once

#include <string>

// Hands the text to the installed progress routine, if any.
void DUMP_report_progress(const char* text);
// A message of the catalogue with texts for its arguments ("" when the
// number is not there).
std::string DUMP_message(int number, const char* a = nullptr, const char* b = nullptr,
                         const char* c = nullptr, const char* d = nullptr);
