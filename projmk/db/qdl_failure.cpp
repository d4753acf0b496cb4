// What the user sees when a library cannot be reached: one of three boxes at
// the failed load, then the framed text as the database error of every call.
#include <string>

#include "platform/sys/sys.h"
#include "projmk/db/qdl_binding.h"
#include "projmk/db/qdl_loader.h"

namespace {

constexpr size_t frame_width = 71;  // columns between "*   " and "   *"

// Pads to the full width: a text of 46 characters gets 25 blanks. `text` must not be longer than
// frame_width, because the unsigned subtraction would wrap round.
std::string framed_line(const std::string& text) {
  return "*   " + text + std::string(frame_width - text.size(), ' ') + "   *\n";
}

}  // namespace

// Fills lines greedily: words collect in `line`, which is framed and emptied when the next word
// does not fit. Runs of blanks, tabs and newlines only separate words, so the message's own line
// breaks are lost.
std::string QDLDLD_frame_text(const std::string& message) {
  const std::string border = std::string(4, '*') + std::string(frame_width, '*') + std::string(4, '*') + "\n";
  std::string framed = border, line;
  size_t at = 0;
  while (at < message.size()) {
    size_t start = message.find_first_not_of(" \t\n", at);
    // Only white space is left, so there is no further word.
    if (start == std::string::npos) break;
    size_t end = message.find_first_of(" \t\n", start);
    if (end == std::string::npos) end = message.size();
    std::string word = message.substr(start, end - start);
    at = end;
    // A word wider than the frame is cut where the frame ends.
    while (!word.empty()) {
      size_t room = line.empty() ? frame_width : frame_width - line.size() - 1;
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + word;
        word.clear();
      } else if (line.empty()) {
        framed += framed_line(word.substr(0, frame_width));
        // The rest of the word goes round again: 80 characters give one full line and leave 9 to
        // start the next.
        word.erase(0, frame_width);
      } else {
        // The word is not used up here; the loop tries it again on the empty line.
        framed += framed_line(line);
        line.clear();
      }
    }
  }
  // Writes out the last line still being collected. An empty or blank message gets one blank line
  // between the borders.
  if (!line.empty() || framed == border) framed += framed_line(line);
  return framed + border;
}

// Built on the first call and kept, so the pointer stays valid after the return.
const char* QDLDLD_framed_failure_text() {
  static const std::string text = QDLDLD_frame_text("Dynamic Loading of QDL objects/DLL has failed.");
  return text.c_str();
}

void QDLDLD_error_msg_box(QDLDLD_library& lib, int code, const char* text) {
  const char* name = lib.desc.box_name;
  QDLDLD_trace(lib, "%s(error_code:%d string:%s\n", name, code, text ? text : "NULL");
  std::string detail = text ? text : "NULL";
  std::string message;
  switch (code) {
    case QDL_BOX_NO_PRODUCT:
      message = std::string("Registry Information for QDL") + " " + detail + " " + "is missing.";
      break;
    case QDL_BOX_NO_LIBRARY:
      // load_failed_text ends in a newline, so the path appears on the box's second line, after
      // one blank.
      message = std::string(lib.desc.load_failed_text) + " " + detail;
      break;
    case QDL_BOX_NO_FUNCTION:
      message = std::string("Unable to find function") + " " + detail + " " + "in QDL DLL.";
      break;
  }
  // A code outside the three leaves the message empty: no box is shown, but both trace lines are
  // written.
  if (!message.empty()) SYSBOX_show("QDL Error", message, SYSBOX_ERROR);
  QDLDLD_trace(lib, "%s: complete.\n", name);
}
