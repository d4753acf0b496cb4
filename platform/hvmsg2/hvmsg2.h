// Message catalogue: texts fetched by number from message files.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens and reads a message file (mode 1).  Returns 1 on success.  A file with
// a bad line, or without any message, is refused whole (0; the reason goes to
// standard error).  Several
// files may be open; a number is taken from the first opened file holding it.
int HVMSG_open_file(const char* path, int mode);

// Puts message `number` into `buffer` (`size` bytes, NUL-terminated), with the
// arguments that follow inserted.  `argtypes` lists one conversion per argument,
// e.g. "%s%d", or is null for a message without arguments.  Arguments are read
// by those types only; a text whose own conversions do not match them is put
// into the buffer unformatted.  Returns 1 when the message was found, else 0
// (the buffer is then left as it was).
int HVMSG_get_text(char* buffer, size_t size, int32_t number, const char* argtypes, ...);

// The text under which a path is shown inside a message: the path as the file
// system sees it (SYSPATH_native), control characters as '?', cut to `size`.
void HVMSG_prepare_path(const char* path, char* buffer, size_t size);

// Forgets every open file (tests).
void HVMSG_close_all();
