#include "mkdesign/dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUiLoader>

#include "mkdesign/boxes.h"
#include "mkdesign/browse.h"
#include "mkdesign/copy.h"
#include "mkdesign/help.h"
#include "mkdesign/pathspec.h"
#include "mkdesign/setup.h"
#include "mkdesign/strings.h"
#include "platform/sys/sys.h"

const char* const MKDESIGN_HELP_FILE = "rdbref.html";

namespace {

struct MKDESIGN_state {
  QPointer<QDialog> dialog;
  void (*on_end)(int status) = nullptr;
  // 1 while "*** DEFAULT ***" is the chosen project, 0 while a project file is.
  int default_flag = 1;
  std::string design_folder;
  std::string help_folder;
  std::string remembered_project;
  SETUP_params params;
  SETUP_project project;
};

MKDESIGN_state state;

template <typename T>
T* control(int id) {
  return qobject_cast<T*>(MKDESIGN_control(id));
}

QString text_of(const std::string& text) { return QString::fromLocal8Bit(text); }

std::string text_of(const QString& text) { return text.toLocal8Bit().toStdString(); }

// A name listed from a folder is kept beside its row as the bytes it has on
// disk: a name that is not UTF-8 does not come back from the text shown, and
// could come back as the name of another file.
constexpr int kListedName = Qt::UserRole;

QVariant listed_name(const std::string& name) { return QByteArray::fromStdString(name); }

std::string listed_name(const QVariant& data) { return data.toByteArray().toStdString(); }

MKDESIGN_task current_task() {
  QRadioButton* pfd = control<QRadioButton>(MKDESIGN_TASK_PFD);
  return pfd && pfd->isChecked() ? MKDESIGN_PFD : MKDESIGN_PID;
}

const char* task_variable(MKDESIGN_task task) { return task == MKDESIGN_PID ? "PID_RDB" : "PFD_RDB"; }

int task_project_line(MKDESIGN_task task) {
  return task == MKDESIGN_PID ? SETUP_PROJECT_PID_RDB : SETUP_PROJECT_PFD_RDB;
}

void set_task_labels(MKDESIGN_task task) {
  if (QLabel* seed = control<QLabel>(MKDESIGN_SEED_LABEL)) seed->setText(MKSTRING_seed_label(task));
  if (QLabel* design = control<QLabel>(MKDESIGN_DESIGN_LABEL)) design->setText(MKSTRING_design_label(task));
}

void set_design_field(const std::string& text) {
  if (QLineEdit* field = control<QLineEdit>(MKDESIGN_DESIGN_FILE)) field->setText(text_of(text));
}

std::string design_field() {
  QLineEdit* field = control<QLineEdit>(MKDESIGN_DESIGN_FILE);
  return field ? text_of(field->text()) : std::string();
}

// Destroys the dialog and lets the program end its message loop with
// `status`: MKDESIGN_END_CANCEL after Cancel, MKDESIGN_END_FAILED when the
// program cannot go on.
void destroy_dialog(int status) {
  QDialog* dialog = state.dialog;
  state.dialog = nullptr;
  if (!dialog) return;
  dialog->disconnect();
  dialog->hide();
  dialog->deleteLater();
  if (state.on_end) state.on_end(status);
}

// The reference-data folder of the default setup for the current task and
// the default design folder.  Without either the program cannot go on: the
// box ends it.
int resolve_default_folders(std::string& rdb_folder) {
  const MKDESIGN_task task = current_task();
  std::string design;
  if (!PATH_resolve(SYSENV_value(task_variable(task)), rdb_folder) ||
      !PATH_resolve(state.params[SETUP_DESIGN_FOLDER], design)) {
    MKBOX_show(MKSTRING_NO_RDB, MKSTRING_DATA_ENTRY, MKBOX_ERROR);
    destroy_dialog(MKDESIGN_END_FAILED);
    return 0;
  }
  state.design_folder = design;
  return 1;
}

// The reference-data folder of the chosen project file for a task.
int resolve_project_rdb(MKDESIGN_task task, std::string& rdb_folder) {
  return PATH_resolve(state.project[task_project_line(task)], rdb_folder);
}

// The seed folder of a reference-data folder (a local path): the folder
// followed directly by "seed".
std::string seed_folder_of(const std::string& rdb_folder) { return rdb_folder + "seed"; }

// The seed files (seed/*.dgn) of a reference-data folder into the seed
// list, the design folder into the design file field.  The folder ends with
// its separator; an unresolved folder ("") has no seeds.
void refresh_seed_list(const std::string& rdb_folder) {
  const std::string seed_folder = seed_folder_of(rdb_folder);
  set_design_field(state.design_folder);
  QComboBox* seeds = control<QComboBox>(MKDESIGN_SEED_LIST);
  if (!seeds) return;
  seeds->clear();
  if (!rdb_folder.empty()) {
    for (const std::string& name : SETUP_list_files(seed_folder, ".dgn"))
      seeds->addItem(text_of(name), listed_name(name));
  }
  if (seeds->count() > 0) {
    seeds->setCurrentIndex(0);
  } else {
    MKBOX_show(MKSTRING_NO_SEED_FILES, MKSTRING_DATA_FILE_PROBLEM, MKBOX_NONE);
  }
}

// A name listed from a local folder, in that folder.  The name is used as it
// stands: on this system a backslash in it is part of the name.
std::string join_folder(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool all_lines_resolve(const SETUP_project& project) {
  std::string ignored;
  for (const std::string& line : project) {
    if (!PATH_resolve(line, ignored)) return false;
  }
  return true;
}

// The project files of the project folder whose folders all resolve, into
// the list; the one named by parameter line 12 is selected.
void fill_project_list(QListWidget* list) {
  const std::string& folder_spec = state.params[SETUP_PROJECT_FOLDER];
  std::string folder;
  if (folder_spec.empty() || folder_spec[0] == ' ' || !PATH_resolve(folder_spec, folder)) return;
  for (const std::string& name : SETUP_list_files(folder, ".gpr")) {
    SETUP_project project;
    int error = 0;
    if (!SETUP_read_project(join_folder(folder, name), project, error)) continue;
    if (!all_lines_resolve(project)) continue;
    auto* item = new QListWidgetItem(text_of(name), list);
    item->setData(kListedName, listed_name(name));
    // File names compare exactly here: Good.gpr and good.gpr are two projects.
    if (name == state.params[SETUP_LAST_PROJECT]) {
      list->setCurrentRow(list->count() - 1);
      state.default_flag = 0;
      state.project = project;
    }
  }
}

void on_task(MKDESIGN_task task) {
  if (!state.dialog) return;
  MKBOX_wait_cursor wait;
  set_task_labels(task);
  std::string rdb_folder;
  if (state.default_flag == 1) {
    if (!resolve_default_folders(rdb_folder)) return;
  } else {
    resolve_project_rdb(task, rdb_folder);
  }
  refresh_seed_list(rdb_folder);
}

void on_project_changed() {
  QListWidget* list = control<QListWidget>(MKDESIGN_PROJECT_LIST);
  if (!state.dialog || !list) return;
  MKBOX_wait_cursor wait;
  if (list->count() == 1 || list->currentRow() <= 0) {
    state.remembered_project.clear();
    std::string rdb_folder;
    if (!resolve_default_folders(rdb_folder)) return;
    state.default_flag = 1;
    set_design_field(state.design_folder);
    return;
  }
  state.default_flag = 0;
  const std::string name = listed_name(list->currentItem()->data(kListedName));
  if (name == state.remembered_project) return;
  state.remembered_project = name;
  // Until the file is read the lines of an earlier project must not stand in
  // for this one: OK would copy a seed of the wrong project.
  state.project = SETUP_project();
  std::string folder;
  if (!PATH_resolve(state.params[SETUP_PROJECT_FOLDER], folder)) {
    state.remembered_project.clear();
    MKBOX_show(MKSTRING_PATH_LOST, MKSTRING_ACCESS_PROBLEM, MKBOX_ERROR);
    return;
  }
  int error = 0;
  const std::string project_file = join_folder(folder, name);
  if (!SETUP_read_project(project_file, state.project, error)) {
    state.remembered_project.clear();
    MKBOX_show_text(MKSTRING_format(MKSTRING_PROJECT_UNREADABLE, {project_file, MKBOX_error_text(error)}),
                    MKSTRING_DATA_FILE_PROBLEM, MKBOX_ERROR);
    return;
  }
  std::string design;
  if (!PATH_resolve(state.project[SETUP_PROJECT_DESIGN], design)) {
    MKBOX_show(MKSTRING_PATH_LOST, MKSTRING_ACCESS_PROBLEM, MKBOX_ERROR);
    return;
  }
  state.design_folder = design;
  if (design_field().compare(0, design.size(), design) != 0) set_design_field(design);
}

// What a failed copy says: the path it failed on, which one that is, and the
// system's reason.
std::string copy_failure_text(const std::string& seed, const std::string& target, COPY_failure failed,
                              int error) {
  const std::string reason = MKBOX_error_text(error);
  switch (failed) {
    case COPY_FAILED_SEED:
      return MKSTRING_format(MKSTRING_SEED_UNREADABLE, {seed, reason});
    case COPY_FAILED_FOLDER:
      return MKSTRING_format(MKSTRING_DESIGN_FOLDER_UNWRITABLE, {COPY_folder_of(target), reason});
    case COPY_FAILED_TARGET:
      break;
  }
  return MKSTRING_format(MKSTRING_DESIGN_NOT_CREATED, {target, reason});
}

void on_ok() {
  QComboBox* seeds = control<QComboBox>(MKDESIGN_SEED_LIST);
  if (!state.dialog || !seeds) return;
  MKBOX_wait_cursor wait;
  if (seeds->count() == 0) {
    MKBOX_show(MKSTRING_NO_SEED_FILES, MKSTRING_DATA_FILE_PROBLEM, MKBOX_NONE);
    return;
  }
  const MKDESIGN_task task = current_task();
  std::string rdb_folder;
  if (state.default_flag == 1) {
    state.remembered_project.clear();
    if (!PATH_resolve(SYSENV_value(task_variable(task)), rdb_folder)) {
      MKBOX_show(MKSTRING_NO_RDB, MKSTRING_DATA_ENTRY, MKBOX_ERROR);
      destroy_dialog(MKDESIGN_END_FAILED);
      return;
    }
  } else if (!resolve_project_rdb(task, rdb_folder)) {
    // The project was listed because its folders resolved; a relative
    // "seed\..." path must never be copied from instead.
    MKBOX_show(MKSTRING_PATH_LOST, MKSTRING_ACCESS_PROBLEM, MKBOX_ERROR);
    return;
  }
  const std::string seed =
      join_folder(seed_folder_of(rdb_folder), listed_name(seeds->currentData(kListedName)));
  const std::string target = design_field();
  bool replace = false;
  if (COPY_target_state_of(target) == COPY_TARGET_WRITABLE) {
    if (MKBOX_show(MKSTRING_OVERWRITE, MKSTRING_DATA_ENTRY, MKBOX_NONE, MKBOX_YES_NO) != MKBOX_ANSWER_YES)
      return;
    replace = true;
  }
  int error = 0;
  COPY_failure failed = COPY_FAILED_TARGET;
  if (!COPY_design_file(seed, target, replace, error, failed)) {
    MKBOX_show_text(copy_failure_text(seed, target, failed, error), MKSTRING_DESIGN_COPY, MKBOX_ERROR);
    return;
  }
  MKBOX_show(MKSTRING_CREATED, MKSTRING_DESIGN_COPY, MKBOX_NONE);
}

void on_browse() {
  if (!state.dialog) return;
  const char* pattern = current_task() == MKDESIGN_PID ? "*.pid" : "*.pfd";
  std::string path;
  if (BROWSE_design_file(state.dialog, design_field(), pattern, path)) set_design_field(path);
}

void on_help() {
  if (!state.dialog) return;
  // Without a help folder there is only the name to tell.
  const std::string file =
      state.help_folder.empty() ? MKDESIGN_HELP_FILE : join_folder(state.help_folder, MKDESIGN_HELP_FILE);
  if (state.help_folder.empty() || !HELP_show(file, MKDESIGN_HELP_CONTEXT)) {
    MKBOX_show_text(MKSTRING_format(MKSTRING_HELP_NOT_FOUND, {file}), MKSTRING_HELP_PROBLEM, MKBOX_NONE);
  }
}

void on_cancel() {
  HELP_quit();
  destroy_dialog(MKDESIGN_END_CANCEL);
}

void connect_controls(QDialog* dialog) {
  if (auto* pid = control<QRadioButton>(MKDESIGN_TASK_PID))
    QObject::connect(pid, &QAbstractButton::clicked, dialog, [] { on_task(MKDESIGN_PID); });
  if (auto* pfd = control<QRadioButton>(MKDESIGN_TASK_PFD))
    QObject::connect(pfd, &QAbstractButton::clicked, dialog, [] { on_task(MKDESIGN_PFD); });
  if (auto* list = control<QListWidget>(MKDESIGN_PROJECT_LIST)) {
    QObject::connect(list, &QListWidget::currentRowChanged, dialog, [] { on_project_changed(); });
    // The chosen project stays highlighted: a click on the empty part of the
    // list (or Ctrl with a click on the chosen row) changes no choice, so it
    // must not look as if there were none.
    QObject::connect(list, &QListWidget::itemSelectionChanged, dialog, [list] {
      if (list->selectedItems().isEmpty() && list->currentItem()) list->currentItem()->setSelected(true);
    });
  }
  if (auto* ok = control<QAbstractButton>(MKDESIGN_OK))
    QObject::connect(ok, &QAbstractButton::clicked, dialog, [] { on_ok(); });
  if (auto* cancel = control<QAbstractButton>(MKDESIGN_CANCEL))
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [] { on_cancel(); });
  if (auto* help = control<QAbstractButton>(MKDESIGN_HELP))
    QObject::connect(help, &QAbstractButton::clicked, dialog, [] { on_help(); });
  if (auto* browse = control<QAbstractButton>(MKDESIGN_BROWSE))
    QObject::connect(browse, &QAbstractButton::clicked, dialog, [] { on_browse(); });
  // Escape and the window's close box mean Cancel, as in every dialog.
  QObject::connect(dialog, &QDialog::rejected, dialog, [] { on_cancel(); });
}

}  // namespace

static void init_resources() { Q_INIT_RESOURCE(mkdesign); }

QDialog* MKDESIGN_create(void (*on_end)(int status)) {
  init_resources();
  state = MKDESIGN_state();
  state.on_end = on_end;
  QFile form(QStringLiteral(":/mkdesign/MKDESIGN.ui"));
  if (!form.open(QIODevice::ReadOnly)) return nullptr;
  QUiLoader loader;
  QDialog* dialog = qobject_cast<QDialog*>(loader.load(&form, nullptr));
  if (!dialog) return nullptr;
  dialog->setWindowIcon(QIcon(QStringLiteral(":/mkdesign/MKDESIGN.xpm")));
  state.dialog = dialog;
  connect_controls(dialog);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

void MKDESIGN_initialise() {
  if (!state.dialog) return;
  MKBOX_wait_cursor wait;
  if (!SETUP_read_parameters(state.params)) {
    destroy_dialog(MKDESIGN_END_FAILED);
    return;
  }
  if (auto* pid = control<QRadioButton>(MKDESIGN_TASK_PID)) pid->setChecked(true);
  set_task_labels(MKDESIGN_PID);
  if (QListWidget* list = control<QListWidget>(MKDESIGN_PROJECT_LIST)) {
    // Filling the list is no choice of the user's: the handler stays quiet.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItem(QString::fromUtf8(MKSTRING_load(MKSTRING_DEFAULT_ENTRY)));
    state.default_flag = 1;
    fill_project_list(list);
    // Without a preselected project the default setup is the choice; saying
    // so keeps the view from making the first row current on its own later.
    if (state.default_flag == 1) list->setCurrentRow(0);
  }
  if (!PATH_resolve(state.params[SETUP_HELP_FOLDER], state.help_folder)) return;
  std::string rdb_folder;
  if (state.default_flag == 1) {
    if (!resolve_default_folders(rdb_folder)) return;
  } else {
    resolve_project_rdb(current_task(), rdb_folder);
    PATH_resolve(state.project[SETUP_PROJECT_DESIGN], state.design_folder);
  }
  refresh_seed_list(rdb_folder);
}

QDialog* MKDESIGN_dialog() { return state.dialog; }

QWidget* MKDESIGN_control(int id) {
  if (!state.dialog) return nullptr;
  for (QWidget* child : state.dialog->findChildren<QWidget*>()) {
    const QVariant number = child->property("id");
    if (number.isValid() && number.toInt() == id) return child;
  }
  return nullptr;
}
