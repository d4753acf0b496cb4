// Filling the list of a field row by row, as the project form fills its list
// of registered project numbers, against Qt filling the same widget directly
// in the same run.
//
// For a list widget and an editable combo box, N rows are set one call of
// FIfld_set_list_text each, and N rows are added with the widget's own
// addItem.  A fill whose cost grows with the length of the list shows the
// same cost per row at every N: the figure "growth" (cost per row at the
// largest N over the cost per row at the smallest) stays near 1, where a
// fill that rewrites the list on every call grows with N.
//
//   forms_list_bench [--rows N]   largest N (default 100000); the smallest is N / 100
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/hvwdg2/hvwdg2.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListGadget = 16;
constexpr int kComboGadget = 14;

const char* const kForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>bench</class>
 <widget class="QDialog" name="bench">
  <layout class="QVBoxLayout" name="rows">
   <item>
    <widget class="QComboBox" name="combo">
     <property name="editable"><bool>true</bool></property>
     <property name="gadget" stdset="0"><number>14</number></property>
    </widget>
   </item>
   <item>
    <widget class="QListWidget" name="list">
     <property name="gadget" stdset="0"><number>16</number></property>
    </widget>
   </item>
  </layout>
 </widget>
</ui>
)";

std::vector<std::string> row_texts(int rows) {
  std::vector<std::string> texts;
  texts.reserve(rows);
  for (int row = 0; row < rows; ++row) texts.push_back("P" + std::to_string(100000 + row));
  return texts;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds to fill a new form's gadget with the rows through the library.
double fill_through_library(int gadget, const std::vector<std::string>& texts) {
  Form form = nullptr;
  if (FIf_new(1, "bench", nullptr, &form) != FI_SUCCESS) {
    std::fprintf(stderr, "forms_list_bench: the form cannot be made\n");
    std::exit(1);
  }
  const auto start = Clock::now();
  for (size_t row = 0; row < texts.size(); ++row)
    FIfld_set_list_text(form, gadget, static_cast<int>(row), 0, texts[row].c_str(), 0);
  const double elapsed = seconds_since(start);
  int rows = 0;
  FIfld_get_list_num_rows(form, gadget, 0, &rows);
  if (rows != static_cast<int>(texts.size())) {
    std::fprintf(stderr, "forms_list_bench: %d rows instead of %zu\n", rows, texts.size());
    std::exit(1);
  }
  FIf_delete(form);
  return elapsed;
}

// Seconds for the widget's own addItem of the same rows.
template <typename Widget>
double fill_directly(const std::vector<std::string>& texts) {
  Widget widget;
  if constexpr (std::is_same_v<Widget, QComboBox>) widget.setEditable(true);
  const auto start = Clock::now();
  for (const std::string& text : texts) widget.addItem(QString::fromStdString(text));
  return seconds_since(start);
}

struct Side {
  const char* name;
  int gadget;
  double (*direct)(const std::vector<std::string>&);
};

}  // namespace

int main(int argc, char** argv) {
  int largest = 100000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rows") == 0) largest = std::atoi(argv[i + 1]);
  if (largest < 100) {
    std::fprintf(stderr, "usage: forms_list_bench [--rows N]  (N at least 100)\n");
    return 2;
  }
  if (FI_enter() != FI_SUCCESS) return 1;
  QTemporaryDir folder;
  std::ofstream(folder.filePath("bench.ui").toStdString()) << kForm;
  FI_set_form_path(folder.path().toUtf8().constData());

  const Side sides[] = {{"list widget", kListGadget, fill_directly<QListWidget>},
                        {"combo box", kComboGadget, fill_directly<QComboBox>}};
  const int sizes[] = {largest / 100, largest / 10, largest};
  std::printf("%-12s %8s %14s %14s %8s\n", "gadget", "rows", "library rows/s", "Qt rows/s", "ratio");
  for (const Side& side : sides) {
    double first_per_row = 0, last_per_row = 0;
    for (int rows : sizes) {
      const std::vector<std::string> texts = row_texts(rows);
      const double library = fill_through_library(side.gadget, texts);
      const double direct = side.direct(texts);
      std::printf("%-12s %8d %14.0f %14.0f %8.2f\n", side.name, rows, rows / library, rows / direct,
                  library / direct);
      last_per_row = library / rows;
      if (first_per_row == 0) first_per_row = last_per_row;
    }
    std::printf("%-12s growth of the cost per row from %d to %d rows: %.2f\n\n", side.name, sizes[0], largest,
                last_per_row / first_per_row);
  }
  return 0;
}
