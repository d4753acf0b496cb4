// Conditions over lists of unique numbers.
//
// A dump load or a file list can name thousands of rows by unique number; one
// "in" list of them all would exceed what the database takes in one
// statement.  The sorted numbers are walked once: a run of numbers whose
// neighbours are at most the gap apart becomes "col between a and d", single
// numbers (and runs of exactly two inside the walk) gather in a pending
// in-list that is closed into the clause when it holds 254 values, and a
// clause that has reached the length limit is closed and the next one
// started.  The pending in-list is kept apart from the clause text, so it
// does not count towards the limit and carries over into the next clause.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec_state.h"
#include "projmk/refdata/rdbatt.h"

namespace {

constexpr int64_t gap = 1;

class clause_writer {
 public:
  explicit clause_writer(std::string column) : column_(std::move(column)) {}

  void value(int64_t v) {
    if (!started_) {
      started_ = true;
      first_ = last_ = v;
    } else if (v <= last_ + gap) {
      last_ = v;
    } else {
      close_run_inside();
      first_ = last_ = v;
    }
    if (static_cast<int>(clause_.size()) >= SQLBLD_CLAUSE_LIMIT) {
      clause_ += ")";
      done_.push_back(clause_);
      clause_ = "(";
    }
  }

  std::vector<std::string> finish() {
    if (started_) {
      // The last run becomes a range even when it holds just two numbers.
      if (last_ > first_)
        between();
      else
        pending(first_);
      if (pending_count_ > 0) term(pending_ + ")");
      clause_ += ")";
      done_.push_back(clause_);
    }
    return done_;
  }

 private:
  void close_run_inside() {
    if (last_ == first_) {
      pending(first_);
    } else if (last_ - first_ == gap) {
      pending(first_);
      pending(last_);
    } else {
      between();
    }
  }

  void between() { term(column_ + " between " + std::to_string(first_) + " and " + std::to_string(last_)); }

  void pending(int64_t v) {
    if (pending_count_ == 0) {
      pending_ = column_ + " in (" + std::to_string(v);
      pending_count_ = 1;
    } else if (pending_count_ == SQLBLD_IN_LIST_MAX - 1) {
      term(pending_ + "," + std::to_string(v) + ")");
      pending_.clear();
      pending_count_ = 0;
    } else {
      pending_ += "," + std::to_string(v);
      ++pending_count_;
    }
  }

  void term(const std::string& text) {
    if (clause_.size() > 1) clause_ += " or ";
    clause_ += text;
  }

  std::string column_;
  std::string clause_ = "(";
  std::string pending_;
  int pending_count_ = 0;
  bool started_ = false;
  int64_t first_ = 0, last_ = 0;
  std::vector<std::string> done_;
};

void keep_list(const std::vector<std::string>& texts, SQLBLD_text_list* list) {
  list->count = static_cast<int>(texts.size());
  list->texts = static_cast<char**>(SQLDA_allocate_current(sizeof(char*) * (texts.size() + 1)));
  for (size_t i = 0; i < texts.size(); ++i) list->texts[i] = SQLBLD_keep(texts[i]);
}

}  // namespace

int SQLBLD_number_clauses(const char* column, int count, int32_t* numbers, SQLBLD_text_list* clauses) {
  *clauses = {};
  if (!SQLEXEC_plain_name(column) || count < 0) return 0;
  std::sort(numbers, numbers + count);
  std::string name(column);
  name.erase(name.find_last_not_of(' ') + 1);
  clause_writer writer(name);
  for (int i = 0; i < count; ++i) writer.value(numbers[i]);
  keep_list(writer.finish(), clauses);
  return 1;
}

int SQLBLD_number_in_list(int count, const int32_t* numbers, SQLBLD_text_list* clauses) {
  *clauses = {};
  char column[20];
  RDBATT_get_name_by_no(0, column);
  if (!SQLEXEC_plain_name(column) || count < 0) return 0;
  if (count > SQLBLD_PLAIN_LIST_MAX) {
    std::vector<int32_t> sorted(numbers, numbers + count);
    return SQLBLD_number_clauses(column, count, sorted.data(), clauses);
  }
  if (count == 0) return 1;
  std::string text = std::string(column) + " in (";
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(numbers[i]);
  keep_list({text + ")"}, clauses);
  return 1;
}
