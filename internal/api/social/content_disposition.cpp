/*
 * Picks the plainest of three spellings that can carry every byte of the file name, testing the
 * whole name before writing any of it.
 */
#include "internal/api/social/content_disposition.h"

#include <algorithm>

namespace velmar::social {

namespace {

bool isTokenChar(unsigned char c) {
  static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?= ";
  return c > 0x20 && c < 0x7F && kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace

std::string contentDisposition(std::string_view disposition, std::string_view file_name) {
  std::string out(disposition);
  if (file_name.empty()) return out;
  // The cast keeps bytes from 0x80 up positive where char is signed, so the range tests see their
  // real value.
  const auto bytes = [&](auto pred) { return std::ranges::all_of(file_name, [&](char c) { return pred(static_cast<unsigned char>(c)); }); };
  if (bytes(isTokenChar)) return out + "; filename=" + std::string(file_name);
  if (bytes([](unsigned char c) { return c >= 0x20 && c < 0x7F; })) {
    out += "; filename=\"";
    for (char c : file_name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "; filename*=utf-8''";
  for (unsigned char c : file_name) {
    // These three are token characters but have a meaning in the extended form, so they are
    // escaped as well: '%' (0x25) becomes %25.
    if (isTokenChar(c) && c != '*' && c != '\'' && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return out;
}

}  // namespace velmar::social
