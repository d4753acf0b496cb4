// Gadgets: what each widget kind does for the gadget and field operations,
// and how user actions on it become notifications.
//
// A field's rows: a QLineEdit or combo box has row 0 only (its text), a
// QPlainTextEdit one row per line, a QListWidget one row per item.  A field's
// list: the items of a combo box or list widget.  Only column 0 exists.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <cstring>

#include "platform/hvwdg2/fi_form.h"

namespace {

// Dynamic properties that keep a gadget's state beside its widget.
constexpr const char* kButtonState = "fi_state";  // a push button's state
constexpr const char* kDirty = "fi_dirty";        // typed into since the last notification
constexpr const char* kLocked = "fi_locked";      // FI_REVIEW
constexpr const char* kOnText = "onText";         // may also come from the form file
constexpr const char* kOffText = "offText";

// Check boxes and radio buttons are checkable from birth; a push button is a
// toggle when the form file makes it checkable.
bool is_toggle(const QWidget* widget) {
  auto* button = qobject_cast<const QAbstractButton*>(widget);
  return button && button->isCheckable();
}

// Null for a combo box that is not editable as well as for the other kinds, so callers use it as
// the test for a line that can be typed in.
QLineEdit* line_of(QWidget* widget) {
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line;
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit();
  return nullptr;
}

// Copies text into a caller's buffer of `size` bytes, cut at a character
// boundary so that the result stays valid UTF-8.
void copy_out(const QString& text, int size, char* out) {
  // The size counts the closing zero and must be at least 1. For "aé", three bytes, and a size of
  // 3, n starts at 2; byte 2 continues the "é", so n drops to 1 and "a" is copied. A text that
  // fits whole is not shortened.
  QByteArray bytes = text.toUtf8();
  int n = std::min<int>(bytes.size(), size - 1);
  while (n > 0 && n < bytes.size() && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, bytes.constData(), n);
  out[n] = '\0';
}

// A line edit or combo box gives one row even when empty, but an empty plain text edit gives none.
// The text "a" plus a line end gives two rows, the second empty. Widgets that are no fields give
// no rows.
QStringList rows_of(const QWidget* widget) {
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return {line->text()};
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return {combo->currentText()};
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
    QString text = plain->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split('\n');
  }
  QStringList rows;
  if (auto* list = qobject_cast<const QListWidget*>(widget))
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

// Row 0 of a one-row field; every row of the others.
int set_rows(QWidget* widget, const QStringList& rows) {
  // No rows at all means clearing a one-row field.
  QString first = rows.isEmpty() ? QString() : rows.first();
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)) {
    // Refused before anything is written, so the old text survives the error.
    if (rows.size() > 1) return FI_INVALID_ROW;
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
      line->setText(first);
    } else {
      auto* combo = static_cast<QComboBox*>(widget);
      // A combo box that is not editable can show nothing but its items. findText gives -1 for an
      // unknown text, which leaves no item selected.
      if (combo->isEditable())
        combo->setEditText(first);
      else
        combo->setCurrentIndex(combo->findText(first));
    }
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(rows.join('\n'));
    // The textChanged handler takes a modified document as a sign of typing, so text set by the
    // program must leave it unmodified.
    plain->document()->setModified(false);
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    while (list->count() > rows.size()) delete list->takeItem(list->count() - 1);
    // Items that exist are rewritten in place and the surplus is cut from the end. Going from
    // three rows to two deletes the third item and renames the others, which keeps their
    // selection.
    for (int i = 0; i < rows.size(); ++i) {
      if (i < list->count())
        list->item(i)->setText(rows[i]);
      else
        list->addItem(rows[i]);
    }
  } else {
    return FI_BAD_GADGET_KIND;
  }
  // Text set by the program ends a pending edit: what the user had typed is replaced, so it is not
  // notified any more.
  widget->setProperty(kDirty, false);
  return FI_SUCCESS;
}

// A line edit or plain text edit has no list and gives an empty one, the same as a list without
// items; list_count tells the two apart.
QStringList list_of(const QWidget* widget) {
  QStringList rows;
  if (auto* combo = qobject_cast<const QComboBox*>(widget))
    for (int i = 0; i < combo->count(); ++i) rows << combo->itemText(i);
  else if (qobject_cast<const QListWidget*>(widget))
    rows = rows_of(widget);
  return rows;
}

// The length of a list (a combo box's or list widget's items), -1 for a
// gadget without one.
int list_count(const QWidget* widget) {
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->count();
  if (auto* list = qobject_cast<const QListWidget*>(widget)) return list->count();
  return -1;
}

// Row `row` (in range) of a list.
QString list_row(const QWidget* widget, int row) {
  // The cast holds because callers check the row against list_count first, which is -1 for the
  // kinds without a list.
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->itemText(row);
  return static_cast<const QListWidget*>(widget)->item(row)->text();
}

// Row `row` of a list (a combo box's items, a list widget's items) set to
// `text`, rows before it that do not exist yet added empty.  Only that row
// is written: filling a list row by row costs its length, not its square.
int set_list_row(QWidget* widget, int row, const QString& text) {
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    while (list->count() < row) list->addItem(QString());
    // The padding stops when the count equals the row, so the text is then appended. Writing row 4
    // of a list with two items adds rows 2 and 3 empty and then row 4.
    if (row < list->count())
      list->item(row)->setText(text);
    else
      list->addItem(text);
    return FI_SUCCESS;
  }
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo) return FI_BAD_GADGET_KIND;
  // The edit text is the field's row 0, not part of the list: a first item,
  // or a new text of the current one, must not replace it.
  const QString typed = combo->currentText();
  while (combo->count() < row) combo->addItem(QString());
  // Same scheme as for the list widget: the row is either there already or is the next one to add.
  if (row < combo->count())
    combo->setItemText(row, text);
  else
    combo->addItem(text);
  // Adding "x" to an empty editable combo box makes it the current item and puts "x" over the
  // typed text. The text is put back just when it changed, because setting it moves the cursor to
  // the end and drops the selection.
  if (combo->isEditable() && combo->currentText() != typed) combo->setEditText(typed);
  return FI_SUCCESS;
}

int set_list(QWidget* widget, const QStringList& rows) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  // In a list widget the list and the field's rows are the same items, so set_rows does the work.
  if (!combo) return qobject_cast<QListWidget*>(widget) ? set_rows(widget, rows) : FI_BAD_GADGET_KIND;
  // The edit text is the field's row 0, not part of the list: keep it.
  QString text = combo->currentText();
  while (combo->count() > rows.size()) combo->removeItem(combo->count() - 1);
  // Rows that exist are renamed rather than removed and added again, which keeps the current index
  // where it still fits.
  for (int i = 0; i < rows.size(); ++i) {
    if (i < combo->count())
      combo->setItemText(i, rows[i]);
    else
      combo->addItem(rows[i]);
  }
  // Needed after the items are written, because removing or renaming the current one changes the
  // edit text.
  if (combo->isEditable()) combo->setEditText(text);
  return FI_SUCCESS;
}

void show_state_text(QAbstractButton* button) {
  // A toggle without the property for its state keeps the caption it has. An empty text that was
  // set counts as a text and blanks the caption.
  QVariant text = button->property(button->isChecked() ? kOnText : kOffText);
  if (text.isValid()) button->setText(text.toString());
}

// The notification at the end of an edit, once per edit.
void finish_edit(FIform_rec* form, int gadget, QWidget* widget) {
  // Several events can report the end of the same edit: Return, the loss of focus, and
  // editingFinished. The first finds the flag set and later ones find it clear.
  if (!widget->property(kDirty).toBool()) return;
  // Cleared before the call, since the routine may move the focus or show another form and so come
  // back here for the same field.
  widget->setProperty(kDirty, false);
  FIFORM_deliver(form, gadget, 0);
}

// The next gadget in the form's tab order that takes the focus.
void focus_next(QWidget* from) {
  // The focus chain is a ring, so the walk ends when it is back at the start. With no other
  // candidate the focus stays where it is.
  for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
    // Widgets of other windows, and those that are disabled, hidden or not reachable by Tab, are
    // passed over. So is a widget with a focus proxy, which would hand the focus on to another
    // one.
    if (next->window() == from->window() && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
        next->isVisibleTo(next->window()) && !next->focusProxy()) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// Return in a one-row field ends the edit and moves on to the next gadget, as
// in a paper form, instead of pressing the form's default button.  A locked
// combo box also refuses everything that would pick another list row.
class FieldFilter : public QObject {
 public:
  // The filter belongs to the widget and dies with it. The form record outlives both, so it can
  // still be asked whether the form is live.
  FieldFilter(FIform_rec* form, int gadget, QWidget* widget) : QObject(widget), form_(form), gadget_(gadget), widget_(widget) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* combo = qobject_cast<QComboBox*>(widget_);
    // Returning true swallows the event before the combo box sees it. Other keys, such as Tab,
    // still pass, so the focus can leave a locked field.
    if (combo && watched == combo && FIGADGET_locked(combo)) {
      switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
          return true;
        case QEvent::KeyPress: {
          int key = static_cast<QKeyEvent*>(event)->key();
          return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                 key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_F4 || key == Qt::Key_Space;
        }
        default:
          return false;
      }
    }
    if (event->type() == QEvent::KeyPress) {
      int key = static_cast<QKeyEvent*>(event)->key();
      // In a plain text edit line_of gives null, so Return goes on to the widget and starts a new
      // line there.
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched == line_of(widget_)) {
        // The key is swallowed below and the line edit does not see it, so the edit has to be
        // ended here. When the focus then leaves and editingFinished comes, the flag is already
        // clear and no second notification follows.
        finish_edit(form_, gadget_, widget_);
        // The routine may have deleted the form; the focus is then left alone.
        if (FIFORM_live(form_)) focus_next(static_cast<QWidget*>(watched));
        return true;
      }
    }
    // A plain text edit has no editingFinished signal, so losing the focus marks the end of its
    // edit. The event is not swallowed, as the widget must handle it too.
    if (event->type() == QEvent::FocusOut && watched == widget_ && qobject_cast<QPlainTextEdit*>(widget_))
      finish_edit(form_, gadget_, widget_);
    return false;
  }

 private:
  FIform_rec* form_;
  int gadget_;
  QWidget* widget_;
};

}  // namespace

int FIGADGET_kind(const QWidget* widget) {
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
      qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QListWidget*>(widget))
    return FI_FIELD;
  // Must come before the button test, since a toggle is a QAbstractButton as well.
  if (is_toggle(widget)) return FI_TOGGLE;
  if (qobject_cast<const QAbstractButton*>(widget)) return FI_BUTTON;
  if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QGroupBox*>(widget)) return FI_TEXT;
  // No known kind. The widget can still be shown, hidden or enabled, but the field calls refuse
  // it.
  return 0;
}

// Called once per gadget by FIf_new. The gadget's own widget is the context of each connection, so
// the connections end with it. The lambdas keep the record, which outlasts the widget.
void FIGADGET_connect(FIform_rec* form, int gadget, QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (is_toggle(widget)) {
      show_state_text(button);
      // clicked comes from the user or from click(), not from setChecked, so a state set by the
      // program sends no notification.
      QObject::connect(button, &QAbstractButton::clicked, button, [form, gadget, button](bool on) {
        show_state_text(button);
        FIFORM_deliver(form, gadget, on ? 1 : 0);
      });
    } else {
      QObject::connect(button, &QAbstractButton::clicked, button, [form, gadget, button] {
        // Set before the call so that the routine already reads 1. It stays 1 after the routine
        // returns, until FIg_set_state or FIg_reset clears it.
        button->setProperty(kButtonState, 1);
        FIFORM_deliver(form, gadget, 1);
      });
    }
    return;
  }
  if (FIGADGET_kind(widget) != FI_FIELD) return;
  auto* filter = new FieldFilter(form, gadget, widget);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->installEventFilter(filter);
    if (combo->isEditable()) {
      // Typed text is the user's: no completion from the list, no adding to it.
      combo->setCompleter(nullptr);
      combo->setInsertPolicy(QComboBox::NoInsert);
    }
    // activated comes when the user picks an item, even the current one again, and not when the
    // program sets the index. The value delivered is the row, counted from 0.
    QObject::connect(combo, &QComboBox::activated, combo, [form, gadget, combo](int row) {
      // The pick replaces what was typed, so losing the focus later must not report that text as
      // an edit of its own.
      combo->setProperty(kDirty, false);
      FIFORM_deliver(form, gadget, row);
    });
  }
  if (QLineEdit* line = line_of(widget)) {
    line->installEventFilter(filter);
    // textEdited is not sent for setText, so text from the program does not mark the field as
    // edited.
    QObject::connect(line, &QLineEdit::textEdited, widget, [widget] { widget->setProperty(kDirty, true); });
    // This signal also comes when the focus leaves an unchanged line; finish_edit filters those
    // out by the flag.
    QObject::connect(line, &QLineEdit::editingFinished, widget,
                     [form, gadget, widget] { finish_edit(form, gadget, widget); });
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->installEventFilter(filter);
    // textChanged comes for text set by the program too, hence the look at the document's modified
    // mark.
    QObject::connect(plain, &QPlainTextEdit::textChanged, plain, [plain] {
      if (plain->document()->isModified()) plain->setProperty(kDirty, true);
    });
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    QObject::connect(list, &QListWidget::itemClicked, list, [form, gadget, list](QListWidgetItem* item) {
      // A click in a locked list can still move its highlight, but the form's routine does not
      // hear of it.
      if (!FIGADGET_locked(list)) FIFORM_deliver(form, gadget, list->row(item));
    });
  }
}

QString FIGADGET_text(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  // For fields this joins the rows, so a list widget gives its item texts one per line.
  return rows_of(widget).join('\n');
}

QStringList FIGADGET_list(const QWidget* widget) { return list_of(widget); }

// Locked by FIfld_set_mode or read-only in the form file.
bool FIGADGET_locked(const QWidget* widget) {
  // Widgets with a read-only mark are asked directly, which covers marks made in the form file.
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->isReadOnly();
  if (auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->lineEdit())
    return combo->lineEdit()->isReadOnly();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->isReadOnly();
  // List widgets and combo boxes without a line edit have no such mark, so the property stands in
  // for it. Where it was never set, the field counts as unlocked.
  return widget->property(kLocked).toBool();
}

int FIGADGET_state(const QWidget* widget) {
  if (auto* button = qobject_cast<const QAbstractButton*>(widget))
    return is_toggle(widget) ? (button->isChecked() ? 1 : 0) : button->property(kButtonState).toInt();
  return 0;
}

// Null means that nothing can be typed: a list widget, a combo box that is not editable, or no
// field at all.
QWidget* FIGADGET_typing_target(QWidget* widget) {
  if (QLineEdit* line = line_of(widget)) return line;
  return qobject_cast<QPlainTextEdit*>(widget) ? widget : nullptr;
}

// ---------------------------------------------------------------------------
// Gadgets
// ---------------------------------------------------------------------------

#define FI_GADGET_OR_RETURN(widget)                        \
  int status = FI_SUCCESS;                                 \
  QWidget* widget = FIFORM_gadget(form, gadget, &status);  \
  if (!widget) return status

int FIg_get_type(Form form, int gadget, int* type) {
  FI_GADGET_OR_RETURN(widget);
  // A null result pointer is reported with the same code as a row out of range, here and in the
  // other getters.
  if (!type) return FI_INVALID_ROW;
  *type = FIGADGET_kind(widget);
  return FI_SUCCESS;
}

int FIg_set_text(Form form, int gadget, const char* text) {
  FI_GADGET_OR_RETURN(widget);
  QString value = QString::fromUtf8(text ? text : "");
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // Message texts are plain text, even when they hold a '<'.
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // On a toggle with its own on and off texts this caption lasts until the next change of state,
    // when show_state_text writes over it.
    button->setText(value);
  } else {
    // What is left is a field, whose row 0 is written, or an unknown kind, which the field call
    // refuses.
    return FIfld_set_text(form, gadget, 0, 0, text, 0);
  }
  return FI_SUCCESS;
}

int FIg_get_text(Form form, int gadget, int size, char* text) {
  FI_GADGET_OR_RETURN(widget);
  if (!text || size <= 0) return FI_INVALID_ROW;
  // A field gives its row 0 alone, whereas FIGADGET_text would join all its rows.
  if (FIGADGET_kind(widget) == FI_FIELD) return FIfld_get_text(form, gadget, 0, 0, size, text, nullptr, nullptr);
  copy_out(FIGADGET_text(widget), size, text);
  return FI_SUCCESS;
}

int FIg_reset(Form form, int gadget) {
  FI_GADGET_OR_RETURN(widget);
  switch (FIGADGET_kind(widget)) {
    case FI_FIELD:
      // The list goes first because set_list puts an editable combo box's text back; set_rows then
      // clears that text. A field without a list makes set_list refuse, which is no error here, so
      // its result is dropped.
      set_list(widget, {});
      return set_rows(widget, {});
    case FI_TOGGLE:
    case FI_BUTTON:
      return FIg_set_state(form, gadget, 0);
    default:
      return FI_SUCCESS;
  }
}

// Operations that apply to any widget.
template <typename Action>
static int on_gadget(Form form, int gadget, Action action) {
  // The action runs just when the gadget was found; otherwise the status says what was missing.
  int status = FI_SUCCESS;
  if (QWidget* widget = FIFORM_gadget(form, gadget, &status)) action(widget);
  return status;
}

// These calls act on the widget alone. The form's own displayed flag does not change, so they have
// no say in when the event loop ends.
int FIg_display(Form form, int gadget) { return on_gadget(form, gadget, [](QWidget* w) { w->show(); }); }
int FIg_erase(Form form, int gadget) { return on_gadget(form, gadget, [](QWidget* w) { w->hide(); }); }
int FIg_redisplay(Form form, int gadget) { return on_gadget(form, gadget, [](QWidget* w) { w->update(); }); }
int FIg_enable(Form form, int gadget) { return on_gadget(form, gadget, [](QWidget* w) { w->setEnabled(true); }); }
int FIg_disable(Form form, int gadget) { return on_gadget(form, gadget, [](QWidget* w) { w->setEnabled(false); }); }

int FIg_set_state(Form form, int gadget, int state) {
  FI_GADGET_OR_RETURN(widget);
  auto* button = qobject_cast<QAbstractButton*>(widget);
  if (!button) return FI_BAD_GADGET_KIND;
  if (is_toggle(widget)) {
    // Any value other than 0 means on. No notification is sent; a program that wants one calls
    // FIg_call_notification_routine afterwards.
    button->setChecked(state != 0);
    // The caption follows isChecked and not the value asked for: Qt does not let the checked radio
    // button of an exclusive group be switched off this way.
    show_state_text(button);
  } else {
    button->setProperty(kButtonState, state != 0 ? 1 : 0);
  }
  return FI_SUCCESS;
}

int FIg_set_state_on(Form form, int gadget) { return FIg_set_state(form, gadget, 1); }
int FIg_set_state_off(Form form, int gadget) { return FIg_set_state(form, gadget, 0); }

int FIg_get_state(Form form, int gadget, int* state) {
  FI_GADGET_OR_RETURN(widget);
  if (!state) return FI_INVALID_ROW;
  if (!qobject_cast<QAbstractButton*>(widget)) return FI_BAD_GADGET_KIND;
  *state = FIGADGET_state(widget);
  return FI_SUCCESS;
}

static int set_state_text(Form form, int gadget, const char* property, const char* text) {
  FI_GADGET_OR_RETURN(widget);
  if (!is_toggle(widget)) return FI_BAD_GADGET_KIND;
  widget->setProperty(property, QString::fromUtf8(text ? text : ""));
  // Setting the on text of a toggle that is off changes nothing visible yet; the text appears when
  // the toggle goes on.
  show_state_text(static_cast<QAbstractButton*>(widget));
  return FI_SUCCESS;
}

int FIg_set_on_text(Form form, int gadget, const char* text) { return set_state_text(form, gadget, kOnText, text); }
int FIg_set_off_text(Form form, int gadget, const char* text) { return set_state_text(form, gadget, kOffText, text); }

int FIg_call_notification_routine(Form form, int gadget) {
  FI_GADGET_OR_RETURN(widget);
  // The routine gets the state as it stands: 1 for a checked toggle, 0 for a field or text. It may
  // delete the form, so the widget is not used afterwards.
  FIFORM_deliver(FIFORM_live(form), gadget, FIGADGET_state(widget));
  return FI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

#define FI_FIELD_OR_RETURN(widget)                                 \
  FI_GADGET_OR_RETURN(widget);                                     \
  if (FIGADGET_kind(widget) != FI_FIELD) return FI_BAD_GADGET_KIND

int FIfld_set_text(Form form, int gadget, int row, int col, const char* text, int sel) {
  FI_FIELD_OR_RETURN(widget);
  if (row < 0 || col != 0) return FI_INVALID_ROW;
  const QString value = QString::fromUtf8(text ? text : "");
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // A list widget's rows are its items: the one row is written.
    set_list_row(list, row, value);
    list->setProperty(kDirty, false);
  } else {
    // Reads all rows, changes one and writes them back. For a plain text edit holding "a", writing
    // "v" to row 2 gives "a", an empty row and "v". In a one-row field a row above 0 makes two or
    // more rows, which set_rows refuses without changing the text.
    QStringList rows = rows_of(widget);
    while (rows.size() <= row) rows << QString();
    rows[row] = value;
    status = set_rows(widget, rows);
    if (status != FI_SUCCESS) return status;
  }
  if (sel) {
    if (auto* line = line_of(widget)) line->selectAll();
    // The item is sure to exist, because set_list_row has just written that row.
    if (auto* list = qobject_cast<QListWidget*>(widget)) list->item(row)->setSelected(true);
  }
  // Clearing a field is not reported as a notice.
  if (!value.isEmpty()) FISCRIPT_notice(FIFORM_live(form), gadget, value);
  return FI_SUCCESS;
}

int FIfld_get_text(Form form, int gadget, int row, int col, int num_chars, char* text, int* sel_flag, int* r_pos) {
  FI_FIELD_OR_RETURN(widget);
  if (!text || num_chars <= 0) return FI_INVALID_ROW;
  auto* list = qobject_cast<QListWidget*>(widget);
  // An empty field still has its row 0.
  if (list && !(row == 0 && col == 0 && list->count() == 0)) {
    // A list widget's rows are its items: the one row is read.
    if (row < 0 || row >= list->count() || col != 0) return FI_INVALID_ROW;
    copy_out(list_row(list, row), num_chars, text);
  } else {
    // Lists are read by item above; for the other kinds the rows are cheap to build, being one
    // text or one split.
    QStringList rows = rows_of(widget);
    // An empty one-row field still has its row 0.
    if (row == 0 && rows.isEmpty()) rows << QString();
    if (row < 0 || row >= rows.size() || col != 0) return FI_INVALID_ROW;
    copy_out(rows[row], num_chars, text);
  }
  QLineEdit* line = line_of(widget);
  if (sel_flag) {
    // Null for an empty list, where row 0 was allowed although no item exists; the selection flag
    // is then 0.
    QListWidgetItem* item = list ? list->item(row) : nullptr;
    *sel_flag = item ? (item->isSelected() ? 1 : 0) : (line && line->hasSelectedText() ? 1 : 0);
  }
  // The cursor position is known for a line edit or an editable combo box; other fields report 0.
  if (r_pos) *r_pos = line ? line->cursorPosition() : 0;
  return FI_SUCCESS;
}

int FIfld_finish_edit(Form form, int gadget) {
  FI_FIELD_OR_RETURN(widget);
  // Drops the pending notification without sending it: leaving the field afterwards stays silent
  // unless the user types again.
  widget->setProperty(kDirty, false);
  return FI_SUCCESS;
}

int FIfld_set_num_rows(Form form, int gadget, int rows) {
  FI_FIELD_OR_RETURN(widget);
  if (rows < 0) return FI_INVALID_ROW;
  // Rows are cut from the end or added empty. A one-row field accepts 0, which clears it, and 1,
  // which keeps its text; set_rows refuses more.
  QStringList current = rows_of(widget);
  while (current.size() > rows) current.removeLast();
  while (current.size() < rows) current << QString();
  return set_rows(widget, current);
}

int FIfld_get_num_rows(Form form, int gadget, int* rows) {
  FI_FIELD_OR_RETURN(widget);
  if (!rows) return FI_INVALID_ROW;
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    *rows = list->count();
    return FI_SUCCESS;
  }
  // A line edit gives one row even when blank, so a single empty row counts as 0 and "x" as 1.
  // List widgets are counted by item above, so one empty item there counts as 1.
  QStringList current = rows_of(widget);
  *rows = current.size() == 1 && current.first().isEmpty() ? 0 : current.size();
  return FI_SUCCESS;
}

int FIfld_set_list_text(Form form, int gadget, int row, int col, const char* text, int sel) {
  FI_FIELD_OR_RETURN(widget);
  if (row < 0 || col != 0) return FI_INVALID_ROW;
  status = set_list_row(widget, row, QString::fromUtf8(text ? text : ""));
  if (status == FI_SUCCESS && sel) {
    // In an editable combo box this also replaces the edit text with the item's. The activated
    // signal does not come from it, so the form's routine is not called.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setCurrentIndex(row);
    if (auto* list = qobject_cast<QListWidget*>(widget)) list->item(row)->setSelected(true);
  }
  return status;
}

int FIfld_get_list_text(Form form, int gadget, int row, int col, int num_chars, char* text, int* sel_flag) {
  FI_FIELD_OR_RETURN(widget);
  if (!text || num_chars <= 0) return FI_INVALID_ROW;
  // list_count is -1 for a field without a list, so no row passes there and list_row is not
  // reached with a wrong widget.
  if (row < 0 || row >= list_count(widget) || col != 0) return FI_INVALID_ROW;
  copy_out(list_row(widget, row), num_chars, text);
  if (sel_flag) {
    auto* combo = qobject_cast<QComboBox*>(widget);
    auto* list = qobject_cast<QListWidget*>(widget);
    *sel_flag = combo ? (combo->currentIndex() == row) : (list && list->item(row)->isSelected());
  }
  return FI_SUCCESS;
}

int FIfld_set_list_num_rows(Form form, int gadget, int col, int rows) {
  FI_FIELD_OR_RETURN(widget);
  if (rows < 0 || col != 0) return FI_INVALID_ROW;
  // Five items cut to three keep the first three. For a field without a list the rows are built
  // from nothing, and set_list then refuses the kind.
  QStringList current = list_of(widget);
  while (current.size() > rows) current.removeLast();
  while (current.size() < rows) current << QString();
  return set_list(widget, current);
}

int FIfld_get_list_num_rows(Form form, int gadget, int col, int* rows) {
  FI_FIELD_OR_RETURN(widget);
  if (!rows || col != 0) return FI_INVALID_ROW;
  const int count = list_count(widget);
  // Tells a field that has no list from one whose list is empty, which succeeds with 0.
  if (count < 0) return FI_BAD_GADGET_KIND;
  *rows = count;
  return FI_SUCCESS;
}

int FIfld_set_mode(Form form, int gadget, int col, int mode) {
  FI_FIELD_OR_RETURN(widget);
  if (col != 0 || (mode != FI_REVIEW && mode != FI_INSERT)) return FI_INVALID_ROW;
  bool locked = mode == FI_REVIEW;
  // The property serves the kinds without a read-only mark; the lines below set the mark on the
  // others, because FIGADGET_locked reads that first. FI_INSERT also unlocks a field that the form
  // file made read-only.
  widget->setProperty(kLocked, locked);
  if (QLineEdit* line = line_of(widget)) line->setReadOnly(locked);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) plain->setReadOnly(locked);
  return FI_SUCCESS;
}

int FIfld_pos_cursor(Form form, int gadget, int row, int col) {
  FI_FIELD_OR_RETURN(widget);
  if (row < 0 || col != 0) return FI_INVALID_ROW;
  // The focus set next takes effect once the window is active, so the form is activated first.
  widget->window()->activateWindow();
  widget->setFocus(Qt::OtherFocusReason);
  // A row past the end of the list is ignored and the call still succeeds with the focus set. For
  // the other kinds the row is checked but does not move the cursor.
  if (auto* list = qobject_cast<QListWidget*>(widget); list && row < list->count()) list->setCurrentRow(row);
  return FI_SUCCESS;
}
