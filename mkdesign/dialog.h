// The dialog MKDESIGN and its message handling.
//
// The dialog state is process-wide, as there is one dialog per run.  Controls
// are addressed by their numbers (the dynamic property "id" of the form):
//     110 project list      202/203 task P&ID/PFD   102/201 task labels
//     113 seed files        100 design file         101 Browse
//     1 OK                  2 Cancel                3 Help
#pragma once

class QDialog;
class QWidget;

enum MKDESIGN_control_id {
  MKDESIGN_OK = 1,
  MKDESIGN_CANCEL = 2,
  MKDESIGN_HELP = 3,
  MKDESIGN_DESIGN_FILE = 100,
  MKDESIGN_BROWSE = 101,
  MKDESIGN_SEED_LABEL = 102,
  MKDESIGN_PROJECT_LIST = 110,
  MKDESIGN_SEED_LIST = 113,
  MKDESIGN_DESIGN_LABEL = 201,
  MKDESIGN_TASK_PID = 202,
  MKDESIGN_TASK_PFD = 203,
  MKDESIGN_TASK_GROUP = 204,
};

// Help file of the dialog, in the help folder, and the context it opens at.
extern const char* const MKDESIGN_HELP_FILE;
constexpr int MKDESIGN_HELP_CONTEXT = 1007;

// How the dialog went: the exit status of the program.
enum MKDESIGN_end { MKDESIGN_END_CANCEL = 0, MKDESIGN_END_FAILED = 1 };

// Creates the dialog with no parent, shows it and gives it the focus.
// `on_end` runs once when the dialog goes, with MKDESIGN_END_CANCEL after
// Cancel or MKDESIGN_END_FAILED after a failure that ends the program (its
// box has been shown); the program ends its message loop there.  Returns the
// dialog, or null when the dialog resource cannot be loaded.
QDialog* MKDESIGN_create(void (*on_end)(int status));

// The initialisation that the program posts to the dialog once all pending
// messages are dispatched: parameters, project list, folders, seed list.
void MKDESIGN_initialise();

// The dialog while it exists, else null.
QDialog* MKDESIGN_dialog();

// A control of the dialog by its number, null when there is none.
QWidget* MKDESIGN_control(int id);
