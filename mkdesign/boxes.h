// Message boxes of the design-file dialog and the wait cursor.
//
// Every box is application-modal and has no owner window, like the boxes of
// the original dialog.  A box opened while the wait cursor is up shows the
// normal cursor over itself and gives the wait cursor back when it closes.
#pragma once

#include <string>

enum MKBOX_icon { MKBOX_NONE = 0, MKBOX_ERROR = 1, MKBOX_INFORMATION = 3 };
enum MKBOX_buttons { MKBOX_OK = 0, MKBOX_YES_NO = 1 };
enum MKBOX_answer { MKBOX_ANSWER_OK = 1, MKBOX_ANSWER_YES = 6, MKBOX_ANSWER_NO = 7 };

// A box with texts of the string table.
MKBOX_answer MKBOX_show(int text_number, int caption_number, MKBOX_icon icon,
                        MKBOX_buttons buttons = MKBOX_OK);
// A box with a text of its own (the system's text for an error).
MKBOX_answer MKBOX_show_text(const std::string& text, int caption_number, MKBOX_icon icon);

// The system's text for an errno value.
std::string MKBOX_error_text(int error);

// Shows the wait cursor for the life of the object and restores the cursor
// that was up before.
class MKBOX_wait_cursor {
 public:
  MKBOX_wait_cursor();
  ~MKBOX_wait_cursor();
  MKBOX_wait_cursor(const MKBOX_wait_cursor&) = delete;
  MKBOX_wait_cursor& operator=(const MKBOX_wait_cursor&) = delete;
};
