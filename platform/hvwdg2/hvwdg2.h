// The forms library.
//
// A form is a Qt Designer file NAME.ui found on the forms search path.  A
// gadget is a widget of that file carrying the dynamic property "gadget" with
// its number.  Every user action on a gadget is reported to the form's
// notification routine as (form label, gadget label, value, form).
//
// Gadget kinds and the widgets that make them:
//   text    QLabel (and any other widget that only shows a text)
//   button  QPushButton / QToolButton: a press notifies with value 1
//   toggle  QCheckBox / QRadioButton / checkable button: state 0 or 1, the
//           on-text and off-text follow the state
//   field   QLineEdit (one row), QComboBox (row 0 plus a list), QPlainTextEdit
//           or QTextEdit (one row per line), QListWidget (a list only),
//           QTableWidget (rows and columns); editing ends (Return, leaving the
//           field, picking a list row) notify with value 0, or the list row
//           picked
//
// All routines return FI_SUCCESS (0) or one of the FI_ error codes below, and
// are called from the main thread only: before the event loop or inside
// notification routines.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct FIform_rec;
typedef struct FIform_rec* Form;

// (form label, gadget label, value as a double, form)
typedef void (*FI_notify_routine)(int form_label, int gadget_label, double value, Form form);

enum {
  FI_SUCCESS = 0,
  FI_NOT_INITIALIZED = 1,   // FI_enter has not run
  FI_NO_SUCH_FORM = 2,      // no NAME.ui on the forms search path
  FI_FORM_FILE_BAD = 3,     // the file is not a loadable form
  FI_NO_SUCH_GADGET = 4,    // the form has no gadget with that number
  FI_BAD_GADGET_KIND = 5,   // the gadget cannot do that (e.g. a list on a label)
  FI_INVALID_ROW = 6,       // row or column out of range
  FI_INVALID_FORM = 7,      // null or deleted form
  FI_NO_DISPLAY = 8,        // the window system could not be opened
  FI_SCRIPT_FAILED = 9      // a scripted run stopped before its forms were done
};

// Gadget kinds reported by FIg_get_type.
enum { FI_TEXT = 1, FI_BUTTON = 2, FI_TOGGLE = 3, FI_FIELD = 4 };

// Field modes for FIfld_set_mode: FI_REVIEW locks the field against editing,
// FI_INSERT unlocks it.
enum { FI_REVIEW = 0, FI_INSERT = 1 };

// ---------------------------------------------------------------------------
// The library
// ---------------------------------------------------------------------------

// Initialises the library for the process, once, before any form: the Qt
// application (offscreen when there is no display), the GUI message boxes,
// the wait cursor and the event dispatch of child-process waits.  Later calls
// do nothing and succeed.
int FI_enter(void);
// Search paths: ";"-separated folder lists (a folder may be written with '\').
int FI_set_form_path(const char* path_list);
int FI_set_symbol_path(const char* path_list);
// Runs the event loop until no form is shown any more; then FI_SUCCESS.  A
// scripted run (TLX_FORMS_SCRIPT) that cannot go on (script used up with forms
// left and no display, a wait that timed out, a failed check, a bad line)
// returns FI_SCRIPT_FAILED after its message; the caller ends the run with a
// non-zero status.
int FI_process_forms(void);

// ---------------------------------------------------------------------------
// Forms
// ---------------------------------------------------------------------------

// Loads form NAME from the forms search path; notify may be null.
int FIf_new(int label, const char* form_name, FI_notify_routine notify, Form* form);
int FIf_display(Form form);
int FIf_erase(Form form);  // hide, keep
// Deletes the form; safe inside the form's own notification routine.
int FIf_delete(Form form);
int FIf_is_displayed(Form form, int* displayed);
// The form's window (its QWidget*); brings it in front of the other windows.
int FIf_get_window(Form form, void** window);
int FIf_raise(Form form);
// Width and height of the form in pixels.
int FIf_get_size(Form form, int* width, int* height);
int FIf_get_label(Form form, int* label);
int FIf_set_user_pointer(Form form, void* user_pointer);
int FIf_get_user_pointer(Form form, void** user_pointer);

// ---------------------------------------------------------------------------
// Gadgets
// ---------------------------------------------------------------------------

int FIg_get_type(Form form, int gadget, int* type);
// The gadget's text: a label's or button's text, row 0 of a field.
int FIg_set_text(Form form, int gadget, const char* text);
// Copies at most size-1 bytes and a terminating zero.
int FIg_get_text(Form form, int gadget, int size, char* text);
// Clears a gadget: a field loses its text and its list rows, a button or
// toggle goes off.
int FIg_reset(Form form, int gadget);
int FIg_display(Form form, int gadget);  // show
int FIg_erase(Form form, int gadget);    // hide
int FIg_redisplay(Form form, int gadget);
int FIg_enable(Form form, int gadget);
int FIg_disable(Form form, int gadget);
// States: 0 off, 1 on (any non-zero value is on).
int FIg_set_state(Form form, int gadget, int state);
int FIg_set_state_on(Form form, int gadget);
int FIg_set_state_off(Form form, int gadget);
int FIg_get_state(Form form, int gadget, int* state);
// A toggle's texts for its two states.
int FIg_set_on_text(Form form, int gadget, const char* text);
int FIg_set_off_text(Form form, int gadget, const char* text);
// Delivers the gadget's notification (with its current value) as if the user
// had used it.
int FIg_call_notification_routine(Form form, int gadget);

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

// Row `row`, column `col` of a field; sel 1 selects the text.  Setting the
// row after the last one adds it.
int FIfld_set_text(Form form, int gadget, int row, int col, const char* text, int sel);
// Copies at most num_chars-1 bytes of the row and a terminating zero; sel_flag
// and r_pos may be null (r_pos: the cursor position in the row).
int FIfld_get_text(Form form, int gadget, int row, int col, int num_chars, char* text, int* sel_flag,
                   int* r_pos);
// Ends an edit in progress so that a following read sees what the user typed.
int FIfld_finish_edit(Form form, int gadget);
int FIfld_set_num_rows(Form form, int gadget, int rows);
int FIfld_get_num_rows(Form form, int gadget, int* rows);
// The list of a field (the rows offered for picking).
int FIfld_set_list_text(Form form, int gadget, int row, int col, const char* text, int sel);
int FIfld_get_list_text(Form form, int gadget, int row, int col, int num_chars, char* text, int* sel_flag);
int FIfld_set_list_num_rows(Form form, int gadget, int col, int rows);
int FIfld_get_list_num_rows(Form form, int gadget, int col, int* rows);
// FI_REVIEW or FI_INSERT.
int FIfld_set_mode(Form form, int gadget, int col, int mode);
// Puts the input focus on the field, the cursor on row/col.
int FIfld_pos_cursor(Form form, int gadget, int row, int col);

#ifdef __cplusplus
}
#endif
