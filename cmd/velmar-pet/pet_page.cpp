/*
 * Builds the page once for a given server address and answers request paths from that copy.
 * NewPetAssetHandler calls PetHTML, which trims, shortens and escapes the address before it goes
 * into the template, and the returned handler keeps the finished text.
 */
#include "cmd/velmar-pet/pet_page.h"

#include <cstdio>
#include <memory>

#include "cmd/velmar-pet/pet_page_template.h"
#include "internal/base/text.h"

namespace velmar::pet {

std::string_view withoutTrailingSlashes(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return address;
}

std::string escapeScriptString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters below 0x20.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line inside older script parsers.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips two bytes, and the loop's own step the third, of the sequence E2 80 A8 or E2 80 A9.
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == '&' ||
        c == '=') {
      // The escape takes six characters and the terminator, seven of the eight bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string PetHTML(std::string_view server_address) {
  // Spaces go first, since one after the address would hide its trailing slash.
  return base::ReplaceAll(PetPageTemplate(), "{{SERVER_URL}}",
                          escapeScriptString(withoutTrailingSlashes(base::TrimSpace(server_address))));
}

PetAssetHandler NewPetAssetHandler(std::string_view server_address) {
  // Copies of the handler share this one string.
  auto page = std::make_shared<const std::string>(PetHTML(server_address));
  return [page](std::string_view path) -> PetAsset {
    // Paths are compared whole, so "/index.html?x" gets the 404.
    if (path == "/" || path == "/index.html") return {200, "text/html; charset=utf-8", *page};
    if (path == "/favicon.ico") return {204, "", ""};
    return {404, "text/plain; charset=utf-8", "404 page not found"};
  };
}

}  // namespace velmar::pet
