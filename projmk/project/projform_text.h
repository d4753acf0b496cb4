// Message texts of the project form and the create-schema step, fetched from
// the catalogue by number.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hvmsg2/hvmsg2.h"

// The text of message `number` with the arguments inserted; "" when the
// catalogue has no such message.
template <typename... A>
std::string PROJTEXT_message(int32_t number, const char* argtypes, A... args) {
  char text[512] = {};
  HVMSG_get_text(text, sizeof text, number, argtypes, args...);
  return text;
}
