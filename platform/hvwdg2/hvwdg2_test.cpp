// The forms library in one process: loading forms by name from the search
// path, the gadget and field operations on every widget kind, notifications
// from user actions, and the hooks it installs in the platform layer.
#include "platform/hvwdg2/hvwdg2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sys/sys.h"

namespace {

std::string forms_folder(const char* sub) { return std::string(HVWDG2_TEST_FORMS) + "/" + sub; }

// One call of the notification routine. The defaulted comparison looks at all four values, form
// handle included, so a test can compare the whole recorded sequence with one EXPECT_EQ.
struct Event {
  int label;
  int gadget;
  double value;
  Form form;
  bool operator==(const Event&) const = default;
};
std::vector<Event> events;
// The gadget whose notification makes record delete the form. The default -1 matches none of the
// gadgets pressed here, so deletion happens only in a test that sets this.
int delete_on_gadget = -1;

// The event is stored before the form is deleted, so a test that deletes inside the notification
// still finds it. From then on the handle in the event is good for comparing only.
void record(int label, int gadget, double value, Form form) {
  events.push_back({label, gadget, value, form});
  if (gadget == delete_on_gadget) FIf_delete(form);
}

// Gives each test a fresh "probe" form with label 7, whose notifications go through record into
// the shared events vector. The form is made but not displayed; tests that need focus or
// visibility call FIf_display themselves.
class Forms : public ::testing::Test {
 protected:
  // FI_enter runs again for every test in the same process and has to succeed each time. The form
  // path must be set before FIf_new, which looks the name up in it, and the shared state is
  // cleared so that nothing carries over from the test before.
  void SetUp() override {
    ASSERT_EQ(FI_enter(), FI_SUCCESS);
    FI_set_form_path(forms_folder("forms_a").c_str());
    events.clear();
    delete_on_gadget = -1;
    ASSERT_EQ(FIf_new(7, "probe", record, &form), FI_SUCCESS);
  }
  // Also runs after a test that has already deleted the form. FIf_delete then returns
  // FI_INVALID_FORM, which is ignored here.
  void TearDown() override { FIf_delete(form); }

  // Finds the Qt widget behind a gadget number through the "gadget" property on the form's
  // descendants. The isValid test matters because a widget without the property converts to 0 and
  // would pass for gadget 0. A widget of another class than T gives nullptr, as does a number not
  // found.
  template <typename T>
  T* widget(int gadget) {
    for (QWidget* w : root()->findChildren<QWidget*>())
      if (w->property("gadget").toInt() == gadget && w->property("gadget").isValid()) return qobject_cast<T*>(w);
    return nullptr;
  }
  QWidget* root() {
    void* window = nullptr;
    FIf_get_window(form, &window);
    return static_cast<QWidget*>(window);
  }
  // Reads one row of column 0. A failure comes back as "status N" instead of text, so a single
  // string comparison covers both the status and the content. The size may be at most 200, the
  // length of the local buffer.
  std::string text(int gadget, int row = 0, int size = 200) {
    char buffer[200] = "?";
    int status = FIfld_get_text(form, gadget, row, 0, size, buffer, nullptr, nullptr);
    return status == FI_SUCCESS ? buffer : "status " + std::to_string(status);
  }

  Form form = nullptr;
};

// ---------------------------------------------------------------------------
// Loading by name
// ---------------------------------------------------------------------------

TEST(FormLoading, ByNameFromTheSearchPathInOrder) {
  ASSERT_EQ(FI_enter(), FI_SUCCESS);
  std::string a = forms_folder("forms_a"), b = forms_folder("forms_b");
  std::string a_backslashed = a;
  // The same folder written with backslashes must be found as well, so every '/' in the copy is
  // swapped.
  for (char& c : a_backslashed)
    if (c == '/') c = '\\';
  // "shadow" exists in both folders with different texts, so the text of gadget 10 tells which
  // folder won: "a;b" gives "from a" and "b;a" gives "from b". Empty entries, as in ";a;;", are
  // skipped. An unknown name, an unusable form file and an empty name each have their own status.
  struct Case {
    std::string path;
    const char* name;
    int status;
    const char* which;  // text of gadget 10 of the form found
  } cases[] = {
      {a + ";" + b, "shadow", FI_SUCCESS, "from a"},
      {b + ";" + a, "shadow", FI_SUCCESS, "from b"},
      {a + ";" + b, "only_b", FI_SUCCESS, "only b"},
      {";" + a + ";;", "shadow", FI_SUCCESS, "from a"},
      {a_backslashed, "shadow", FI_SUCCESS, "from a"},
      {a, "only_b", FI_NO_SUCH_FORM, nullptr},
      {a, "broken", FI_FORM_FILE_BAD, nullptr},
      {a, "twice", FI_FORM_FILE_BAD, nullptr},
      {a, "", FI_INVALID_FORM, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    FI_set_form_path(c.path.c_str());
    // Starts as a non-null dummy, so that finding nullptr after a failure proves FIf_new cleared
    // the output itself.
    Form form = reinterpret_cast<Form>(1);
    EXPECT_EQ(FIf_new(3, c.name, nullptr, &form), c.status);
    if (c.status != FI_SUCCESS) {
      EXPECT_EQ(form, nullptr);
      continue;
    }
    char text[64] = "";
    EXPECT_EQ(FIg_get_text(form, 10, sizeof text, text), FI_SUCCESS);
    EXPECT_STREQ(text, c.which);
    int label = 0;
    EXPECT_EQ(FIf_get_label(form, &label), FI_SUCCESS);
    EXPECT_EQ(label, 3);
    EXPECT_EQ(FIf_delete(form), FI_SUCCESS);
  }
}

TEST(FormLoading, SymbolPathServesImages) {
  ASSERT_EQ(FI_enter(), FI_SUCCESS);
  // The picture is written into the build tree, so the test needs no image file of its own.
  QDir folder(QString(HVWDG2_BUILD_FOLDER) + "/symbols");
  folder.mkpath(".");
  QImage(4, 4, QImage::Format_RGB32).save(folder.filePath("mark.png"));
  // The first folder does not exist, so the lookup has to go on to the second. The result is
  // visible through Qt's own file lookup under the "sym:" prefix.
  FI_set_symbol_path(("/nonexistent;" + folder.path().toStdString()).c_str());
  EXPECT_TRUE(QFile::exists("sym:mark.png"));
  // Setting the path replaces the earlier one; if it were added to it, mark.png would still be
  // found.
  FI_set_symbol_path("/nonexistent");
  EXPECT_FALSE(QFile::exists("sym:mark.png"));
}

// ---------------------------------------------------------------------------
// Gadget and field operations
// ---------------------------------------------------------------------------

TEST_F(Forms, KindsOfGadgets) {
  // Gadgets 13 to 16 are a line edit, a combo box, a text box and a list widget, yet all report
  // FI_FIELD: the type names the role of the gadget, not its widget class.
  struct {
    int gadget;
    int type;
  } cases[] = {{10, FI_TEXT}, {11, FI_BUTTON}, {12, FI_TOGGLE}, {13, FI_FIELD}, {14, FI_FIELD},
               {15, FI_FIELD}, {16, FI_FIELD}, {25, FI_FIELD}};
  for (auto c : cases) {
    int type = -1;
    EXPECT_EQ(FIg_get_type(form, c.gadget, &type), FI_SUCCESS);
    EXPECT_EQ(type, c.type) << c.gadget;
  }
  int type = -1;
  EXPECT_EQ(FIg_get_type(form, 99, &type), FI_NO_SUCH_GADGET);
}

TEST_F(Forms, TextsOfEveryKindRoundTrip) {
  for (int gadget : {10, 11, 12, 13, 14, 15, 16}) {
    // The value contains the gadget number, so a text that landed in the wrong gadget would show
    // up as a mismatch.
    std::string value = "text of " + std::to_string(gadget);
    ASSERT_EQ(FIg_set_text(form, gadget, value.c_str()), FI_SUCCESS) << gadget;
    char out[64] = "";
    ASSERT_EQ(FIg_get_text(form, gadget, sizeof out, out), FI_SUCCESS) << gadget;
    EXPECT_EQ(out, value) << gadget;
  }
  // A label shows a message text as it is, markup characters included.
  FIg_set_text(form, 10, "<b>a</b> & b");
  // QLabel's default format guesses whether a text is markup and would show this one with a bold
  // "a"; only PlainText keeps the tags visible.
  EXPECT_EQ(widget<QLabel>(10)->textFormat(), Qt::PlainText);
}

TEST_F(Forms, FieldRowsByKind) {
  // Gadgets 13 and 14 hold one row, so row 1 or 2 is refused. Gadgets 15 and 16 grow to reach the
  // row: setting row 3 of an empty gadget 15 leaves 4 rows, 0 to 3.
  struct Case {
    int gadget;
    int row;
    int status;  // of setting that row
    int rows;    // rows after it
  } cases[] = {
      {13, 0, FI_SUCCESS, 1}, {13, 1, FI_INVALID_ROW, 0}, {14, 0, FI_SUCCESS, 1}, {14, 2, FI_INVALID_ROW, 0},
      {15, 0, FI_SUCCESS, 1}, {15, 3, FI_SUCCESS, 4},     {16, 2, FI_SUCCESS, 3}, {13, -1, FI_INVALID_ROW, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("gadget " + std::to_string(c.gadget) + " row " + std::to_string(c.row));
    // Brings the gadget back to no rows, so the count afterwards comes from this case alone. That
    // is why the refused cases expect 0 rows.
    FIg_reset(form, c.gadget);
    EXPECT_EQ(FIfld_set_text(form, c.gadget, c.row, 0, "x", 0), c.status);
    int rows = -1;
    EXPECT_EQ(FIfld_get_num_rows(form, c.gadget, &rows), FI_SUCCESS);
    EXPECT_EQ(rows, c.rows);
    if (c.status != FI_SUCCESS) continue;
    EXPECT_EQ(text(c.gadget, c.row), "x");
    if (c.row > 0) {
      EXPECT_EQ(text(c.gadget, c.row - 1), "");
    }
    // The row count used as an index is one past the last row, so reading it must fail.
    EXPECT_EQ(text(c.gadget, c.rows), "status " + std::to_string(FI_INVALID_ROW));
  }
  EXPECT_EQ(FIfld_set_text(form, 15, 0, 1, "x", 0), FI_INVALID_ROW);  // only column 0
  // Gadget 15 still has 4 rows from its last case, so this call shortens it to 2.
  EXPECT_EQ(FIfld_set_num_rows(form, 15, 2), FI_SUCCESS);
  int rows = 0;
  FIfld_get_num_rows(form, 15, &rows);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(text(13), "") << "an empty one-row field still has row 0";
}

TEST_F(Forms, ReadingCutsAtTheBufferAtACharacterBoundary) {
  // The size counts the terminating zero. "abcdef" with size 4 leaves room for 3 bytes, giving
  // "abc". The third value is two characters of 2 bytes each: 3 bytes would cut the second in
  // half, so only the first is returned. Size 1 holds the zero alone and gives an empty text.
  struct {
    const char* value;
    int size;
    const char* read;
  } cases[] = {{"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"\xC3\xA4\xC3\xB6", 4, "\xC3\xA4"}, {"abc", 1, ""}};
  for (auto c : cases) {
    FIfld_set_text(form, 13, 0, 0, c.value, 0);
    EXPECT_EQ(text(13, 0, c.size), c.read) << c.value << " " << c.size;
  }
  char buffer[4];
  // A size of 0 has no room even for the terminating zero, so the call is refused instead of
  // writing to the buffer.
  EXPECT_EQ(FIfld_get_text(form, 13, 0, 0, 0, buffer, nullptr, nullptr), FI_INVALID_ROW);
}

TEST_F(Forms, ListRowsKeepTheFieldText) {
  FIfld_set_text(form, 14, 0, 0, "typed", 0);
  ASSERT_EQ(FIfld_set_list_num_rows(form, 14, 0, 0), FI_SUCCESS);
  const char* names[] = {"P100", "P200", "P300"};
  // Each call sets the row just past the end, so the list grows by one row at a time, from the 0
  // rows set above to 3.
  for (int row = 0; row < 3; ++row) ASSERT_EQ(FIfld_set_list_text(form, 14, row, 0, names[row], 0), FI_SUCCESS);
  EXPECT_EQ(text(14), "typed");
  int rows = 0;
  EXPECT_EQ(FIfld_get_list_num_rows(form, 14, 0, &rows), FI_SUCCESS);
  EXPECT_EQ(rows, 3);
  char out[16] = "";
  int sel = -1;
  EXPECT_EQ(FIfld_get_list_text(form, 14, 1, 0, sizeof out, out, &sel), FI_SUCCESS);
  EXPECT_STREQ(out, "P200");
  EXPECT_EQ(FIfld_get_list_text(form, 14, 3, 0, sizeof out, out, &sel), FI_INVALID_ROW);
  // Cutting the list to one row must leave the typed text alone, although a combo box shows both
  // in one widget.
  FIfld_set_list_num_rows(form, 14, 0, 1);
  FIfld_get_list_num_rows(form, 14, 0, &rows);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(text(14), "typed");
  // Lists exist on combo boxes and list widgets only.
  EXPECT_EQ(FIfld_set_list_text(form, 13, 0, 0, "x", 0), FI_BAD_GADGET_KIND);
  EXPECT_EQ(FIfld_set_list_text(form, 10, 0, 0, "x", 0), FI_BAD_GADGET_KIND);
  EXPECT_EQ(FIfld_set_list_text(form, 14, -1, 0, "x", 0), FI_INVALID_ROW);
}

// The list of a combo box held in a model that counts every read and write
// of an item, and every row it gains.
class CountingModel : public QStandardItemModel {
 public:
  // Inserted rows are counted through the signal, since they need not pass through setData. Rows 2
  // to 4 arriving together add 4 - 2 + 1 = 3.
  explicit CountingModel(QObject* parent) : QStandardItemModel(parent) {
    connect(this, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { accesses += last - first + 1; });
  }
  QVariant data(const QModelIndex& index, int role) const override {
    ++accesses;
    return QStandardItemModel::data(index, role);
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    ++accesses;
    return QStandardItemModel::setData(index, value, role);
  }
  // Mutable because data is const and still has to count the read.
  mutable long long accesses = 0;
};

// Filling a list row by row touches each row a few times, not every row
// before it again: the work grows with the length of the list.  Checked as
// it fills, so that a list that costs the square of its length fails early.
TEST_F(Forms, FillingAListTouchesOnlyTheRowsSet) {
  auto* combo = widget<QComboBox>(14);
  ASSERT_NE(combo, nullptr);
  // The combo box is the model's parent and deletes it along with itself. The model is put in
  // before the first row is set, so that the whole filling is counted.
  auto* model = new CountingModel(combo);
  combo->setModel(model);
  FIfld_set_text(form, 14, 0, 0, "typed", 0);
  constexpr int kRows = 100000;
  constexpr int kChunk = 1000;
  constexpr long long kPerRow = 8;  // generous: a handful of accesses per row
  for (int row = 0; row < kRows; ++row) {
    const std::string name = "P" + std::to_string(row);
    ASSERT_EQ(FIfld_set_list_text(form, 14, row, 0, name.c_str(), 0), FI_SUCCESS);
    // After the first 1000 rows the limit is 8 * 1000 = 8000 accesses. Touching every earlier row
    // again for each new one would need about 1000 * 1000 / 2 = 500000 by then, so such a list
    // fails at the first check and not after 100000 rows.
    if ((row + 1) % kChunk == 0)
      ASSERT_LE(model->accesses, kPerRow * (row + 1)) << "after " << row + 1 << " rows";
  }
  // Setting a row again writes that row only.
  const long long before = model->accesses;
  ASSERT_EQ(FIfld_set_list_text(form, 14, kRows / 2, 0, "middle", 0), FI_SUCCESS);
  EXPECT_LE(model->accesses - before, kPerRow);
  int rows = 0;
  EXPECT_EQ(FIfld_get_list_num_rows(form, 14, 0, &rows), FI_SUCCESS);
  EXPECT_EQ(rows, kRows);
  char out[32] = "";
  EXPECT_EQ(FIfld_get_list_text(form, 14, kRows - 1, 0, sizeof out, out, nullptr), FI_SUCCESS);
  EXPECT_STREQ(out, ("P" + std::to_string(kRows - 1)).c_str());
  EXPECT_EQ(FIfld_get_list_text(form, 14, kRows / 2, 0, sizeof out, out, nullptr), FI_SUCCESS);
  EXPECT_STREQ(out, "middle");
  EXPECT_EQ(text(14), "typed") << "the field's own text is not part of the list";
  // A row beyond the end adds empty rows before it, as before.
  ASSERT_EQ(FIfld_set_list_text(form, 14, kRows + 2, 0, "last", 0), FI_SUCCESS);
  EXPECT_EQ(FIfld_get_list_num_rows(form, 14, 0, &rows), FI_SUCCESS);
  // Setting row kRows + 2 makes rows 0 to 100002, which is 100003 in all. The two rows in between,
  // 100000 and 100001, exist and are empty.
  EXPECT_EQ(rows, kRows + 3);
  EXPECT_EQ(FIfld_get_list_text(form, 14, kRows + 1, 0, sizeof out, out, nullptr), FI_SUCCESS);
  EXPECT_STREQ(out, "");
}

TEST_F(Forms, ResetClearsByKind) {
  FIfld_set_text(form, 13, 0, 0, "x", 0);
  FIfld_set_text(form, 14, 0, 0, "x", 0);
  FIg_set_state_on(form, 12);
  FIg_set_state_on(form, 11);
  // A label (10) accepts the reset as well, so a program can reset any of these kinds without
  // asking for the type first.
  for (int gadget : {13, 14, 12, 11, 10}) EXPECT_EQ(FIg_reset(form, gadget), FI_SUCCESS) << gadget;
  EXPECT_EQ(text(13), "");
  EXPECT_EQ(text(14), "");
  // Both start at -1, so the zeros expected below can only have been written by the calls.
  int rows = -1, state = -1;
  FIfld_get_list_num_rows(form, 14, 0, &rows);
  EXPECT_EQ(rows, 0);
  for (int gadget : {11, 12}) {
    EXPECT_EQ(FIg_get_state(form, gadget, &state), FI_SUCCESS);
    EXPECT_EQ(state, 0) << gadget;
  }
}

TEST_F(Forms, StatesAndToggleTexts) {
  auto* toggle = widget<QCheckBox>(12);
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), "Copied") << "the off text from the form file";
  // Any value other than 0 counts as on: 5 reads back as 1. The toggle changes its caption with
  // its state, while the button stays "Go". For field 13 both calls leave the state alone, so it
  // keeps its -1.
  struct {
    int gadget;
    int set;
    int status;
    int state;
    const char* text;
  } cases[] = {
      {12, 1, FI_SUCCESS, 1, "Shared"}, {12, 0, FI_SUCCESS, 0, "Copied"}, {12, 5, FI_SUCCESS, 1, "Shared"},
      {11, 1, FI_SUCCESS, 1, "Go"},     {11, 0, FI_SUCCESS, 0, "Go"},     {13, 1, FI_BAD_GADGET_KIND, -1, nullptr},
  };
  for (auto c : cases) {
    EXPECT_EQ(FIg_set_state(form, c.gadget, c.set), c.status) << c.gadget;
    int state = -1;
    FIg_get_state(form, c.gadget, &state);
    EXPECT_EQ(state, c.state) << c.gadget;
    if (c.text) {
      EXPECT_EQ(widget<QAbstractButton>(c.gadget)->text().toStdString(), c.text);
    }
  }
  // The last toggle case above left gadget 12 on, so the new on text has to appear at once,
  // without another change of state.
  FIg_set_on_text(form, 12, "Used where it lies");
  EXPECT_EQ(toggle->text(), "Used where it lies");
  EXPECT_EQ(FIg_set_on_text(form, 11, "x"), FI_BAD_GADGET_KIND);
}

TEST_F(Forms, ShowHideEnableLock) {
  QWidget* line = widget<QLineEdit>(13);
  FIg_erase(form, 13);
  // The form itself is not displayed here, so isVisible would be false in any case. isVisibleTo
  // asks whether the widget would show if the form did.
  EXPECT_FALSE(line->isVisibleTo(root()));
  FIg_display(form, 13);
  EXPECT_TRUE(line->isVisibleTo(root()));
  FIg_disable(form, 11);
  EXPECT_FALSE(widget<QPushButton>(11)->isEnabled());
  FIg_enable(form, 11);
  EXPECT_TRUE(widget<QPushButton>(11)->isEnabled());
  EXPECT_EQ(FIg_redisplay(form, 13), FI_SUCCESS);
  for (int gadget : {13, 14, 15}) {
    EXPECT_EQ(FIfld_set_mode(form, gadget, 0, FI_REVIEW), FI_SUCCESS);
    QLineEdit* edit = gadget == 14 ? widget<QComboBox>(14)->lineEdit() : widget<QLineEdit>(13);
    // Takes the line edit when there is one and otherwise looks at the text box. Gadget 15
    // therefore passes a null line, while 13 and 14 are judged by their line edits, the combo box
    // by the one inside it.
    bool (*read_only)(QWidget*, QLineEdit*) = [](QWidget* plain, QLineEdit* line) {
      return line ? line->isReadOnly() : static_cast<QPlainTextEdit*>(plain)->isReadOnly();
    };
    QLineEdit* one_row = gadget == 15 ? nullptr : edit;
    EXPECT_TRUE(read_only(widget<QPlainTextEdit>(15), one_row)) << gadget;
    FIfld_set_mode(form, gadget, 0, FI_INSERT);
    EXPECT_FALSE(read_only(widget<QPlainTextEdit>(15), one_row)) << gadget;
  }
  EXPECT_EQ(FIfld_set_mode(form, 13, 0, 7), FI_INVALID_ROW);
  EXPECT_EQ(FIfld_set_mode(form, 10, 0, FI_REVIEW), FI_BAD_GADGET_KIND);
}

TEST_F(Forms, FormOperations) {
  int width = 0, height = 0, shown = -1;
  EXPECT_EQ(FIf_get_size(form, &width, &height), FI_SUCCESS);
  EXPECT_EQ(width, 420) << "the form file's size";
  EXPECT_EQ(height, 360);
  int datum = 0;
  void* user = nullptr;
  FIf_set_user_pointer(form, &datum);
  FIf_get_user_pointer(form, &user);
  EXPECT_EQ(user, &datum);
  EXPECT_EQ(root()->objectName(), "probe");
  FIf_is_displayed(form, &shown);
  EXPECT_EQ(shown, 0);
  // Creating a form does not show it; display and erase only switch the visibility, and the handle
  // stays valid throughout.
  FIf_display(form);
  FIf_is_displayed(form, &shown);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(root()->isVisible());
  FIf_erase(form);
  FIf_is_displayed(form, &shown);
  EXPECT_EQ(shown, 0);
}

TEST_F(Forms, ADeletedFormIsRecognised) {
  // A second form is deleted here so that the fixture's own stays alive for TearDown.
  Form other = nullptr;
  ASSERT_EQ(FIf_new(8, "probe", nullptr, &other), FI_SUCCESS);
  ASSERT_EQ(FIf_delete(other), FI_SUCCESS);
  int shown = 0;
  char out[8];
  // Calls on a form, a gadget and a field all have to recognise the stale handle, and a second
  // delete must report it too. A null handle gets the same status.
  EXPECT_EQ(FIf_is_displayed(other, &shown), FI_INVALID_FORM);
  EXPECT_EQ(FIf_delete(other), FI_INVALID_FORM);
  EXPECT_EQ(FIfld_set_text(other, 13, 0, 0, "x", 0), FI_INVALID_FORM);
  EXPECT_EQ(FIg_get_text(other, 10, sizeof out, out), FI_INVALID_FORM);
  EXPECT_EQ(FIf_display(nullptr), FI_INVALID_FORM);
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

TEST_F(Forms, UserActionsNotifyOnceProgramChangesNever) {
  FIf_display(form);
  auto* line = widget<QLineEdit>(13);
  QTest::keyClicks(line, "P100");
  EXPECT_TRUE(events.empty()) << "no event while typing";
  QTest::keyClick(line, Qt::Key_Return);
  QTest::keyClick(line, Qt::Key_Return);  // nothing new typed: no second event
  FIfld_set_text(form, 13, 0, 0, "set by the program", 0);
  // Switches the toggle on without an event, so the user's click below turns it off and reports
  // value 0.
  FIg_set_state_on(form, 12);
  widget<QPushButton>(11)->click();
  auto* toggle = widget<QCheckBox>(12);
  toggle->click();  // on -> off
  // Emits the signal Qt sends when a user picks a row, without opening the popup. The row number
  // becomes the value of the event, here 1.
  emit widget<QComboBox>(14)->activated(1);
  auto* list = widget<QListWidget>(16);
  list->addItem("first");
  list->addItem("second");
  emit list->itemClicked(list->item(1));
  FIg_set_state_on(form, 12);
  // The one event the program asks for itself: it carries the toggle's current state, 1, whereas
  // the silent FIg_set_state_on before it adds nothing.
  FIg_call_notification_routine(form, 12);
  std::vector<Event> want = {{7, 13, 0, form}, {7, 11, 1, form}, {7, 12, 0, form},
                             {7, 14, 1, form}, {7, 16, 1, form}, {7, 12, 1, form}};
  EXPECT_EQ(events, want);
  EXPECT_EQ(text(13), "set by the program");
  int state = 0;
  FIg_get_state(form, 11, &state);
  EXPECT_EQ(state, 1) << "a pressed button stays on until the program resets it";
}

TEST_F(Forms, LeavingAnEditedFieldNotifiesItFirst) {
  FIf_display(form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(root())) << "focus moves only in the active window";
  auto* line = widget<QLineEdit>(13);
  line->setFocus();
  QTest::keyClicks(line, "abc");
  // The finishing step the program takes before it reads the field.
  EXPECT_EQ(FIfld_finish_edit(form, 13), FI_SUCCESS);
  // Focus leaves the field, but FIfld_finish_edit has already settled the edit, so no notification
  // follows.
  widget<QPushButton>(11)->setFocus();
  EXPECT_TRUE(events.empty()) << "the program took the edit itself";
  line->setFocus();
  // One more character makes the field edited again, so leaving it now notifies exactly once. The
  // button only receives the focus and is not pressed, so it adds no event.
  QTest::keyClicks(line, "d");
  widget<QPushButton>(11)->setFocus();
  std::vector<Event> want = {{7, 13, 0, form}};
  EXPECT_EQ(events, want);
}

TEST_F(Forms, PositionTheCursor) {
  FIf_display(form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(root()));
  EXPECT_EQ(FIfld_pos_cursor(form, 13, 0, 0), FI_SUCCESS);
  EXPECT_EQ(QApplication::focusWidget(), widget<QLineEdit>(13));
  EXPECT_EQ(FIfld_pos_cursor(form, 14, 0, 0), FI_SUCCESS);
  EXPECT_EQ(QApplication::focusWidget(), widget<QComboBox>(14));
  // Setting row 2 also creates rows 0 and 1, so the list has a third row for the cursor to go to.
  FIfld_set_text(form, 16, 2, 0, "third", 0);
  EXPECT_EQ(FIfld_pos_cursor(form, 16, 2, 0), FI_SUCCESS);
  EXPECT_EQ(widget<QListWidget>(16)->currentRow(), 2);
  EXPECT_EQ(FIfld_pos_cursor(form, 11, 0, 0), FI_BAD_GADGET_KIND);
  EXPECT_EQ(FIf_raise(form), FI_SUCCESS);
}

TEST_F(Forms, CloseAndEscapePressTheCloseGadget) {
  FIf_display(form);
  root()->close();
  // The key goes to a field inside the form and still counts as pressing gadget 4, giving the same
  // event as closing the window.
  QTest::keyClick(widget<QLineEdit>(13), Qt::Key_Escape);
  std::vector<Event> want = {{7, 4, 1, form}, {7, 4, 1, form}};
  EXPECT_EQ(events, want);
  int shown = 0;
  FIf_is_displayed(form, &shown);
  EXPECT_EQ(shown, 1) << "the program decides what the close means";
}

TEST_F(Forms, DeleteInsideItsOwnNotification) {
  FIf_display(form);
  // Makes record delete the form while the button's own click is still being handled, the case in
  // which the widgets must outlive the call.
  delete_on_gadget = 4;
  widget<QPushButton>(4)->click();
  ASSERT_EQ(events.size(), 1u);
  int shown = 0;
  // The handle is invalid at once, even before the event loop has run again.
  EXPECT_EQ(FIf_is_displayed(form, &shown), FI_INVALID_FORM);
  QCoreApplication::processEvents();  // the widgets go now
  EXPECT_EQ(FIfld_set_text(form, 13, 0, 0, "x", 0), FI_INVALID_FORM);
}

// ---------------------------------------------------------------------------
// The event loop and the platform hooks
// ---------------------------------------------------------------------------

TEST_F(Forms, LoopWithoutScriptOnNoDisplayEndsAtOnce) {
  EXPECT_EQ(FI_process_forms(), FI_SUCCESS) << "no form shown: nothing to wait for";
  FIf_display(form);
  // With a form shown but neither a script nor a display, the loop returns a failure instead of
  // waiting forever.
  EXPECT_EQ(FI_process_forms(), FI_SCRIPT_FAILED) << "nobody could answer the form";
}

TEST_F(Forms, WaitCursorNests) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Busy calls are counted: after two, one release leaves the cursor in place and the second
  // removes it.
  SYSCURSOR_set_busy(true);
  SYSCURSOR_set_busy(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SYSCURSOR_set_busy(false);
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  SYSCURSOR_set_busy(false);
  SYSCURSOR_set_busy(false);  // one too many does no harm
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Forms, BoxesWithoutADisplayTakeTheDefault) {
  struct {
    // With nobody to answer, each set of buttons has a fixed answer, the agreeing one: OK or Yes.
    SYSBOX_buttons buttons;
    SYSBOX_answer answer;
  } cases[] = {{SYSBOX_OK, SYSBOX_ANSWER_OK}, {SYSBOX_YES_NO, SYSBOX_ANSWER_YES}, {SYSBOX_OK_CANCEL, SYSBOX_ANSWER_OK}};
  for (auto c : cases) EXPECT_EQ(SYSBOX_show("Caption", "Text", SYSBOX_QUESTION, c.buttons), c.answer);
}

TEST_F(Forms, ChildWaitsKeepEventsFlowing) {
  bool fired = false;
  // A zero timer fires only when Qt handles events, so it shows whether SYSPROC_run kept the loop
  // going during the child's 0.3 seconds.
  QTimer::singleShot(0, [&fired] { fired = true; });
  ASSERT_EQ(SYSPROC_run({"sleep", "0.3"}, 20), 0);
  EXPECT_TRUE(fired) << "the timer ran while the child was waited for";
}

}  // namespace
