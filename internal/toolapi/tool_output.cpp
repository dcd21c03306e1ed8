#include "internal/toolapi/tool_output.h"

#include "internal/base/utf8.h"

namespace velmar::toolapi {

std::string trimToolOutput(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, base::utf8::CharacterBoundary(text, limit)));
  out += "\n\n[输出已截断，原始大小 " + std::to_string(text.size()) + " bytes]";
  return out;
}

}  // namespace velmar::toolapi
