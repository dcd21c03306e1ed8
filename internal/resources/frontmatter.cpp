/*
 * Turns a Markdown text with an optional header into a flat key-to-string map and a body.
 * ParseFrontmatter cuts the text at the markers and hands the header to ParseSimpleYAML, which
 * reads it line by line with one piece of state, the list key still open. Lists are stored as
 * comma-joined text, and GetList splits them again on reading. GetBool and GetList both build on
 * Get, so all three pick among alternative keys in the same way.
 */
#include "internal/resources/frontmatter.h"

#include <optional>

#include "internal/base/text.h"

namespace velmar::resources {

// The quotes need not match or pair up. White space is trimmed only before the quotes go, so
// blanks inside them survive: ' glob ' keeps both of its spaces.
std::string TrimYAMLScalar(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  auto is_quote = [](char c) { return c == '"' || c == '\''; };
  while (!t.empty() && is_quote(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_quote(t.back())) t.remove_suffix(1);
  return std::string(t);
}

Frontmatter ParseSimpleYAML(std::string_view header) {
  std::map<std::string, std::string> values;
  std::optional<std::string> open_list;  // the key whose "- " items are being read
  size_t start = 0;
  while (start <= header.size()) {
    const size_t nl = header.find('\n', start);
    const std::string_view raw =
        header.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Going past the end after the last line is what stops the loop, as start equal to size()
    // still allows one more, empty line.
    start = nl == std::string_view::npos ? header.size() + 1 : nl + 1;

    const std::string_view line = base::TrimSpace(raw);
    if (line.empty() || line.front() == '#') continue;

    // Tested before the colon search so that an item containing a colon, such as "- a: b", stays
    // an item instead of becoming a key.
    if (open_list && line.starts_with("- ")) {
      const std::string item = TrimYAMLScalar(line.substr(2));
      if (item.empty()) continue;
      // The key line already stored an empty string here, so the first item gets no comma in
      // front.
      std::string& value = values[*open_list];
      if (!value.empty()) value += ",";
      value += item;
      continue;
    }

    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      open_list.reset();
      continue;
    }
    const std::string key(base::TrimSpace(line.substr(0, colon)));
    if (key.empty()) {
      open_list.reset();
      continue;
    }
    std::string value = TrimYAMLScalar(line.substr(colon + 1));
    // A value of only quotes, such as "", is empty after trimming and opens a list too.
    if (value.empty()) {
      open_list = key;
    } else {
      open_list.reset();
    }
    values[key] = std::move(value);
  }
  return Frontmatter(std::move(values));
}

FrontmatterDocument ParseFrontmatter(std::string_view text) {
  const std::string_view t = base::TrimSpace(text);
  if (t.size() >= 3 && t.starts_with("---")) {
    const std::string_view rest = t.substr(3);
    // The search begins right after the opening dashes, so in "---\n---\nbody" the closing marker
    // is found at offset 0 and the header is empty.
    if (const size_t close = rest.find("\n---"); close != std::string_view::npos) {
      return FrontmatterDocument{ParseSimpleYAML(base::TrimSpace(rest.substr(0, close))),
                                 std::string(base::TrimSpace(rest.substr(close + 4)))};
    }
  }
  return FrontmatterDocument{Frontmatter(), std::string(t)};
}

std::string Frontmatter::Get(std::initializer_list<std::string_view> keys) const {
  for (std::string_view key : keys) {
    auto it = values_.find(std::string(key));
    if (it == values_.end()) continue;
    const std::string_view v = base::TrimSpace(it->second);
    if (!v.empty()) return std::string(v);
  }
  return "";
}

bool Frontmatter::GetBool(std::initializer_list<std::string_view> keys, bool default_value) const {
  const std::string v = Get(keys);
  if (v.empty()) return default_value;
  const std::string lower = base::ToLowerASCII(v);
  return lower == "true" || lower == "yes" || lower == "1";
}

std::vector<std::string> Frontmatter::GetList(std::initializer_list<std::string_view> keys) const {
  const std::string text = Get(keys);  // already trimmed
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::string_view s = text;
  if (s.starts_with('[')) s.remove_prefix(1);
  if (s.ends_with(']')) s.remove_suffix(1);
  size_t start = 0;
  // Equality lets the empty part after a final comma be visited; it is then dropped like any other
  // empty part.
  while (start <= s.size()) {
    const size_t comma = s.find(',', start);
    const std::string part = TrimYAMLScalar(
        s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace velmar::resources
