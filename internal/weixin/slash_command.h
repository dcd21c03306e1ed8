// Slash commands of a chat: "/new [dir]", "/list" and "/switch <序号或ID>", by which a chat user
// manages the conversations it talks to.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::weixin {

struct SlashCommand {
  std::string Name;  // lower case, with its "/": "/new", or "/" alone
  std::string Args;  // the remaining words joined by single blanks
};

// A command when the trimmed text starts with "/"; the text is split at runs of whitespace.
std::optional<SlashCommand> ParseSlashCommand(std::string_view text);

}  // namespace velmar::weixin
