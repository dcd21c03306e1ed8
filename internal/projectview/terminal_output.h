// The output rules of the project terminal: how much of a command's output a result keeps, the
// notices added to it, and how a live stream cuts the output into pieces, so that no character is
// ever split (a client decodes each piece on its own).
//
// Thread-safety: pure functions; a TerminalPieces belongs to one stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::projectview {

// A result keeps at most this many bytes of output, its end.
inline constexpr size_t kTerminalOutputLimit = 262'144;
// A streamed piece of output is at most this long.
inline constexpr size_t kTerminalPieceLimit = 4096;

inline constexpr std::string_view kTerminalTimeoutNotice = "\n命令执行超过 60 秒，已终止。";
inline constexpr std::string_view kTerminalLeftWorkspaceNotice =
    "\n当前目录已离开项目工作目录，已回到项目根目录。";

// The last kTerminalOutputLimit bytes of output, starting on a whole character: the bytes of a
// character cut off at the front are dropped too.
std::string lastTerminalOutput(std::string_view output);

// Cuts a byte stream, as it arrives, into pieces of at most kTerminalPieceLimit bytes that never
// end inside a character: a character still unfinished at the end of what arrived waits for the
// next bytes. Bytes that form no character are passed on as they are.
class TerminalPieces {
 public:
  // The pieces that chunk completes, in order.
  std::vector<std::string> Add(std::string_view chunk);
  // At the end of the stream: what was held back (an unfinished character), or "".
  std::string Finish();

 private:
  std::string pending_;
};

}  // namespace velmar::projectview
