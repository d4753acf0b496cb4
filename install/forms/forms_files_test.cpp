// Every form file loads through the forms library and has every gadget the
// program addresses, each with a widget that can do what the program does
// with it; labels sit beside their fields, the notice line is at the
// bottom, the tab order follows the fields, the default button is the one
// the form is for.  A scripted run takes pictures of the forms.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/hvwdg2/hvwdg2.h"
#include "platform/hvwdg2/script_run.h"

namespace {

// Checks the form files against a table of what the program needs from each, so a change to a form
// or to its use starts in that table. A parameterised fixture loads one form through the FI
// library, displays it and keeps both the form handle and its Qt window. The tests then work from
// both sides: library calls by gadget number, and Qt widgets found through their "gadget"
// property. Two separate tests check the size of the seeding form and run a script that saves
// pictures.
constexpr int kAny = 0;       // erased or shown only: any widget serves
constexpr unsigned kList = 1;    // a field with a list of rows to pick from
constexpr unsigned kNotice = 2;  // the notice line: a locked one-row field at the bottom

// An entry without flags gets 0, so only the existence and the type of its gadget are checked,
// plus the text round trip if it turns out to be a field.
struct GadgetUse {
  int gadget;
  int kind;
  unsigned flags = 0;
};

// The name loads the form and also labels its test cases. Only labels listed in label_of are
// checked, so an empty map passes that test without looking at anything. tab_order must hold at
// least one gadget, because the focus walk starts from its first entry.
struct FormUse {
  const char* name;
  std::vector<GadgetUse> gadgets;
  std::map<int, int> label_of;  // label gadget -> the field it names
  std::vector<int> tab_order;   // the input gadgets, in order
  int default_button;           // 0: none
};

// The gadgets the program uses, form by form.
const std::vector<FormUse> kForms = {
    {"proj_create",
     {{2, FI_BUTTON}, {4, FI_BUTTON}, {11, FI_TEXT}, {12, FI_TEXT}, {15, FI_TEXT}, {16, FI_TEXT}, {18, FI_TEXT},
      {21, FI_TEXT}, {27, FI_TEXT}, {13, FI_FIELD}, {17, FI_FIELD}, {19, FI_FIELD}, {22, FI_FIELD}, {26, FI_FIELD},
      {20, FI_FIELD, kList}, {25, FI_FIELD, kNotice}},
     {{11, 20}, {12, 13}, {16, 17}, {21, 22}, {18, 19}, {27, 26}},
     {20, 13, 17, 22, 19, 26, 2, 4},
     2},
    {"proj_app_cmds",
     {{11, FI_TEXT}, {18, FI_TEXT}, {26, FI_TEXT}, {12, FI_BUTTON}, {13, FI_BUTTON}, {21, FI_BUTTON}, {28, FI_BUTTON},
      {29, FI_BUTTON}, {15, FI_FIELD, kList}, {25, FI_FIELD, kNotice}, {27, FI_FIELD}, {4, FI_BUTTON}, {30, kAny},
      {37, kAny}},
     {{18, 15}, {26, 27}},
     {15, 12, 13, 28, 21, 29, 4},
     0},
    {"proj_applschem", {{11, FI_TEXT}, {17, FI_TEXT}, {24, FI_TOGGLE}, {1, FI_BUTTON}, {4, FI_BUTTON}}, {}, {24, 1, 4}, 1},
    {"proj_applseed",
     {{11, FI_TEXT}, {17, FI_TEXT}, {18, FI_TEXT}, {19, FI_TEXT}, {21, FI_FIELD, kList}, {22, FI_FIELD}, {23, FI_FIELD},
      {24, FI_TOGGLE}, {25, FI_FIELD, kNotice}, {1, FI_BUTTON}, {4, FI_BUTTON}},
     {{17, 21}, {18, 22}, {19, 23}},
     {21, 22, 23, 24, 1, 4},
     1},
    {"proj_error", {{11, FI_FIELD}, {12, FI_TEXT}, {1, FI_BUTTON}}, {}, {1}, 1},
    {"qdl_create_schema",
     {{26, FI_FIELD}, {29, FI_TEXT}, {53, FI_FIELD, kNotice}, {27, kAny}, {30, kAny}, {28, kAny}, {92, kAny}, {93, kAny},
      {1, FI_BUTTON}, {4, FI_BUTTON}},
     {},
     {26, 1},
     1},
};

// Climbs from the widget through its parents to the nearest one with a gadget number, so an inner
// part of a composite widget counts as its gadget. A null widget, or one with no numbered
// ancestor, gives -1.
int gadget_of(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (widget->property("gadget").isValid()) return widget->property("gadget").toInt();
  return -1;
}

// Searches all descendants but not the root itself, and returns null when no widget has the
// number.
QWidget* widget_of(QWidget* root, int gadget) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->property("gadget").isValid() && w->property("gadget").toInt() == gadget) return w;
  return nullptr;
}

class FormFile : public ::testing::TestWithParam<FormUse> {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can rely on a loaded
    // form. The form path has to be set before the form is asked for by name.
    ASSERT_EQ(FI_enter(), FI_SUCCESS);
    FI_set_form_path(FORMS_FOLDER);
    ASSERT_EQ(FIf_new(1, GetParam().name, nullptr, &form), FI_SUCCESS) << GetParam().name;
    void* window = nullptr;
    FIf_get_window(form, &window);
    root = static_cast<QWidget*>(window);
    FIf_display(form);
  }
  void TearDown() override { FIf_delete(form); }
  Form form = nullptr;
  QWidget* root = nullptr;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of FormUse; without it,
// failures would show the parameter as raw bytes.
void PrintTo(const FormUse& use, std::ostream* out) { *out << use.name; }

TEST_P(FormFile, HasEveryGadgetWithASuitableWidget) {
  // Becomes the bottom edge of the lowest visible gadget in window coordinates: a widget at y 300
  // with height 20 gives 320. The notice line must end exactly there.
  int lowest = 0;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->property("gadget").isValid() && w->isVisibleTo(root))
      lowest = std::max(lowest, w->mapTo(root, QPoint(0, w->height())).y());
  for (const GadgetUse& use : GetParam().gadgets) {
    SCOPED_TRACE("gadget " + std::to_string(use.gadget));
    int type = -1;
    // Asked for kAny gadgets too: their type is free, but they must exist.
    ASSERT_EQ(FIg_get_type(form, use.gadget, &type), FI_SUCCESS);
    if (use.kind != kAny) {
      EXPECT_EQ(type, use.kind);
    }
    if (use.flags & kList) {
      EXPECT_EQ(FIfld_set_list_text(form, use.gadget, 0, 0, "row", 0), FI_SUCCESS);
      int rows = 0;
      EXPECT_EQ(FIfld_get_list_num_rows(form, use.gadget, 0, &rows), FI_SUCCESS);
      EXPECT_EQ(rows, 1);
    }
    // Goes by the type found, not the type listed, so a kAny gadget that is a field must also take
    // text and give it back.
    if (type == FI_FIELD) {
      EXPECT_EQ(FIfld_set_text(form, use.gadget, 0, 0, "text", 0), FI_SUCCESS);
      char out[16] = "";
      EXPECT_EQ(FIfld_get_text(form, use.gadget, 0, 0, sizeof out, out, nullptr, nullptr), FI_SUCCESS);
      EXPECT_STREQ(out, "text");
    }
    if (use.flags & kNotice) {
      QWidget* notice = widget_of(root, use.gadget);
      EXPECT_EQ(notice->property("readOnly").toBool(), true) << "the user does not type into the notice line";
      EXPECT_EQ(notice->mapTo(root, QPoint(0, notice->height())).y(), lowest) << "the notice line is at the bottom";
    }
  }
}

TEST_P(FormFile, LabelsNameTheirFields) {
  for (auto [label_gadget, field_gadget] : GetParam().label_of) {
    auto* label = qobject_cast<QLabel*>(widget_of(root, label_gadget));
    ASSERT_NE(label, nullptr) << label_gadget;
    // A label without a buddy gives -1 here and fails the comparison.
    EXPECT_EQ(gadget_of(label->buddy()), field_gadget) << "label " << label_gadget;
    QWidget* field = widget_of(root, field_gadget);
    // Both boxes are mapped to the window because label and field may have different parents.
    // QRect::right() is left + width - 1, so a label at x 10 with width 80 ends at 89 and a field
    // starting at 90 passes.
    QRect label_box(label->mapTo(root, QPoint(0, 0)), label->size());
    QRect field_box(field->mapTo(root, QPoint(0, 0)), field->size());
    EXPECT_LT(label_box.right(), field_box.left()) << "label " << label_gadget << " stands left of its field";
    // The vertical spans only have to overlap: a label from 100 to 119 matches a field from 110 to
    // 134.
    EXPECT_TRUE(label_box.top() < field_box.bottom() && field_box.top() < label_box.bottom())
        << "label " << label_gadget << " is on its field's line";
  }
}

TEST_P(FormFile, TabOrderAndDefaultButton) {
  const std::vector<int>& order = GetParam().tab_order;
  std::set<int> wanted(order.begin(), order.end());
  QWidget* start = widget_of(root, order.front());
  // A widget with a focus proxy hands its focus on, so the walk begins at the widget that really
  // receives it.
  if (start->focusProxy()) start = start->focusProxy();
  std::vector<int> seen;
  QWidget* w = start;
  // The focus chain is a ring, so the walk ends on coming back to its start; the test stands at
  // the end because the first widget is the start.
  do {
    int gadget = gadget_of(w);
    // Records a gadget at its first tab stop only, so several focusable parts of one field count
    // once. Stops outside the expected list are skipped and do not fail the test.
    if ((w->focusPolicy() & Qt::TabFocus) && wanted.count(gadget) && (seen.empty() || seen.back() != gadget) &&
        std::find(seen.begin(), seen.end(), gadget) == seen.end())
      seen.push_back(gadget);
    w = w->nextInFocusChain();
  } while (w && w != start);
  EXPECT_EQ(seen, order);

  // With default_button 0 no button may be the default, since no listed gadget is 0 and an
  // unnumbered button gives -1.
  for (QPushButton* button : root->findChildren<QPushButton*>())
    EXPECT_EQ(button->isDefault(), gadget_of(button) == GetParam().default_button) << gadget_of(button);
}

// The form name becomes the suffix of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, FormFile, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormFiles, SeedingFormIsLargeEnoughNotToBeMadeAgain) {
  ASSERT_EQ(FI_enter(), FI_SUCCESS);
  FI_set_form_path(FORMS_FOLDER);
  Form form = nullptr;
  ASSERT_EQ(FIf_new(3, "proj_applseed", nullptr, &form), FI_SUCCESS);
  int width = 0, height = 0;
  FIf_get_size(form, &width, &height);
  EXPECT_GE(width, 250);
  EXPECT_GE(height, 250);
  FIf_delete(form);
}

TEST(FormFiles, ScriptedRunTakesPictures) {
  std::filesystem::path folder = SCRIPTRUN_folder(FORMS_BUILD_FOLDER, "snapshots");
  std::string create = (folder / "proj_create.png").string(), error = (folder / "proj_error.png").string();
  // Pictures left by an earlier run would let the checks at the end pass without a new snapshot.
  std::filesystem::remove(create);
  std::filesystem::remove(error);
  // One command per line; the picture paths are spliced in and must match the snapshot lines
  // expected in the output.
  std::string script =
      "type proj_create 20 P1001\n"
      "type proj_create 13 Demo Plant Extension\n"
      "snapshot proj_create " + create + "\n"
      "snapshot proj_error " + error + "\n"
      "press proj_error 1\n"
      "press proj_create 4\n";
  SCRIPTRUN_result run =
      SCRIPTRUN_run(folder, "snapshots", script, FORMS_SCRIPT_DRIVER,
                    {"proj_create", "proj_error", "@11=Unable to create table tltable_101 in schema tl_p1001."},
                    {std::string("HVWDG2_DRIVER_FORMS=") + FORMS_FOLDER});
  EXPECT_EQ(run.status, 0) << run.out;
  // The text given to the driver after "@11=" must come back in the error line, which ties the
  // argument to the form that was shown.
  SCRIPTRUN_expect_lines(run.out, {"shown proj_create", "shown proj_error",
                                   "error proj_error [Error]: Unable to create table tltable_101 in schema tl_p1001.",
                                   "snapshot proj_create " + create, "snapshot proj_error " + error, "loop ended 0"});
  EXPECT_TRUE(SCRIPTRUN_is_png(create));
  EXPECT_TRUE(SCRIPTRUN_is_png(error));
}

}  // namespace
