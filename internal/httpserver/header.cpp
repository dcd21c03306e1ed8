/*
 * Keeps a message's fields as a flat list of name and value pairs, and answers each lookup with a
 * linear scan that ignores ASCII case. Names pass through CanonicalHeaderKey on their way in
 * through Set and Add, while the lookups take the caller's spelling as it is. Because the list is
 * in insertion order, the first match is the oldest value still held.
 */
#include "internal/httpserver/header.h"

#include <algorithm>

#include "internal/base/text.h"

namespace velmar::httpserver {
namespace {

bool IsTokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  // One pass over the copy: every request's fields come through here.
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    // The untouched name is returned, not the half-converted copy: "my key" stays "my key" and
    // does not become "My key".
    if (!IsTokenChar(c)) return std::string(name);
    c = upper ? Upper(c) : Lower(c);
    // The next letter is raised only after a '-': "x-request-ID" becomes "X-Request-Id".
    upper = c == '-';
  }
  return out;
}

void Header::Set(std::string_view name, std::string value) {
  // The old values go first, so the new one lands at the end of the list, not in the place of the
  // one it replaces.
  Del(name);
  fields_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

void Header::Add(std::string_view name, std::string value) {
  fields_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

std::string Header::Get(std::string_view name) const { return std::string(GetView(name)); }

std::string_view Header::GetView(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (base::EqualFoldASCII(k, name)) return v;
  }
  return {};
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (base::EqualFoldASCII(k, name)) out.push_back(v);
  }
  return out;
}

bool Header::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return base::EqualFoldASCII(f.first, name); });
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return base::EqualFoldASCII(f.first, name); });
}

bool HeaderHasToken(const Header& header, std::string_view name, std::string_view token) {
  for (const auto& [k, v] : header.Fields()) {
    if (!base::EqualFoldASCII(k, name)) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      // With no comma left, substr(0, npos) takes the whole remainder, so the last item is
      // compared too: "keep-alive, Upgrade" matches "upgrade" on its second turn.
      if (base::EqualFoldASCII(TrimOWS(rest.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

}  // namespace velmar::httpserver
