// Message catalogue: texts fetched by number from message files.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens and reads a message file (mode 1).  Returns 1 on success.  Several files
// may be open; a number is looked up in all of them.
int HVMSG_open_file(const char* path, int mode);

// Puts message `number` into `buffer` (`size` bytes, NUL-terminated), with the
// arguments that follow inserted.  `argtypes` lists one conversion per argument,
// e.g. "%s%d", or is null for a message without arguments.  Arguments are read
// by those types only; a text whose own conversions do not match them is put
// into the buffer unformatted.  Returns 1 when the message was found, else 0
// (the buffer is then left as it was).
int HVMSG_get_text(char* buffer, size_t size, int32_t number, const char* argtypes, ...);

// The text under which a path is shown inside a message.
void HVMSG_prepare_path(const char* path, char* buffer, size_t size);

// Forgets every open file (tests).
void HVMSG_close_all();
