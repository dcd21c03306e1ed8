// The sqlite3 command-line program as an outside reader of a database file.
#pragma once

#include <string>

namespace velmar::testsupport {

// Runs sql through `sqlite3 -batch -bail` on db and returns its standard output (rows one a line,
// columns separated by "|"). A failing run fails the calling test.
std::string RunSqliteCli(const std::string& db, const std::string& sql);

}  // namespace velmar::testsupport
