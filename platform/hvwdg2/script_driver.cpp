// A small program for the scripted-run tests: shows the forms named on its
// command line (from the test forms folder) and runs the event loop.  Its
// notification routine prints every event and reacts to a few gadgets of
// the "probe" form the way a program's handler would.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hvwdg2/hvwdg2.h"
#include "platform/sys/sys.h"

namespace {

void show_form(int label, const char* name);

void notify(int label, int gadget, double value, Form form) {
  std::printf("notify %d %d %g\n", label, gadget, value);
  std::fflush(stdout);
  char text[200] = "";
  switch (gadget) {
    case 4:  // close: deleted from inside its own notification
    case 1:  // the error form's OK
      FIf_delete(form);
      break;
    case 13:
    case 14:
      FIfld_get_text(form, gadget, 0, 0, sizeof text, text, nullptr, nullptr);
      FIfld_set_text(form, 25, 0, 0, (std::string("read ") + text).c_str(), 0);
      break;
    case 11: {
      Form error = nullptr;
      if (FIf_new(label + 100, "oops", notify, &error) == FI_SUCCESS) {
        FIfld_set_text(error, 11, 0, 0, "it went wrong", 0);
        FIf_display(error);
      }
      break;
    }
    case 18: {
      SYSBOX_answer answer = SYSBOX_show("Probe", "Go on?", SYSBOX_QUESTION, SYSBOX_YES_NO);
      std::printf("asked: %s\n", answer == SYSBOX_ANSWER_YES ? "yes" : "no");
      break;
    }
    case 19:  // the last form goes and a new one comes in the same routine
      FIf_delete(form);
      show_form(label, "probe");
      break;
  }
}

void show_form(int label, const char* name) {
  Form form = nullptr;
  int status = FIf_new(label, name, notify, &form);
  if (status == FI_SUCCESS) status = FIf_display(form);
  if (status != FI_SUCCESS) {
    std::printf("cannot show %s: %d\n", name, status);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (FI_enter() != FI_SUCCESS) return 2;
  std::string folder = SYSENV_value("HVWDG2_TEST_FORMS") + "/forms_a";
  FI_set_form_path(folder.c_str());
  for (int i = 1; i < argc; ++i) show_form(i, argv[i]);
  int status = FI_process_forms();
  std::printf("loop ended %d\n", status);
  return status;
}
