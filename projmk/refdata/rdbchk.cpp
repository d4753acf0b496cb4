/*
 * Collects the faults and warnings the reference-data readers meet, counts them and hands them to
 * a listener with their place in the file. An RDBCHK_source loads a file, makes it the field
 * reader's input and pushes a matching frame. The helpers that build a message end in
 * RDBCHK_record_fault, which takes the position from the innermost frame and the reader's current
 * line. Counters, listeners and frames share one static state. The reader's sources and the frames
 * are parallel stacks, so sources must be closed in the reverse order of opening.
 */
#include "projmk/refdata/rdbchk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/sys.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/util/calloc.h"
#include "projmk/util/lex.h"

namespace {

// The pointers lead into a buffer owned by an RDBCHK_source, so a frame is valid only until that
// source is closed.
struct source_frame {
  std::string path;
  const char* buffer;
  const char* end;  // the first byte 255 (the reader never scans past it); found on the first fault
  // Line breaks counted so far, from the buffer's start up to `counted_to`;
  // readers move forward, so each fault counts only the lines since the last.
  const char* counted_to;
  int line_number;
};

struct fault_state {
  int class_counts[RDBCHK_CLASSES] = {};
  int run_count = 0;
  int files_read = 0;
  int warnings = 0;
  RDBCHK_listener listener = nullptr;
  RDBCHK_listener warning_listener = nullptr;
  std::vector<source_frame> sources;
};

// Built on first use, so a call during static initialisation finds it ready.
fault_state& state() {
  static fault_state s;
  return s;
}

}  // namespace

int RDBCHK_record_fault(int fault_class, int detail_code, const char* message, int detail_number,
                        const char* detail_text) {
  fault_state& s = state();
  if (s.run_count == 0) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  // A class outside 0 to 29 still counts in the run's total.
  if (fault_class >= 0 && fault_class < RDBCHK_CLASSES) s.class_counts[fault_class]++;
  s.run_count++;
  // Without a listener the position is not worked out, which spares the scan of the file.
  if (s.listener) {
    RDBCHK_fault_record fault;
    fault.fault_class = fault_class;
    fault.detail_code = detail_code;
    fault.message = message ? message : "";
    fault.detail_number = detail_number;
    fault.detail_text = detail_text ? detail_text : "";
    RDBCHK_current_position(fault);
    s.listener(fault);
  }
  return 2;
}

int RDBCHK_class_limit_reached(int fault_class) {
  return RDBCHK_class_count(fault_class) > RDBCHK_CLASS_LIMIT ? 1 : 0;
}

int RDBCHK_class_count(int fault_class) {
  if (fault_class < 0 || fault_class >= RDBCHK_CLASSES) return 0;
  return state().class_counts[fault_class];
}

int RDBCHK_fault_count() { return state().run_count; }

int RDBCHK_files_read() { return state().files_read; }

// Listeners and open sources stay as they are; the next fault writes the line break again.
void RDBCHK_reset_counts() {
  fault_state& s = state();
  for (int& count : s.class_counts) count = 0;
  s.run_count = 0;
  s.files_read = 0;
  s.warnings = 0;
}

void RDBCHK_set_listener(RDBCHK_listener listener) { state().listener = listener; }

namespace {

void report_open_string() {
  fault_state& s = state();
  s.warnings++;
  RDBCHK_fault_record warning;
  warning.fault_class = RDBCHK_WARNING;
  warning.message =
      "a string opened here is not closed on its line: it runs on over the line break, and the record takes "
      "what follows up to the next line break with it";
  RDBCHK_current_position(warning);
  if (s.warning_listener) s.warning_listener(warning);
}

}  // namespace

void RDBCHK_set_warning_listener(RDBCHK_listener listener) {
  state().warning_listener = listener;
  // The reader is unhooked along with the listener, so warnings are counted only while one is set.
  LEX_set_open_string_listener(listener ? report_open_string : nullptr);
}

int RDBCHK_warning_count() { return state().warnings; }

RDBCHK_source::~RDBCHK_source() { close(); }

int RDBCHK_source::open_item(const char* keyword, int fault_class, bool report) {
  std::string path;
  if (!RDBFILE_get_item_path(RDBFILE_DATABASE, keyword, path)) {
    if (report) {
      std::string message = std::string("the item ") + keyword + " has no path (no reference-data root)";
      RDBCHK_fault(fault_class, message.c_str());
    }
    return 0;
  }
  return open_file(path, fault_class, report);
}

int RDBCHK_source::open_file(const std::string& path, int fault_class, bool report) {
  char* buffer = nullptr;
  if (!REFFILE_load(path.c_str(), &buffer)) {
    if (report) {
      std::string message = "cannot read the file " + SYSPATH_native(path);
      RDBCHK_record_fault(fault_class, 0, message.c_str(), 0, path.c_str());
    }
    return 0;
  }
  // Only a successful load gets here, so a failed one leaves the object's earlier source active.
  adopt(path, buffer);
  return 1;
}

void RDBCHK_source::adopt(const std::string& path, char* buffer) {
  // A source already held has to go first, since its buffer pointer is about to be overwritten.
  close();
  path_ = path;
  buffer_ = buffer;
  LEX_push_source(buffer_);
  LEX_reset_settings();
  pushed_ = true;
  // The end stays null until a fault needs it; line counting starts at 1.
  state().sources.push_back({path_, buffer_, nullptr, buffer_, 1});
  state().files_read++;
}

void RDBCHK_source::close() {
  if (pushed_) {
    // Reader and frame still point into the buffer, so both are popped before it is freed.
    LEX_pop_source();
    state().sources.pop_back();
    pushed_ = false;
  }
  if (buffer_) CALLOC_free(buffer_);
  buffer_ = nullptr;
}

void RDBCHK_current_position(RDBCHK_fault_record& fault) {
  fault_state& s = state();
  if (s.sources.empty()) return;
  source_frame& frame = s.sources.back();
  fault.path = frame.path;
  // The line number counts the line breaks in front of the reader's current line.
  const char* line_start = LEX_line_start();
  if (!frame.end) {
    frame.end = frame.buffer;
    while (static_cast<unsigned char>(*frame.end) != LEX_EOF_BYTE) ++frame.end;
  }
  // A source the reader pushed without a frame of its own has no place here.
  if (!line_start || line_start < frame.buffer || line_start > frame.end) return;
  // When the reader has gone back, the running count is too high and starts over from the buffer's
  // start.
  if (line_start < frame.counted_to) {
    frame.counted_to = frame.buffer;
    frame.line_number = 1;
  }
  for (const char* p = frame.counted_to; p < line_start; ++p)
    if (*p == '\n') frame.line_number++;
  frame.counted_to = line_start;
  fault.line_number = frame.line_number;
  char text[LEX_TEXT_SIZE];
  LEX_get_line(text, sizeof text);
  fault.line = text;
  char marker[LEX_TEXT_SIZE];
  LEX_get_marker(marker, sizeof marker);
  fault.marker = marker;
}

std::string RDBCHK_describe_token() {
  // Asking for the kind comes first: it scans the next token when the last one was accepted, and
  // the text read below belongs to that token.
  const int kind = LEX_next_kind();
  const std::string text = LEX_token_text();
  switch (kind) {
    case LEX_NAME:
      return "the word " + text;
    case LEX_STRING:
      return "the string '" + text + "'";
    case LEX_INTEGER:
      return "the integer " + text;
    case LEX_REAL:
      return "the real " + text;
    case LEX_END_OF_FILE:
      return "the end of the file";
    case LEX_END_OF_LINE:
      return "the end of the line";
    case LEX_PUNCTUATION:
      return "\"" + text + "\"";
    case LEX_OTHER:
      return text.size() > 1 || text.empty() ? "an unterminated string" : "the character \"" + text + "\"";
    default: {
      char code[16];
      // Without the cast, a byte above 127 would print as a negative number where char is signed.
      std::snprintf(code, sizeof code, "%d", text.empty() ? 0 : static_cast<unsigned char>(text[0]));
      return std::string("the control character ") + code;
    }
  }
}

int RDBCHK_expected(int fault_class, const char* what) {
  std::string message = std::string("expected ") + what + ", found " + RDBCHK_describe_token();
  RDBCHK_record_fault(fault_class, 0, message.c_str(), 0, nullptr);
  // Not the 2 of RDBCHK_record_fault, which the record loop would take for a skipped line and read
  // on.
  return 0;
}

void RDBCHK_copy_name(char* target, const char* text, size_t limit) {
  size_t length = strnlen(text, limit);
  std::memcpy(target, text, length);
  // At least one byte is zeroed, so a cut text is terminated too; "abc" with limit 30 gets 30 + 1
  // - 3 = 28 zero bytes.
  std::memset(target + length, 0, limit + 1 - length);
}

int RDBCHK_fault(int fault_class, const char* message) {
  RDBCHK_record_fault(fault_class, 0, message, 0, nullptr);
  return 0;
}

int RDBCHK_int16_fault(int fault_class, const char* what, int64_t number) {
  std::string message = std::string(what) + " " + std::to_string(number) + " is outside -32768 to 32767";
  return RDBCHK_fault(fault_class, message.c_str());
}

int RDBCHK_check_int32(int fault_class, const char* what) {
  // strtoll saturates far beyond 32 bits, so a saturated result is refused too.
  const char* text = LEX_token_text();
  // The wider type keeps 2147483648 as it is, so the test below sees that it lies one above the
  // bound.
  const long long number = std::strtoll(text, nullptr, 10);
  if (number >= INT32_MIN && number <= INT32_MAX) return 1;
  std::string message = std::string(what) + " " + text + " is outside -2147483648 to 2147483647";
  return RDBCHK_fault(fault_class, message.c_str());
}
