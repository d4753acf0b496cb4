// The library and its forms: start-up, search paths, loading a form by name,
// showing and deleting forms, and the event loop.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QUiLoader>

#include <cstdio>
#include <memory>

#include "platform/hvwdg2/fi_form.h"
#include "platform/sys/sys.h"

namespace {

// Records stand in load order, and showing or hiding a form does not move its record. The searches
// over displayed forms below depend on that order.
std::vector<std::unique_ptr<FIform_rec>> all_forms;  // see FIform_rec: never shrinks
QStringList form_path;
// Non-null just while FI_process_forms is inside exec(); it points at that function's local loop.
QEventLoop* running_loop = nullptr;
// A depth and not a flag, because a routine can set off another notification before it returns.
int notify_depth = 0;
bool loop_check_pending = false;

// Empty entries drop out, so "a;;b" gives two folders, and a null list gives none. Entries are
// trimmed before the conversion to a native path.
QStringList split_path_list(const char* list) {
  QStringList folders;
  if (!list) return folders;
  for (const QString& entry : QString::fromUtf8(list).split(';', Qt::SkipEmptyParts)) {
    QString folder = QString::fromStdString(SYSPATH_native(entry.trimmed().toStdString()));
    if (!folder.isEmpty()) folders << folder;
  }
  return folders;
}

// The first folder that holds the file wins, so the order of the path matters. "main" and
// "main.ui" both look for "main.ui". With no form path set the current directory is searched; an
// empty result means not found.
QString find_form_file(const QString& name) {
  QString file = name.endsWith(".ui") ? name : name + ".ui";
  const QStringList folders = form_path.isEmpty() ? QStringList{QDir::currentPath()} : form_path;
  for (const QString& folder : folders) {
    QFileInfo candidate(QDir(folder), file);
    if (candidate.isFile()) return candidate.absoluteFilePath();
  }
  return {};
}

// Keeps the window system's close button and Escape from hiding a form
// behind the program's back: the form's "closeGadget" (its cancel or dismiss
// button) is pressed instead, so the program's handler decides.
class RootFilter : public QObject {
 public:
  // The root owns the filter, so it goes away with the widget, while the record it points to stays
  // valid.
  explicit RootFilter(FIform_rec* form) : QObject(form->root), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    // After FIf_delete the record's root is null and matches no watched object, so late events of
    // a dying form pass through untouched.
    if (watched != form_->root || (event->type() != QEvent::Close && !escape)) return false;
    // An ignored close event leaves the window open. The true returned below also keeps the root's
    // own handler from seeing the event. A form without a usable "closeGadget" therefore swallows
    // both close and Escape.
    event->ignore();
    bool ok = false;
    int gadget = form_->root->property("closeGadget").toInt(&ok);
    if (ok && form_->gadgets.count(gadget)) {
      auto* button = qobject_cast<QAbstractButton*>(form_->gadgets[gadget].data());
      // A disabled or hidden button is not pressed, since the user could not press it either. The
      // click may run a routine that deletes the form, so form_->root is not used after it.
      if (button && button->isEnabled() && button->isVisibleTo(form_->root)) button->click();
    }
    return true;
  }

 private:
  FIform_rec* form_;
};

}  // namespace

// Reading root through an old handle works because records are not freed; a null handle is dead
// too.
FIform_rec* FIFORM_live(Form form) { return form && form->root ? form : nullptr; }

// A gadget whose widget has been destroyed on its own leaves a null QPointer and counts as
// missing, like an unknown number. The status pointer must not be null.
QWidget* FIFORM_gadget(Form form, int gadget, int* status) {
  FIform_rec* live = FIFORM_live(form);
  if (!live) {
    *status = FI_INVALID_FORM;
    return nullptr;
  }
  auto it = live->gadgets.find(gadget);
  if (it == live->gadgets.end() || !it->second) {
    *status = FI_NO_SUCH_GADGET;
    return nullptr;
  }
  *status = FI_SUCCESS;
  return it->second;
}

// A missing property and one that is no number both give -1; FIf_new tells them apart by asking
// whether the property exists.
int FIFORM_gadget_number(const QWidget* widget) {
  bool ok = false;
  int number = widget->property("gadget").toInt(&ok);
  return ok ? number : -1;
}

// The depth is raised around the call so that a loop check firing meanwhile leaves the loop
// running. That check then counts for nothing, so another is asked for once the depth is down
// again.
void FIFORM_deliver(FIform_rec* form, int gadget, double value) {
  if (!FIFORM_live(form) || !form->notify) return;
  FI_notify_routine notify = form->notify;
  ++notify_depth;
  notify(form->label, gadget, value, form);
  --notify_depth;
  FIFORM_check_loop_end();
}

int FIFORM_notify_depth() { return notify_depth; }

std::vector<FIform_rec*> FIFORM_displayed() {
  std::vector<FIform_rec*> shown;
  for (auto& form : all_forms)
    if (form->root && form->displayed) shown.push_back(form.get());
  return shown;
}

// Walks backwards, so of several displayed forms with the same name the one loaded last is
// returned.
FIform_rec* FIFORM_find_displayed(const std::string& name) {
  std::vector<FIform_rec*> shown = FIFORM_displayed();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if ((*it)->name == name) return *it;
  return nullptr;
}

bool FIFORM_no_display() {
  QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

bool FIFORM_in_loop() { return running_loop != nullptr; }

// The status becomes the return value of exec() and so of FI_process_forms. Without a running loop
// the call does nothing.
void FIFORM_quit_loop(int status) {
  if (running_loop) running_loop->exit(status);
}

// Calls made before the timer fires share one check. If a routine deletes form A and then shows
// form B, the check finds B displayed and the loop goes on.
void FIFORM_check_loop_end() {
  if (!running_loop || loop_check_pending) return;
  loop_check_pending = true;
  QTimer::singleShot(0, [] {
    loop_check_pending = false;
    // A routine still running (one that waits for a child process between
    // deleting one form and showing the next) checks again when it returns.
    if (notify_depth == 0 && FIFORM_displayed().empty()) FIFORM_quit_loop(FI_SUCCESS);
  });
}

// ---------------------------------------------------------------------------
// The library
// ---------------------------------------------------------------------------

int FI_enter(void) {
  // Makes repeated calls harmless: the set-up below runs once.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return FI_SUCCESS;
  if (QCoreApplication::instance()) return FI_NO_DISPLAY;  // a console application owns the process
  // Without a window system the forms still work, for scripted runs.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application lives until the process ends; forms may be up at exit.
  static int argc = 1;
  // QApplication keeps using argc and argv for as long as it lives, so they must be static and not
  // locals.
  static char name[] = "hvwdg2";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  // Hiding the last form must not quit the application, as the program may show another one.
  // FIFORM_check_loop_end decides when the loop ends.
  QApplication::setQuitOnLastWindowClosed(false);
  FIHOOK_install();
  FISCRIPT_load();
  return FI_SUCCESS;
}

// Replaces the whole path. A null or empty list sends find_form_file back to the current
// directory.
int FI_set_form_path(const char* path_list) {
  form_path = split_path_list(path_list);
  return FI_SUCCESS;
}

// Images named "sym:FILE" in a form file are looked up on the symbol path.
int FI_set_symbol_path(const char* path_list) {
  QDir::setSearchPaths("sym", split_path_list(path_list));
  return FI_SUCCESS;
}

// Blocks until FIFORM_quit_loop is called. The checks before the loop return at once where waiting
// would be pointless.
int FI_process_forms(void) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return FI_NOT_INITIALIZED;
  if (FISCRIPT_failed()) return FI_SCRIPT_FAILED;
  // With nothing on the screen there may be no event left that would end the loop.
  if (FIFORM_displayed().empty()) return FI_SUCCESS;
  if (FIFORM_no_display() && !FISCRIPT_active()) {
    std::fprintf(stderr, "forms: no display and no TLX_FORMS_SCRIPT: nobody can answer the forms\n");
    return FI_SCRIPT_FAILED;
  }
  QEventLoop loop;
  running_loop = &loop;
  int status = loop.exec();
  running_loop = nullptr;
  return status;
}

// ---------------------------------------------------------------------------
// Forms
// ---------------------------------------------------------------------------

int FIf_new(int label, const char* form_name, FI_notify_routine notify, Form* form) {
  // Cleared first, so that after a failure the caller holds a null handle, which the other calls
  // reject.
  if (form) *form = nullptr;
  if (!form || !form_name || !*form_name) return FI_INVALID_FORM;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return FI_NOT_INITIALIZED;
  QString path = find_form_file(QString::fromUtf8(form_name));
  if (path.isEmpty()) return FI_NO_SUCH_FORM;

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return FI_NO_SUCH_FORM;
  QUiLoader loader;
  // Relative file names inside the form file are resolved from the folder it lies in, not from the
  // current directory.
  loader.setWorkingDirectory(QFileInfo(path).absoluteDir());
  QWidget* root = loader.load(&file, nullptr);
  if (!root) {
    std::fprintf(stderr, "forms: %s: %s\n", qPrintable(path), qPrintable(loader.errorString()));
    return FI_FORM_FILE_BAD;
  }

  // The record joins all_forms at the very end, so a form file that is refused leaves no dead
  // record behind.
  auto rec = std::make_unique<FIform_rec>();
  rec->label = label;
  rec->name = form_name;
  rec->notify = notify;
  rec->root = root;
  // The search covers nested children but not the root itself, so the root cannot be a gadget.
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    int number = FIFORM_gadget_number(widget);
    // A widget without the property is mere decoration. One with a property of "abc" or -1, or a
    // second widget numbered 7, makes the whole file bad.
    if (number < 0 && !widget->property("gadget").isValid()) continue;
    if (number < 0 || rec->gadgets.count(number)) {
      std::fprintf(stderr, "forms: %s: gadget %s is used twice or is not a number\n", qPrintable(path),
                   qPrintable(widget->property("gadget").toString()));
      // Deleting at once is possible here: no signal is wired yet and no caller has the form.
      delete root;
      return FI_FORM_FILE_BAD;
    }
    rec->gadgets[number] = widget;
  }
  // The filter and the gadget wiring keep the record's address. It stays the same when the
  // unique_ptr moves into all_forms.
  root->installEventFilter(new RootFilter(rec.get()));
  for (auto& [number, widget] : rec->gadgets) FIGADGET_connect(rec.get(), number, widget);
  *form = rec.get();
  all_forms.push_back(std::move(rec));
  return FI_SUCCESS;
}

int FIf_display(Form form) {
  FIform_rec* live = FIFORM_live(form);
  if (!live) return FI_INVALID_FORM;
  live->root->show();
  live->root->raise();
  live->root->activateWindow();
  // Taken before the flag is set, so showing a form that is already up raises it without a second
  // report to the script.
  bool newly = !live->displayed;
  live->displayed = true;
  live->ever_displayed = true;
  if (newly) FISCRIPT_form_shown(live);
  return FI_SUCCESS;
}

// The widgets and their contents stay, so FIf_display can bring the form back as it was.
int FIf_erase(Form form) {
  FIform_rec* live = FIFORM_live(form);
  if (!live) return FI_INVALID_FORM;
  live->root->hide();
  live->displayed = false;
  FIFORM_check_loop_end();
  return FI_SUCCESS;
}

int FIf_delete(Form form) {
  FIform_rec* live = FIFORM_live(form);
  if (!live) return FI_INVALID_FORM;
  QWidget* root = live->root;
  // The form is made dead before it is hidden. Hiding can move the focus and end an edit, and
  // FIFORM_deliver then drops the notification instead of calling the routine for a form being
  // deleted.
  live->root = nullptr;
  live->gadgets.clear();
  live->displayed = false;
  root->hide();
  // Later, not now: the call may come from inside a signal of one of the
  // form's own widgets.
  root->deleteLater();
  // A form that was never shown (one loaded to look at its gadgets) went
  // away unseen; the transcript tells what a user saw.
  if (live->ever_displayed)
    FISCRIPT_transcript(QString("deleted %1").arg(QString::fromStdString(live->name)));
  FIFORM_check_loop_end();
  return FI_SUCCESS;
}

int FIf_is_displayed(Form form, int* displayed) {
  FIform_rec* live = FIFORM_live(form);
  if (!live || !displayed) return FI_INVALID_FORM;
  *displayed = live->displayed ? 1 : 0;
  return FI_SUCCESS;
}

int FIf_get_window(Form form, void** window) {
  FIform_rec* live = FIFORM_live(form);
  if (!live || !window) return FI_INVALID_FORM;
  *window = live->root.data();
  return FI_SUCCESS;
}

// For a form that is not displayed this succeeds without doing anything.
int FIf_raise(Form form) {
  FIform_rec* live = FIFORM_live(form);
  if (!live) return FI_INVALID_FORM;
  if (live->displayed) live->root->raise();
  return FI_SUCCESS;
}

int FIf_get_size(Form form, int* width, int* height) {
  FIform_rec* live = FIFORM_live(form);
  if (!live || !width || !height) return FI_INVALID_FORM;
  *width = live->root->width();
  *height = live->root->height();
  return FI_SUCCESS;
}

int FIf_get_label(Form form, int* label) {
  FIform_rec* live = FIFORM_live(form);
  if (!live || !label) return FI_INVALID_FORM;
  *label = live->label;
  return FI_SUCCESS;
}

// The pointer is just stored, never followed or freed here, so what it points to stays the
// caller's. Once the form is deleted it can no longer be fetched.
int FIf_set_user_pointer(Form form, void* user_pointer) {
  FIform_rec* live = FIFORM_live(form);
  if (!live) return FI_INVALID_FORM;
  live->user_pointer = user_pointer;
  return FI_SUCCESS;
}

int FIf_get_user_pointer(Form form, void** user_pointer) {
  FIform_rec* live = FIFORM_live(form);
  if (!live || !user_pointer) return FI_INVALID_FORM;
  *user_pointer = live->user_pointer;
  return FI_SUCCESS;
}
