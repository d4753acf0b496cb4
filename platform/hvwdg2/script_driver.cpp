// A small program for the scripted-run tests: shows the forms named on its
// command line and runs the event loop.  An argument "@GADGET=TEXT" puts a
// text into a gadget of the form named before it.  The forms come from
// HVWDG2_DRIVER_FORMS, else from the library's own test forms.  Its
// notification routine prints every event and reacts to a few gadgets the
// way a program's handler would.
#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
      std::string question = SYSENV_value("HVWDG2_DRIVER_BOX_TEXT");
      if (question.empty()) question = "Go on?";
      SYSBOX_answer answer = SYSBOX_show("Probe", question, SYSBOX_QUESTION, SYSBOX_YES_NO);
      std::printf("asked: %s\n", answer == SYSBOX_ANSWER_YES ? "yes" : "no");
      break;
    }
    case 19:  // the last form goes and a new one comes in the same routine
      FIf_delete(form);
      show_form(label, "probe");
      break;
  }
}

Form new_form(int label, const char* name) {
  Form form = nullptr;
  if (int status = FIf_new(label, name, notify, &form); status != FI_SUCCESS) {
    std::printf("cannot make %s: %d\n", name, status);
    std::exit(2);
  }
  return form;
}

void show_form(int label, const char* name) { FIf_display(new_form(label, name)); }

// With HVWDG2_DRIVER_BOX_TEXT set, says how each box shows its text: as it
// stands, or read as markup.
class BoxWatcher : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(object);
    if (box && event->type() == QEvent::Show) {
      const bool markup = box->textFormat() == Qt::RichText ||
                          (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(box->text()));
      std::printf("box text shown %s\n", markup ? "as markup" : "as it stands");
      std::fflush(stdout);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (FI_enter() != FI_SUCCESS) return 2;
  BoxWatcher watcher;
  if (!SYSENV_value("HVWDG2_DRIVER_BOX_TEXT").empty()) qApp->installEventFilter(&watcher);
  std::string folder = SYSENV_value("HVWDG2_DRIVER_FORMS");
  if (folder.empty()) folder = HVWDG2_TEST_FORMS "/forms_a";
  FI_set_form_path(folder.c_str());
  std::vector<Form> forms;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    size_t equals = arg.find('=');
    if (arg[0] == '@' && equals != std::string::npos && !forms.empty())
      FIg_set_text(forms.back(), std::atoi(arg.c_str() + 1), arg.c_str() + equals + 1);
    else
      forms.push_back(new_form(static_cast<int>(forms.size()) + 1, argv[i]));
  }
  for (Form form : forms) FIf_display(form);
  int status = FI_process_forms();
  std::printf("loop ended %d\n", status);
  return status;
}
