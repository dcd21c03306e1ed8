#include "tests/support/sqlite_cli.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/process.h"

namespace velmar::testsupport {

std::string RunSqliteCli(const std::string& db, const std::string& sql) {
  const std::string script = db + ".cli.sql";
  {
    std::ofstream out(script);
    out << sql << "\n";
  }
  // The program under test may be writing at the same moment: wait for its lock, as it waits for ours.
  const std::string cmd =
      "sqlite3 -batch -bail -cmd '.timeout 10000' " + ShellQuote(db) + " < " + ShellQuote(script) + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run sqlite3";
    return output;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove(script);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sqlite3 failed on: " << sql << "\n"
                                                             << output;
  return output;
}

}  // namespace velmar::testsupport
