/*
 * Runs the parser over a table of argument lists, comparing the address where parsing succeeds and
 * the exit code and usage text where it ends the program.
 */
#include "cmd/velmar-pet/command_line.h"

#include <gtest/gtest.h>

namespace velmar::pet {
namespace {

TEST(PetCommandLine, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string server;
    std::optional<int> exit_code;
  } cases[] = {
      {"no arguments: the default address", {}, "http://127.0.0.1:8765", std::nullopt},
      {"--server with the next argument", {"--server", "http://127.0.0.1:9000"}, "http://127.0.0.1:9000", std::nullopt},
      {"-server=value", {"-server=x"}, "x", std::nullopt},
      {"--server=value with a trailing slash", {"--server=http://h/"}, "http://h/", std::nullopt},
      {"an empty value after =", {"-server="}, "", std::nullopt},
      {"an unknown option", {"--bogus"}, "", 2},
      {"-h", {"-h"}, "", 0},
      {"-help", {"--help"}, "", 0},
      {"-server without a value", {"-server"}, "", 2},
      {"a plain argument ends the options", {"extra", "--bogus"}, "http://127.0.0.1:8765", std::nullopt},
  };
  for (const Case& c : cases) {
    const PetCommandLine got = ParsePetCommandLine(c.args);
    EXPECT_EQ(got.exit_code, c.exit_code) << c.name;
    // The empty server in rows with an exit code is only a filler and is not compared: the parser
    // leaves the default address there.
    if (c.exit_code) {
      EXPECT_NE(got.message.find("Usage of velmar-pet:"), std::string::npos) << c.name;
      EXPECT_NE(got.message.find("velmar 主程序地址"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(got.server, c.server) << c.name;
    }
  }
  // Typed with two dashes but reported with one, because the parser strips the dashes and the
  // message puts back its own.
  EXPECT_NE(ParsePetCommandLine({"--bogus"}).message.find("flag provided but not defined: -bogus"),
            std::string::npos);
}

}  // namespace
}  // namespace velmar::pet
