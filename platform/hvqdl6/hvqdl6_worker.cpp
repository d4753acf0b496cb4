// The second process of the client's concurrency tests.  It reaches the
// database the test names in QDL_DATABASE through libhvqdl6.so, like the
// program does.
//
//   hvqdl6_worker hold-lock SCHEMA TABLE
//       autocommit off, lock TABLE, print "locked"; after a line on standard
//       input insert a row (-1) into TABLE, print "inserted"; after another
//       line commit, print "done".
//   hvqdl6_worker counter SCHEMA ROUNDS
//       ROUNDS transactions that each lock table counter, read its n, write
//       n + 1 back and log n + 1 in table counted.
//   hvqdl6_worker inserts SCHEMA ROUNDS ROWS ID
//       ROUNDS transactions of ROWS inserts each into table rows (ID, seq).
//   hvqdl6_worker batch SCHEMA ROWS ID
//       ROWS executions of one prepared insert into table rows (ID, seq),
//       committed every 7000 rows and at the end.
//   hvqdl6_worker create SCHEMA ID ROWS
//       connect, print "ready", and after a line on standard input create
//       schema SCHEMA and print "won" or "lost: " and the error text; then,
//       winner or not, create table wID (n) there and insert ROWS rows.
//   hvqdl6_worker idle SCHEMA
//       read from a table of SCHEMA (its file is open then), print "open",
//       and end after a line on standard input.
//
// Exit status 0 when every step worked; otherwise the client's error text on
// standard error and status 1.
#include "platform/hvqdl6/hvqdl6.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

bool run(const std::string& text, bool no_row_ok = false) {
  short id = -1;
  int rc = QDLXint_execute_immediate(&id, nullptr, text.c_str(), nullptr, 7, 0, 0);
  if (rc == 0 || (no_row_ok && rc == QDL_NO_MORE_ROWS)) return true;
  char* error = nullptr;
  QDLXint_report_error(nullptr, &error);
  std::fprintf(stderr, "hvqdl6_worker: %s: status %d: %s\n", text.c_str(), rc, error ? error : "");
  return false;
}

// The single integer that a query gives.
bool read_number(const std::string& text, int& out) {
  short id = -1;
  QDLsqlvar var{};
  int ind = 0;
  var.data = &out;
  var.ind = &ind;
  var.type = QDL_TYPE_INTEGER;
  var.length = 4;
  QDLsqlda da{1, 1, &var};
  bool ok = QDLXint_prepare(&id, text.c_str(), 1, 0) == 0 && QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0) == 0 &&
            QDLXint_fetch(id, nullptr, &da, 0, 7) == 0;
  if (!ok) {
    char* error = nullptr;
    QDLXint_report_error(nullptr, &error);
    std::fprintf(stderr, "hvqdl6_worker: %s: %s\n", text.c_str(), error ? error : "");
  }
  if (id >= 0) QDLXint_clear(&id, nullptr, 7);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hvqdl6_worker hold-lock|counter|inserts|batch|create|idle SCHEMA ...\n");
    return 2;
  }
  const std::string job = argv[1], schema = argv[2];
  if (job == "create") {
    int count = 0;
    QDLXget_schema_names(nullptr, &count);  // connected before the start line
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    short id = -1;
    if (QDLXint_execute_immediate(&id, nullptr, ("create schema " + schema).c_str(), nullptr, 7, 0, 0) == 0) {
      std::cout << "won" << std::endl;
    } else {
      char* error = nullptr;
      QDLXint_report_error(nullptr, &error);
      std::cout << "lost: " << (error ? error : "") << std::endl;
    }
  }
  bool ok = run("default schema " + schema);
  if (ok && job == "hold-lock" && argc == 4) {
    const std::string table = argv[3];
    std::string line;
    ok = run("set transaction autocommit off") && run("lock tables " + table + " in exclusive mode");
    std::cout << (ok ? "locked" : "failed") << std::endl;
    std::getline(std::cin, line);
    ok = ok && run("insert into " + table + " values (-1)");
    std::cout << (ok ? "inserted" : "failed") << std::endl;
    std::getline(std::cin, line);
    ok = ok && run("commit") && run("set transaction autocommit on");
    std::cout << (ok ? "done" : "failed") << std::endl;
  } else if (ok && job == "counter" && argc == 4) {
    const int rounds = std::atoi(argv[3]);
    ok = run("set transaction autocommit off");
    for (int r = 0; ok && r < rounds; ++r) {
      int n = 0;
      ok = run("lock tables counter in exclusive mode") && read_number("select n from counter", n) &&
           run("update counter set n = " + std::to_string(n + 1)) &&
           run("insert into counted values (" + std::to_string(n + 1) + ")") && run("commit");
      if (!ok) run("rollback");
    }
    ok = run("set transaction autocommit on") && ok;
  } else if (ok && job == "inserts" && argc == 6) {
    const int rounds = std::atoi(argv[3]), rows = std::atoi(argv[4]);
    const std::string worker = argv[5];
    ok = run("set transaction autocommit off");
    for (int r = 0; ok && r < rounds; ++r) {
      for (int k = 0; ok && k < rows; ++k)
        ok = run("insert into rows values (" + worker + ", " + std::to_string(r * rows + k) + ")");
      ok = ok && run("commit");
    }
    ok = run("set transaction autocommit on") && ok;
  } else if (ok && job == "batch" && argc == 5) {
    const int rows = std::atoi(argv[3]);
    int values[2] = {std::atoi(argv[4]), 0};
    QDLsqlvar vars[2] = {};
    for (int k = 0; k < 2; ++k) {
      vars[k].data = &values[k];
      vars[k].type = QDL_TYPE_INTEGER;
      vars[k].length = 4;
    }
    QDLsqlda da{2, 2, vars};
    short id = -1;
    ok = run("set transaction autocommit off") &&
         QDLXint_prepare(&id, "insert into rows values (?, ?)", 1, 0) == 0;
    for (int seq = 0; ok && seq < rows; ++seq) {
      values[1] = seq;
      ok = QDLXint_execute(&id, nullptr, &da, 7, 1, 0) == 0 && ((seq + 1) % 7000 || run("commit"));
    }
    ok = ok && QDLXint_clear(&id, nullptr, 7) == 0 && run("commit") && run("set transaction autocommit on");
    if (!ok) {
      char* error = nullptr;
      QDLXint_report_error(nullptr, &error);
      std::fprintf(stderr, "hvqdl6_worker: batch: %s\n", error ? error : "");
    }
  } else if (ok && job == "create" && argc == 5) {
    const std::string table = std::string("w") + argv[3];
    const int rows = std::atoi(argv[4]);
    ok = run("create table " + table + " (n integer)");
    for (int k = 0; ok && k < rows; ++k)
      ok = run("insert into " + table + " values (" + std::to_string(k) + ")");
  } else if (ok && job == "idle" && argc == 3) {
    int n = 0;
    ok = read_number("select count(*) from qdl5tables", n);
    std::cout << (ok ? "open" : "failed") << std::endl;
    std::string line;
    std::getline(std::cin, line);
  } else if (ok) {
    std::fprintf(stderr, "hvqdl6_worker: unknown job or arguments\n");
    ok = false;
  }
  QDLXterminate();
  return ok ? 0 : 1;
}
