// Inside the forms library: the form record and what the library's parts
// (forms, gadgets, scripted runs, hooks) share.  Not for callers.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "platform/hvwdg2/hvwdg2.h"

// A form.  Records are never freed while the process runs: a deleted form
// keeps its record with a null root, so a handle kept by a caller after the
// delete (a routine that remembered the form it was given) is recognised as
// dead instead of pointing into freed or reused memory.
struct FIform_rec {
  int label = 0;
  std::string name;
  FI_notify_routine notify = nullptr;
  void* user_pointer = nullptr;
  QPointer<QWidget> root;  // null once deleted
  std::map<int, QPointer<QWidget>> gadgets;
  bool displayed = false;
  // Shown at some time: only a form the user has seen is reported as deleted.
  bool ever_displayed = false;
};

// ---- forms (fi_forms.cpp) ----

// The record when the form is live, else null.
FIform_rec* FIFORM_live(Form form);
// The gadget's widget, or null with *status set.
QWidget* FIFORM_gadget(Form form, int gadget, int* status);
// The gadget number a widget carries, or -1.
int FIFORM_gadget_number(const QWidget* widget);
// Calls the form's notification routine (nothing when the form is dead or has
// none).  Nothing of the form is touched after the call: the routine may
// delete it.
void FIFORM_deliver(FIform_rec* form, int gadget, double value);
// How many notification routines are running now.
int FIFORM_notify_depth();
// The displayed forms, oldest first.
std::vector<FIform_rec*> FIFORM_displayed();
// The displayed form of that name shown last, or null.
FIform_rec* FIFORM_find_displayed(const std::string& name);
// True when the platform has no screen (offscreen or minimal): nobody can
// answer a form or a box except a script.
bool FIFORM_no_display();
// True while FI_process_forms runs its loop.
bool FIFORM_in_loop();
// Ends FI_process_forms' loop with that result.
void FIFORM_quit_loop(int status);
// Ends the loop soon when no form is displayed any more.  Deferred, so that
// a routine that deletes one form and shows the next is not cut short.
void FIFORM_check_loop_end();

// ---- gadgets (fi_gadgets.cpp) ----

int FIGADGET_kind(const QWidget* widget);
// Wires a gadget's signals to its form's notification routine.
void FIGADGET_connect(FIform_rec* form, int gadget, QWidget* widget);
// The gadget's whole text (a field's rows joined by line ends).
QString FIGADGET_text(const QWidget* widget);
// The rows of a field's list.
QStringList FIGADGET_list(const QWidget* widget);
bool FIGADGET_locked(const QWidget* widget);
// What a state check of a script sees: 0/1 for toggles and buttons.
int FIGADGET_state(const QWidget* widget);
// The widget that takes typing for a field (the line edit of a combo box).
QWidget* FIGADGET_typing_target(QWidget* widget);

// ---- scripted runs and transcript (fi_script.cpp) ----

// Reads TLX_FORMS_SCRIPT when set; starts the replay timer.
void FISCRIPT_load();
bool FISCRIPT_active();
bool FISCRIPT_failed();
// One line of the transcript on standard output (only in scripted runs).
void FISCRIPT_transcript(const QString& line);
// A message box is up (null: it went away); the replay answers it.
void FISCRIPT_box(QWidget* box);
// Writes what a form shows when it appears (error texts).
void FISCRIPT_form_shown(FIform_rec* form);
// A notice line got a new text.
void FISCRIPT_notice(FIform_rec* form, int gadget, const QString& text);

// ---- hooks (fi_hooks.cpp) ----

void FIHOOK_install();
