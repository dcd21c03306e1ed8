#include "internal/projectview/terminal_output.h"

#include <utility>

#include "internal/base/utf8.h"

namespace velmar::projectview {

std::string lastTerminalOutput(std::string_view output) {
  if (output.size() <= kTerminalOutputLimit) return std::string(output);
  std::string_view tail = output.substr(output.size() - kTerminalOutputLimit);
  tail.remove_prefix(base::utf8::CutHeadLength(tail));
  return std::string(tail);
}

std::vector<std::string> TerminalPieces::Add(std::string_view chunk) {
  pending_.append(chunk);
  std::vector<std::string> pieces;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, kTerminalPieceLimit);
    piece.remove_suffix(base::utf8::IncompleteTailLength(piece));
    if (piece.empty()) break;  // only the start of a character: wait for its end
    pieces.emplace_back(piece);
    rest.remove_prefix(piece.size());
  }
  pending_ = std::string(rest);
  return pieces;
}

std::string TerminalPieces::Finish() { return std::exchange(pending_, std::string()); }

}  // namespace velmar::projectview
