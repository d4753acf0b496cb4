// Connection to the PostgreSQL test server that the "postgres" test fixture starts.
#pragma once

#include <string>

// The libpq connection string of the test server (read from the file named by
// TLX_TEST_PG_INFO).  Empty, with `why` filled, when the fixture did not run.
std::string TLXTEST_postgres_conninfo(std::string* why = nullptr);

// A fresh, empty database on the test server for one test, dropped first when it
// exists; returns the connection string naming it (empty on failure, `why` filled).
std::string TLXTEST_postgres_fresh_database(const std::string& name, std::string* why = nullptr);
