// The field reader before its rewrite for speed (test only): the operations
// of projmk/util/lex.h over buffers, in namespace reference_lex, with a state
// of their own.  The constants are lex.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "projmk/util/lex.h"

namespace reference_lex {

void LEX_push_source(const char* buffer);
void LEX_push_source(const char* buffer, size_t length);
void LEX_pop_source();
void LEX_reset_settings();
void LEX_set_character(int setting, char character);
void LEX_set_option(int option, int on);
int LEX_match_word(const char* keyword);
int LEX_match_text(const char* literal);
int LEX_read_word(char* text, size_t size);
int LEX_read_integer(int32_t* value);
int LEX_read_real(double* value);
int LEX_read_string(char* text, size_t size);
int LEX_read_name(char* text, size_t size);
int LEX_read_string_copy(int kind, int* length, char** text);
int LEX_read_delimited(char* text, size_t size);
int LEX_at_end_of_line();
int LEX_at_end_of_file();
int LEX_next_line();
void LEX_get_line(char* text, size_t size);
void LEX_get_marker(char* text, size_t size);
void LEX_set_open_string_listener(LEX_open_string_listener listener);
int LEX_token_kind();
const char* LEX_token_text();
const char* LEX_line_start();
int LEX_next_kind();

}  // namespace reference_lex
