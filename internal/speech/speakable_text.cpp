/*
 * Reduces Markdown to one line of plain words for speaking. Fenced code goes first, so that
 * nothing inside it is taken for markup. Images, links and inline code are then replaced by their
 * text and web addresses by spaces. What is left is handled line by line: rules and table
 * separators are skipped, leading markers removed and stray format characters dropped. The
 * surviving lines are joined with single spaces, and input with nothing to say gives an empty
 * string.
 */
#include "internal/speech/speakable_text.h"

#include <re2/re2.h>

#include <vector>

#include "internal/base/text.h"

namespace velmar::speech {
namespace {

struct Patterns {
  RE2 image{R"(!\[([^\]]*)\]\([^)]*\))"};
  RE2 inline_link{R"(\[([^\]]+)\]\([^)]*\))"};
  RE2 reference_link{R"(\[([^\]]+)\]\[[^\]]*\])"};
  RE2 inline_code{"`([^`]+)`"};
  RE2 autolink{R"(<https?://[^>\s]+>)"};
  RE2 bare_address{R"((?i)\b(?:https?://|www\.)\S+)"};
  RE2 reference_definition{R"(^\[[^\]]+\]:\s*\S+.*$)"};
  RE2 quote_marker{R"(^\s{0,3}>\s*)"};
  RE2 heading_marker{R"(^\s{0,3}#{1,6}\s*)"};
  RE2 list_marker{R"(^\s*(?:[-+*]|\d+[.)])\s+)"};
  RE2 task_box{R"(^\[[ xX]\]\s*)"};
};

// Compiled on the first call and shared afterwards. C++ initialises a local static once even under
// concurrent first calls, so no lock is needed.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

std::vector<std::string_view> lines(std::string_view text) { return base::Split(text, '\n'); }

// Drops every fenced code block: from a line opening with ``` or ~~~ to the next line opening with
// the same three characters (or to the end when none does), both included.
std::string stripMarkdownFencedCodeBlocks(std::string_view text) {
  std::string out;
  bool first = true;
  std::string fence;
  for (std::string_view line : lines(text)) {
    std::string_view trimmed = base::TrimSpace(line);
    if (!fence.empty()) {
      if (trimmed.starts_with(fence)) fence.clear();
      continue;
    }
    if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
      fence = std::string(trimmed.substr(0, 3));
      continue;
    }
    // A flag marks the first kept line, since out is still empty after a blank first line and the
    // newline behind it would be lost.
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

bool onlyOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

bool isThematicBreak(std::string_view trimmed) { return trimmed.size() > 2 && onlyOf(trimmed, "*-_ \t"); }

bool isMarkdownTableSeparatorLine(std::string_view trimmed) {
  return trimmed.find('|') != std::string_view::npos && onlyOf(trimmed, "|-: \t") &&
         trimmed.find('-') != std::string_view::npos;
}

std::string stripMarkdownFormatMarkers(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    // The pair matters for ~~, as a single ~ is kept: "3~5" stays while "~~x~~" gives "x". The
    // markers are ASCII, which never occurs inside a longer UTF-8 character, so going byte by byte
    // splits none.
    if (rest.starts_with("**") || rest.starts_with("__") || rest.starts_with("~~")) {
      i += 2;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '`': case '[': case ']': case '(': case ')': case '#': case '>': case '*': case '_':
        break;
      case '|':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The length of the white-space character at the start of text (ASCII and the Unicode spaces), or 0.
size_t spaceAt(std::string_view text) {
  // Reads the first byte unchecked, so text must not be empty.
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (text.starts_with("\xC2\x85") || text.starts_with("\xC2\xA0")) return 2;
  if (text.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]), b2 = static_cast<unsigned char>(text[2]);
  if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                    // U+1680
  // U+2000 to U+200A, U+2028, U+2029 and U+202F; the zero-width U+200B, which ends in 0x8B, is not
  // counted.
  if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
  if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                    // U+205F
  if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                    // U+3000
  return 0;
}

// Every run of white space as one space, none at either end.
std::string collapseSpaces(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = spaceAt(text.substr(i)); n > 0) {
      // The space is only remembered here and written before the next other character, so runs at
      // either end vanish: "  a   b " gives "a b".
      pending_space = !out.empty();
      i += n;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += text[i++];
  }
  return out;
}

void removePrefix(std::string& line, const RE2& pattern) { RE2::Replace(&line, pattern, ""); }

}  // namespace

std::string SpeechReadableTextFromMarkdown(std::string_view markdown) {
  const Patterns& p = patterns();
  std::string text = stripMarkdownFencedCodeBlocks(markdown);
  // Images come before links: on ![alt](u) the link pattern would leave the exclamation mark
  // behind.
  RE2::GlobalReplace(&text, p.image, "\\1");
  RE2::GlobalReplace(&text, p.inline_link, "\\1");
  RE2::GlobalReplace(&text, p.reference_link, "\\1");
  RE2::GlobalReplace(&text, p.inline_code, "\\1");
  // Autolinks go before bare addresses, whose pattern would take the closing > and leave the < in
  // the text.
  RE2::GlobalReplace(&text, p.autolink, " ");
  RE2::GlobalReplace(&text, p.bare_address, " ");

  std::string spoken;
  for (std::string_view raw : lines(text)) {
    std::string line(base::TrimSpace(raw));
    if (line.empty() || isThematicBreak(line) || isMarkdownTableSeparatorLine(line) ||
        RE2::FullMatch(line, p.reference_definition)) {
      continue;
    }
    // Quotes nest, so markers are removed until nothing changes: "> > a" becomes "> a" and then
    // "a".
    for (;;) {
      std::string unquoted = line;
      removePrefix(unquoted, p.quote_marker);
      unquoted = std::string(base::TrimSpace(unquoted));
      if (unquoted == line) break;
      line = std::move(unquoted);
    }
    // The order matters for "- [x] done": the task box is matched only at the start, where it
    // stands once the list marker is off.
    removePrefix(line, p.heading_marker);
    removePrefix(line, p.list_marker);
    removePrefix(line, p.task_box);
    line = collapseSpaces(base::TrimSpace(stripMarkdownFormatMarkers(line)));
    if (line.empty()) continue;
    if (!spoken.empty()) spoken += ' ';
    spoken += line;
  }
  return collapseSpaces(spoken);
}

}  // namespace velmar::speech
