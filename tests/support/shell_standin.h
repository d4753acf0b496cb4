// Recording stand-in for the start-up module's notices, error forms, message
// boxes and program ends, for unit tests of modules below the forms.
#pragma once

#include <string>
#include <vector>

struct SHELLSTANDIN_event {
  std::string kind;  // "notice", "notice_commands", "errform", "errform_fatal", "msgbox", "stub", "errmsg"
  std::string text;
  int number = 0;  // gadget for notices, kind for message boxes, code for ERRMSG
};

// Everything recorded since the last clear.
std::vector<SHELLSTANDIN_event>& SHELLSTANDIN_events();
void SHELLSTANDIN_clear();
// The text of the last event of a kind, "" when none.
std::string SHELLSTANDIN_last(const std::string& kind);
