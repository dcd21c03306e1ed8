#include "internal/weixin/slash_command.h"

#include <vector>

#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::weixin {
namespace {

// The words of the text, split at runs of white space (Unicode spaces too: a Chinese keyboard
// types the ideographic one).
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    char32_t rune = 0;
    size_t n = base::utf8::DecodeRune(text, at, rune);
    if (n == 0) {  // an invalid byte is part of a word
      n = 1;
      rune = 0;
    }
    if (base::utf8::IsSpace(rune)) {
      if (at > start) out.push_back(text.substr(start, at - start));
      start = at + n;
    }
    at += n;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

}  // namespace

std::optional<SlashCommand> ParseSlashCommand(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (!trimmed.starts_with('/')) return std::nullopt;
  const std::vector<std::string_view> fields = words(trimmed);
  SlashCommand command{.Name = base::ToLowerASCII(fields.front())};
  for (size_t i = 1; i < fields.size(); ++i) {
    if (i > 1) command.Args += ' ';
    command.Args += fields[i];
  }
  return command;
}

}  // namespace velmar::weixin
