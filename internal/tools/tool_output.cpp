#include "internal/tools/tool_output.h"

#include "internal/base/utf8.h"

namespace velmar::tools {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The largest cut at or before `cut` (which is inside text) that leaves no character split: a cut
// inside a well-formed character moves back to that character's first byte. Bytes that belong to
// no well-formed character are cut like single bytes.
std::size_t CharacterBoundary(std::string_view text, std::size_t cut) {
  if (!IsContinuationByte(text[cut])) return cut;
  constexpr std::size_t kMaxCharacterBytes = 4;
  for (std::size_t back = 1; back < kMaxCharacterBytes && back <= cut; ++back) {
    const std::size_t start = cut - back;
    if (IsContinuationByte(text[start])) continue;
    char32_t rune = 0;
    const std::size_t length = base::utf8::DecodeRune(text, start, rune);
    return start + length > cut ? start : cut;
  }
  return cut;
}

}  // namespace

std::string trimToolOutput(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, CharacterBoundary(text, limit)));
  out += "\n\n[输出已截断，原始大小 " + std::to_string(text.size()) + " bytes]";
  return out;
}

}  // namespace velmar::tools
