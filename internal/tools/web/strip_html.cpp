/*
 * Reduces a page to its text with three pattern replacements on one string, followed by decoding,
 * space collapsing and trimming.
 */
#include "internal/tools/web/strip_html.h"

#include <re2/re2.h>

#include "internal/base/text.h"
#include "internal/tools/web/html_entities.h"

namespace velmar::tools::web {
namespace {

// Byte-wise matching: "." and "[^>]" take any byte, whatever the page's character set.
RE2::Options Latin1() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_max_mem(int64_t{64} << 20);
  return options;
}

const RE2& ScriptElement() {
  // The pattern needs a closing tag. An unclosed script is left to AnyTag, which drops the tag and
  // keeps the code as text.
  static const RE2 re("(?is)<script.*?>.*?</script>", Latin1());
  return re;
}
const RE2& StyleElement() {
  static const RE2 re("(?is)<style.*?>.*?</style>", Latin1());
  return re;
}
const RE2& AnyTag() {
  static const RE2 re("(?s)<[^>]+>", Latin1());
  return re;
}

bool IsCollapsedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// No-break spaces as plain spaces, then each run of white space as one space.
std::string CollapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The two bytes are U+00A0 in UTF-8, the form in which a decoded "&nbsp;" arrives.
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      c = ' ';
      ++i;
    }
    if (IsCollapsedSpace(c)) {
      if (!in_run) out += ' ';
      in_run = true;
      continue;
    }
    in_run = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string stripHTML(std::string_view html) {
  std::string text(html);
  // Scripts and styles go before AnyTag, which would strip their tags and leave their code behind.
  RE2::GlobalReplace(&text, ScriptElement(), " ");
  RE2::GlobalReplace(&text, StyleElement(), " ");
  RE2::GlobalReplace(&text, AnyTag(), " ");
  // Decoding comes after tag removal, since "&lt;b&gt;" decoded earlier would be deleted as a tag.
  return std::string(base::TrimSpace(CollapseSpaces(decodeHTMLReferences(text))));
}

}  // namespace velmar::tools::web
