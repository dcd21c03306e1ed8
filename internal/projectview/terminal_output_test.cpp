#include "internal/projectview/terminal_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/utf8.h"

namespace velmar::projectview {
namespace {

TEST(LastTerminalOutput, TheEndStartingOnAWholeCharacter) {
  EXPECT_EQ(lastTerminalOutput("short"), "short");
  const std::string exact(kTerminalOutputLimit, 'a');
  EXPECT_EQ(lastTerminalOutput(exact), exact);
  EXPECT_EQ(lastTerminalOutput("head" + exact), exact);
  // 文 (3 bytes) straddles the cut: its last two bytes would begin the kept end.
  const std::string tail(kTerminalOutputLimit - 2, 'b');
  EXPECT_EQ(lastTerminalOutput("x文" + tail), tail);
  const std::string whole = "文" + std::string(kTerminalOutputLimit - 3, 'c');
  EXPECT_EQ(lastTerminalOutput("x" + whole), whole);
}

TEST(TerminalPieces, BoundedPiecesThatNeverEndInsideACharacter) {
  TerminalPieces pieces;
  EXPECT_EQ(pieces.Add("ab\xE6"), std::vector<std::string>{"ab"});
  EXPECT_EQ(pieces.Add("\x96"), std::vector<std::string>{}) << "still unfinished";
  EXPECT_EQ(pieces.Add("\x87!"), std::vector<std::string>{"文!"});
  EXPECT_EQ(pieces.Finish(), "");

  // One chunk longer than a piece, with a character across the piece limit.
  const std::string chunk = std::string(kTerminalPieceLimit - 1, 'a') + "文" + std::string(5000, 'b');
  const std::vector<std::string> cut = pieces.Add(chunk);
  std::string joined;
  for (const std::string& piece : cut) {
    EXPECT_LE(piece.size(), kTerminalPieceLimit);
    EXPECT_TRUE(base::utf8::Valid(piece));
    joined += piece;
  }
  EXPECT_EQ(joined, chunk);
  EXPECT_EQ(cut.front(), std::string(kTerminalPieceLimit - 1, 'a'));

  // Bytes that form no character pass as they are; an unfinished one at the end comes out last.
  EXPECT_EQ(pieces.Add("\xFF\x80z\xF0\x9F"), std::vector<std::string>{"\xFF\x80z"});
  EXPECT_EQ(pieces.Finish(), "\xF0\x9F");
  EXPECT_EQ(pieces.Finish(), "");
}

}  // namespace
}  // namespace velmar::projectview
