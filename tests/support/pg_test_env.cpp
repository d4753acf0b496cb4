/*
 * Gives tests their libpq connection strings. The base string is the first line of a file named by
 * an environment variable; the second function connects with it, recreates one database and
 * returns the string pointed at that database.
 */
#include "tests/support/pg_test_env.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>

std::string TLXTEST_postgres_conninfo(std::string* why) {
  const char* file = std::getenv("TLX_TEST_PG_INFO");
  if (!file || !*file) {
    if (why) *why = "TLX_TEST_PG_INFO is not set: run this test through ctest, which starts the server";
    return {};
  }
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.empty()) {
    if (why) *why = std::string("no PostgreSQL test server: ") + file + " is missing (see the pg_start test)";
    return {};
  }
  return line;
}

std::string TLXTEST_postgres_fresh_database(const std::string& name, std::string* why) {
  std::string base = TLXTEST_postgres_conninfo(why);
  if (base.empty()) return {};
  PGconn* conn = PQconnectdb(base.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    if (why) *why = std::string("cannot connect to the test server: ") + PQerrorMessage(conn);
    // A connection that failed still has to be finished, and its error text is copied first
    // because PQfinish frees it.
    PQfinish(conn);
    return {};
  }
  // Test database names are fixed identifiers chosen by the tests themselves.
  for (const std::string& sql : {"drop database if exists " + name + " with (force)", "create database " + name}) {
    // One PQexec for each statement: PostgreSQL refuses to create or drop a database inside a
    // transaction block.
    PGresult* res = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok && why) *why = sql + ": " + PQerrorMessage(conn);
    PQclear(res);
    if (!ok) {
      PQfinish(conn);
      return {};
    }
  }
  PQfinish(conn);
  std::string info = base;
  std::string::size_type at = info.find("dbname=");
  // The erase runs to the end, so dbname= has to be the last setting.
  if (at != std::string::npos) info.erase(at);
  return info + " dbname=" + name;
}
