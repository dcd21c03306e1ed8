/*
 * Guesses a MIME type from at most the first 512 bytes of the content, the first matching check
 * deciding. Fixed signatures come first, then WebP, then HTML and XML after leading blanks, and
 * last a scan for control bytes that tells plain text from binary. Empty content comes out as
 * plain text.
 */
#include "internal/base/content_sniffing.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmar::base {
namespace {

// Signatures that identify a format by its first bytes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kSignatures = {{
    {"%PDF-", "application/pdf"},
    {"\x89PNG\r\n\x1A\n", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    {"BM", "image/bmp"},
    {"wOFF", "font/woff"},
    {"wOF2", "font/woff2"},
    {std::string_view("\x00" "asm", 4), "application/wasm"},
    {"\x1F\x8B\x08", "application/x-gzip"},
    {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
    {"\xFE\xFF", "text/plain; charset=utf-16be"},
    {"\xFF\xFE", "text/plain; charset=utf-16le"},
}};

// Tags whose opening, followed by a space or ">", marks an HTML document.
constexpr std::array<std::string_view, 17> kHTMLTags = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
};

bool isHTML(std::string_view text) {
  const std::string upper = [&] {
    // Sixteen characters are enough: the longest tag has 14, plus the one that must follow it.
    std::string s(text.substr(0, 16));
    std::ranges::transform(s, s.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return s;
  }();
  return std::ranges::any_of(kHTMLTags, [&](std::string_view tag) {
    return upper.size() > tag.size() && upper.starts_with(tag) && (upper[tag.size()] == ' ' || upper[tag.size()] == '>');
  });
}

bool isBinaryByte(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, as do all bytes
  // from 0x80 up.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string SniffContentType(std::string_view content) {
  content = content.substr(0, 512);
  // Runs before the control-byte scan, so UTF-16 text with a byte order mark is recognised despite
  // its zero bytes.
  for (const auto& [signature, type] : kSignatures) {
    if (content.starts_with(signature)) return std::string(type);
  }
  // Bytes 4 to 7 hold the RIFF chunk's size, which varies, so they are skipped.
  if (content.size() >= 14 && content.starts_with("RIFF") && content.substr(8, 6) == "WEBPVP") return "image/webp";
  // For all-blank content the search gives npos, on which substr would throw; min turns it into an
  // empty text.
  const std::string_view text = content.substr(std::min(content.find_first_not_of("\t\n\x0C\r "), content.size()));
  if (isHTML(text)) return "text/html; charset=utf-8";
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (std::ranges::none_of(content, [](char c) { return isBinaryByte(static_cast<unsigned char>(c)); })) {
    return "text/plain; charset=utf-8";
  }
  return "application/octet-stream";
}

}  // namespace velmar::base
