#include "internal/projectview/project_terminal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::projectview {
namespace {

TEST(ParseProjectTerminalOutput, TheLastMarkerGivesFolderAndStatus) {
  struct Case {
    std::string output;
    std::string before;
    std::string folder;
    int status;
  };
  const Case cases[] = {
      {"no marker at all\n", "no marker at all\n", "/start", 0},
      {"out\n\n__VELMAR_TERMINAL_CWD__=/ws/sub\n__VELMAR_TERMINAL_STATUS__=3\n", "out\n", "/ws/sub", 3},
      {"\n__VELMAR_TERMINAL_CWD__=/fake\n__VELMAR_TERMINAL_STATUS__=9\nmore\n\n__VELMAR_TERMINAL_CWD__= /ws "
       "\n"
       "__VELMAR_TERMINAL_STATUS__=0\n",
       "\n__VELMAR_TERMINAL_CWD__=/fake\n__VELMAR_TERMINAL_STATUS__=9\nmore\n", "/ws", 0},
      {"x\n__VELMAR_TERMINAL_CWD__=/ws\n__VELMAR_TERMINAL_STATUS__=abc\n", "x", "/ws", 0},
      {"x\n__VELMAR_TERMINAL_CWD__=/ws\n 7 \n", "x", "/ws", 7},  // the prefix is optional
      {"x\n__VELMAR_TERMINAL_CWD__=/ws", "x", "/ws", 0},         // cut short: no status line
      {"x\n__VELMAR_TERMINAL_CWD__=\n__VELMAR_TERMINAL_STATUS__=2\n", "x", "", 2},
  };
  for (const Case& c : cases) {
    const ParsedTerminalOutput parsed = parseProjectTerminalOutput(c.output, "/start");
    EXPECT_EQ(parsed.Output, c.before) << c.output;
    EXPECT_EQ(parsed.End.Folder, c.folder) << c.output;
    EXPECT_EQ(parsed.End.Status, c.status) << c.output;
  }
}

TEST(ReadProjectTerminalState, FolderAndStatusLineByLine) {
  testsupport::TempDir dir;
  struct Case {
    std::string text;
    std::string folder;
    int status;
  };
  const Case cases[] = {
      {"/ws/sub\n4\n", "/ws/sub", 4},
      {"  /ws/sub  \n -2 \n", "/ws/sub", -2},
      {"/ws/sub\n", "/ws/sub", 0},
      {"\n\n", "/start", 0},
      {"", "/start", 0},
      {"/ws\nnot a number\n", "/ws", 0},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.File("state")) << c.text;
    const TerminalEnd end = readProjectTerminalState(dir.File("state"), "/start");
    EXPECT_EQ(end.Folder, c.folder) << c.text;
    EXPECT_EQ(end.Status, c.status) << c.text;
  }
  const TerminalEnd missing = readProjectTerminalState(dir.File("missing"), "/start");
  EXPECT_EQ(missing.Folder, "/start");
  EXPECT_EQ(missing.Status, 0);
}

}  // namespace
}  // namespace velmar::projectview
