// Scripted runs: the lines of TLX_FORMS_SCRIPT are replayed as user actions
// into the real widgets from inside the event loop, and everything the user
// would have been told (notices, error forms, message boxes) is written to
// standard output.  The language is described in README.md.
//
// The replay acts only when the program is idle: no notification routine is
// running (a user waits for the wait cursor too).  The one exception is a
// message box, which is answered from inside the routine that opened it.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/hvwdg2/fi_form.h"

namespace {

struct ScriptLine {
  int number = 0;
  QString text;      // the line as written, for the transcript
  QString verb;
  QString form;
  int gadget = -1;
  QString argument;  // text, file, answer, "on"/"off", check operator
  QString expected;  // check: the expected value
  double seconds = -1;
};

struct Script {
  bool active = false;
  bool failed = false;
  bool done = false;  // used up on a screen: the user takes over
  std::vector<ScriptLine> lines;
  size_t next = 0;
  double timeout = 10.0;
  size_t echoed = SIZE_MAX;  // the line last written to the transcript
  QElapsedTimer waiting;     // since that line was first tried
  bool in_action = false;
  QPointer<QMessageBox> box;
  QTimer* timer = nullptr;
} script;

// ---- transcript ----

void write_line(const QString& line) {
  QString text = line;
  text.replace('\n', "\n  ");
  std::fputs(text.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void fail(const ScriptLine* line, const QString& why) {
  script.failed = true;
  QString text = line ? QString("script: line %1: %2").arg(line->number).arg(why) : QString("script: %1").arg(why);
  write_line(text);
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  FIFORM_quit_loop(FI_SCRIPT_FAILED);
}

// ---- parsing ----

// A text argument: as written, or in double quotes when it must keep blanks
// at its ends or be empty.  Inside the quotes a quote or a backslash is
// written \" or \\, a line end \n and a tab \t; nothing else follows a
// backslash, and the text ends with its closing quote.  Returns "" and the
// text, or why the argument is refused.
QString unquote(const QString& raw, QString& text) {
  text.clear();
  if (!raw.startsWith('"')) {
    text = raw;
    return {};
  }
  for (int i = 1; i < raw.size(); ++i) {
    const QChar c = raw[i];
    if (c == '"') {
      if (i + 1 == raw.size()) return {};
      return QString("unbalanced quotes: text after the closing quote (a quote inside is written \\\")");
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == raw.size()) break;
    const QChar e = raw[i];
    if (e == 'n')
      text += '\n';
    else if (e == 't')
      text += '\t';
    else if (e == '"' || e == '\\')
      text += e;
    else
      return QString("unknown escape \\%1 (known: \\\" \\\\ \\n \\t)").arg(e);
  }
  return "unbalanced quotes: no closing quote";
}

// Splits off the first `count` words; the rest of the line is left in `rest`.
QStringList words(const QString& line, int count, QString& rest) {
  QStringList out;
  int i = 0;
  while (static_cast<int>(out.size()) < count) {
    while (i < line.size() && line[i].isSpace()) ++i;
    if (i >= line.size()) break;
    int start = i;
    while (i < line.size() && !line[i].isSpace()) ++i;
    out << line.mid(start, i - start);
  }
  rest = line.mid(i).trimmed();
  return out;
}

// The longest wait a line may ask for.  A finite bound keeps a run from
// waiting for ever on a form or a box that never comes.
constexpr double kMaxSeconds = 24 * 60 * 60;

// Seconds: a finite number from 0 to kMaxSeconds.
bool parse_seconds(const QString& text, double& seconds) {
  bool ok = false;
  seconds = text.toDouble(&ok);
  return ok && std::isfinite(seconds) && seconds >= 0 && seconds <= kMaxSeconds;
}

QString parse_line(ScriptLine& line) {
  QString rest;
  QStringList head = words(line.text, 1, rest);
  line.verb = head.value(0);
  auto form_and_gadget = [&](bool needs_rest) -> QString {
    QStringList w = words(rest, 2, rest);
    bool ok = false;
    if (w.size() == 2) line.gadget = w[1].toInt(&ok);
    if (!ok) return "expected a form name and a gadget number";
    line.form = w[0];
    if (needs_rest && rest.isEmpty()) return "expected a text after the gadget number";
    return {};
  };
  if (line.verb == "type" || line.verb == "pick") {
    if (QString e = form_and_gadget(true); !e.isEmpty()) return e;
    if (QString e = unquote(rest, line.argument); !e.isEmpty()) return e;
  } else if (line.verb == "toggle") {
    if (QString e = form_and_gadget(true); !e.isEmpty()) return e;
    if (rest != "on" && rest != "off") return "toggle takes on or off";
    line.argument = rest;
  } else if (line.verb == "press") {
    if (QString e = form_and_gadget(false); !e.isEmpty()) return e;
    if (!rest.isEmpty()) return "press takes a form and a gadget only";
  } else if (line.verb == "check") {
    if (QString e = form_and_gadget(true); !e.isEmpty()) return e;
    QStringList w = words(rest, 1, rest);
    line.argument = w.value(0);
    if (line.argument == "is") {
      static const QStringList states = {"locked", "unlocked", "enabled", "disabled", "shown", "hidden", "on", "off"};
      if (!states.contains(rest)) return "check ... is takes one of " + states.join(", ");
      line.expected = rest;
    } else if (line.argument == "=" || line.argument == "list") {
      if (line.argument == "list") {
        QStringList eq = words(rest, 1, rest);
        if (eq.value(0) != "=") return "expected: check FORM GADGET list = A|B|...";
      }
      if (QString e = unquote(rest, line.expected); !e.isEmpty()) return e;
    } else {
      return "check takes '=', 'list =' or 'is'";
    }
  } else if (line.verb == "answer") {
    if (rest != "ok" && rest != "cancel" && rest != "yes" && rest != "no") return "answer takes ok, cancel, yes or no";
    line.argument = rest;
  } else if (line.verb == "wait" || line.verb == "gone") {
    QStringList w = words(rest, 2, rest);
    if (w.isEmpty() || !rest.isEmpty()) return line.verb + " takes a form name and optional seconds";
    line.form = w[0];
    if (w.size() == 2 && !parse_seconds(w[1], line.seconds))
      return QString("bad number of seconds: from 0 to %1").arg(kMaxSeconds);
  } else if (line.verb == "snapshot") {
    QStringList w = words(rest, 1, rest);
    if (w.isEmpty() || rest.isEmpty()) return "snapshot takes a form name and a file name";
    line.form = w[0];
    if (QString e = unquote(rest, line.argument); !e.isEmpty()) return e;
  } else if (line.verb == "timeout") {
    if (!parse_seconds(rest, line.seconds))
      return QString("timeout takes a number of seconds from 0 to %1").arg(kMaxSeconds);
  } else {
    return QString("unknown action '%1'").arg(line.verb);
  }
  return {};
}

// ---- replay ----

enum class Step { done, wait };

double line_timeout(const ScriptLine& line) { return line.seconds >= 0 ? line.seconds : script.timeout; }

bool timed_out(const ScriptLine& line) { return script.waiting.elapsed() > line_timeout(line) * 1000.0; }

QString form_name(const FIform_rec* form) { return QString::fromStdString(form->name); }

QString current_forms() {
  QStringList names;
  for (FIform_rec* form : FIFORM_displayed()) names << form_name(form);
  return names.isEmpty() ? QString("none") : names.join(", ");
}

// The key press may end in a notification routine that deletes the form.
void send_key(const QPointer<QWidget>& target, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &press);
  if (!target) return;
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &release);
}

// Types like a user: select what is there, overwrite it, end with Return
// (one-row fields) or by leaving the field (text boxes).
void type_into(QWidget* widget, const QString& text) {
  QPointer<QWidget> target = FIGADGET_typing_target(widget);
  target->setFocus(Qt::OtherFocusReason);
  auto* plain = qobject_cast<QPlainTextEdit*>(target.data());
  if (plain) {
    plain->selectAll();
  } else {
    static_cast<QLineEdit*>(target.data())->selectAll();
  }
  if (!FIGADGET_text(widget).isEmpty()) send_key(target, Qt::Key_Backspace, QString());
  for (char32_t code : text.toUcs4()) {
    if (!target) return;
    if (code == U'\n') {
      send_key(target, Qt::Key_Return, "\r");
    } else if (code == U'\t') {
      // A tab key moves the focus on; the tab of a text goes in as text.
      if (plain)
        plain->insertPlainText("\t");
      else
        static_cast<QLineEdit*>(target.data())->insert("\t");
    } else {
      send_key(target, Qt::Key_unknown, QString::fromUcs4(&code, 1));
    }
  }
  if (!target) return;
  if (plain) {
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(target, &out);
  } else {
    send_key(target, Qt::Key_Return, "\r");
  }
}

// Why a user could not use the gadget now, or empty.
QString unusable(FIform_rec* form, int gadget, QWidget* widget, bool typing) {
  QString where = QString("gadget %1 of %2").arg(gadget).arg(form_name(form));
  if (!widget->isVisibleTo(form->root)) return where + " is hidden";
  if (!widget->isEnabled()) return where + " is disabled";
  if (typing && FIGADGET_locked(widget)) return where + " is locked";
  return {};
}

QString check_state(QWidget* widget, FIform_rec* form, const QString& state) {
  bool holds = false;
  if (state == "locked" || state == "unlocked") holds = FIGADGET_locked(widget) == (state == "locked");
  if (state == "enabled" || state == "disabled") holds = widget->isEnabled() == (state == "enabled");
  if (state == "shown" || state == "hidden") holds = widget->isVisibleTo(form->root) == (state == "shown");
  if (state == "on" || state == "off") holds = FIGADGET_state(widget) == (state == "on" ? 1 : 0);
  return holds ? QString() : QString("gadget %1 of %2 is not %3").arg(widget->property("gadget").toInt()).arg(form_name(form)).arg(state);
}

Step run_line(const ScriptLine& line) {
  if (line.verb == "timeout") {
    script.timeout = line.seconds;
    return Step::done;
  }
  if (line.verb == "gone") {
    if (!FIFORM_find_displayed(line.form.toStdString())) return Step::done;
    if (timed_out(line))
      fail(&line, QString("form %1 was still shown after %2 seconds").arg(line.form).arg(line_timeout(line)));
    return Step::wait;
  }
  if (line.verb == "answer") {
    // Reached with no box up: the box has not come (yet).
    if (timed_out(line))
      fail(&line, QString("no message box to answer within %1 seconds").arg(line_timeout(line)));
    return Step::wait;
  }
  FIform_rec* form = FIFORM_find_displayed(line.form.toStdString());
  if (!form) {
    if (timed_out(line))
      fail(&line, QString("form %1 was not shown within %2 seconds (shown: %3)")
                      .arg(line.form).arg(line_timeout(line)).arg(current_forms()));
    return Step::wait;
  }
  if (line.verb == "wait") return Step::done;
  if (line.verb == "snapshot") {
    if (!form->root->grab().save(line.argument, "PNG"))
      fail(&line, QString("cannot write %1").arg(line.argument));
    else
      write_line(QString("snapshot %1 %2").arg(line.form, line.argument));
    return Step::done;
  }

  int status = FI_SUCCESS;
  QWidget* widget = FIFORM_gadget(form, line.gadget, &status);
  if (!widget) {
    fail(&line, QString("form %1 has no gadget %2").arg(line.form).arg(line.gadget));
    return Step::done;
  }
  if (line.verb == "check") {
    QString problem;
    if (line.argument == "is") {
      problem = check_state(widget, form, line.expected);
    } else {
      QString seen = line.argument == "list" ? FIGADGET_list(widget).join('|') : FIGADGET_text(widget);
      if (seen != line.expected)
        problem = QString("gadget %1 of %2 shows \"%3\", expected \"%4\"").arg(line.gadget).arg(line.form, seen, line.expected);
    }
    if (!problem.isEmpty()) fail(&line, problem);
    return Step::done;
  }

  int kind = FIGADGET_kind(widget);
  bool typing = line.verb == "type";
  QString problem = unusable(form, line.gadget, widget, typing || line.verb == "pick");
  if (problem.isEmpty()) {
    if (typing && !FIGADGET_typing_target(widget)) problem = "it takes no typing";
    if (line.verb == "pick" && !qobject_cast<QComboBox*>(widget) && !qobject_cast<QListWidget*>(widget))
      problem = "it has no list";
    if (line.verb == "toggle" && kind != FI_TOGGLE) problem = "it is not a toggle";
    if (line.verb == "press" && kind != FI_BUTTON) problem = "it is not a button";
    if (!problem.isEmpty()) problem = QString("gadget %1 of %2: %3").arg(line.gadget).arg(line.form, problem);
  }
  if (!problem.isEmpty()) {
    fail(&line, problem);
    return Step::done;
  }

  if (typing) {
    type_into(widget, line.argument);
  } else if (line.verb == "pick") {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      int row = combo->findText(line.argument, Qt::MatchExactly);
      if (row < 0) {
        problem = "no list row";
      } else {
        combo->setCurrentIndex(row);
        emit combo->activated(row);
      }
    } else {
      auto* list = static_cast<QListWidget*>(widget);
      QList<QListWidgetItem*> items = list->findItems(line.argument, Qt::MatchExactly);
      if (items.isEmpty()) {
        problem = "no list row";
      } else {
        list->setCurrentItem(items.first());
        emit list->itemClicked(items.first());
      }
    }
  } else if (line.verb == "toggle") {
    auto* button = static_cast<QAbstractButton*>(widget);
    if (button->isChecked() != (line.argument == "on")) button->click();
  } else {
    static_cast<QAbstractButton*>(widget)->click();
  }
  if (!problem.isEmpty())
    fail(&line, QString("gadget %1 of %2 has no list row \"%3\"").arg(line.gadget).arg(line.form, line.argument));
  return Step::done;
}

QAbstractButton* box_button(QMessageBox* box, const QString& answer) {
  QMessageBox::StandardButton which = answer == "ok"       ? QMessageBox::Ok
                                      : answer == "cancel" ? QMessageBox::Cancel
                                      : answer == "yes"    ? QMessageBox::Yes
                                                           : QMessageBox::No;
  return box->button(which);
}

void answer_box() {
  QMessageBox* box = script.box;
  QAbstractButton* button = nullptr;
  QString how;
  if (!script.failed && script.next < script.lines.size() && script.lines[script.next].verb == "answer") {
    if (script.echoed != script.next) write_line("> " + script.lines[script.next].text);
    script.echoed = script.next;
    const ScriptLine& line = script.lines[script.next++];
    button = box_button(box, line.argument);
    if (!button) fail(&line, QString("the message box has no %1 button").arg(line.argument));
  }
  if (!button) {
    button = box->defaultButton();
    how = " (default)";
  }
  write_line(QString("answer %1%2").arg(button->text().remove('&').toLower(), how));
  script.box = nullptr;
  button->click();
}

void used_up() {
  if (FIFORM_displayed().empty()) {
    FIFORM_check_loop_end();
    return;
  }
  if (FIFORM_no_display()) {
    fail(nullptr, QString("used up while forms are still shown (%1) and there is no display to go on")
                      .arg(current_forms()));
    return;
  }
  script.done = true;
  write_line("script: used up; the forms are left to the user");
}

// One line, run from a posted call rather than from the replay timer: a
// timer is not fired again while its own slot runs, and the action may open
// a message box that the timer has to answer.
void step() {
  if (script.failed || script.done || !FIFORM_in_loop() || FIFORM_notify_depth() > 0 || script.box) return;
  const ScriptLine& line = script.lines[script.next];
  if (script.echoed != script.next) {
    script.echoed = script.next;
    script.waiting.start();
    write_line("> " + line.text);
  }
  if (line.verb == "answer") {
    run_line(line);
    return;
  }
  // Moved on before the action: a box that the action opens answers the
  // following line.
  size_t at = script.next;
  ++script.next;
  if (run_line(line) == Step::wait) script.next = at;
}

void tick() {
  if (script.box) {
    answer_box();
    return;
  }
  if (script.failed || script.done || !FIFORM_in_loop() || script.in_action || FIFORM_notify_depth() > 0) return;
  if (script.next >= script.lines.size()) {
    used_up();
    return;
  }
  script.in_action = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        step();
        script.in_action = false;
      },
      Qt::QueuedConnection);
}

}  // namespace

void FISCRIPT_load() {
  QString path = qEnvironmentVariable("TLX_FORMS_SCRIPT");
  if (path.isEmpty()) return;
  script.active = true;
  script.timer = new QTimer(QCoreApplication::instance());
  QObject::connect(script.timer, &QTimer::timeout, tick);
  script.timer->start(10);

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    fail(nullptr, QString("cannot read %1").arg(path));
    return;
  }
  QTextStream in(&file);
  for (int number = 1; !in.atEnd(); ++number) {
    ScriptLine line;
    line.number = number;
    line.text = in.readLine().trimmed();
    if (line.text.isEmpty() || line.text.startsWith('#')) continue;
    if (QString problem = parse_line(line); !problem.isEmpty()) {
      fail(&line, problem);
      return;
    }
    script.lines.push_back(line);
  }
}

bool FISCRIPT_active() { return script.active; }
bool FISCRIPT_failed() { return script.failed; }

void FISCRIPT_transcript(const QString& line) {
  if (script.active) write_line(line);
}

void FISCRIPT_box(QWidget* box) { script.box = qobject_cast<QMessageBox*>(box); }

void FISCRIPT_form_shown(FIform_rec* form) {
  if (!script.active) return;
  write_line("shown " + form_name(form));
  bool ok = false;
  int text_gadget = form->root->property("errorText").toInt(&ok);
  if (!ok || !form->gadgets.count(text_gadget)) return;
  QString title;
  int title_gadget = form->root->property("errorTitle").toInt(&ok);
  if (ok && form->gadgets.count(title_gadget)) title = " [" + FIGADGET_text(form->gadgets[title_gadget]) + "]";
  write_line(QString("error %1%2: %3").arg(form_name(form), title, FIGADGET_text(form->gadgets[text_gadget])));
}

void FISCRIPT_notice(FIform_rec* form, int gadget, const QString& text) {
  if (!script.active || !form) return;
  QWidget* widget = form->gadgets.count(gadget) ? form->gadgets[gadget].data() : nullptr;
  if (gadget == 25 || (widget && widget->property("notice").toBool()))
    write_line(QString("notice %1: %2").arg(form_name(form), text));
}
