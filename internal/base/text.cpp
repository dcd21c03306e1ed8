/*
 * Implements the text helpers, the SHA-256 digest and the random source. Quote and TrimSpace walk
 * the text by characters through utf8::DecodeRune, where a length of 0 means that no valid
 * character starts there; the case and hexadecimal helpers go byte by byte. TrimSpace and Split
 * return views, so the caller's text must outlive their results.
 */
#include "internal/base/text.h"

#include "internal/base/utf8.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace velmar::base {

std::string Quote(std::string_view text) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    char32_t r;
    const size_t n = utf8::DecodeRune(text, i, r);
    // Only one byte is consumed, so decoding resumes at the very next one: a character cut to two
    // bytes gives two \x escapes.
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (utf8::IsPrint(r)) {
          out.append(text.substr(i, n));
        } else if (r < 0x80) {
          std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(r));
          out += buf;
        } else if (r < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(r));
          out += buf;
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", unsigned(r));
          out += buf;
        }
    }
    i += n;
  }
  return out + "\"";
}

std::string_view TrimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    char32_t r;
    const size_t n = utf8::DecodeRune(text, start, r);
    if (n == 0 || !utf8::IsSpace(r)) break;
    start += n;
  }
  size_t end = text.size();
  // Text made only of spaces has start == size by now, so this loop does not run and the result is
  // empty.
  while (end > start) {
    // Step back to the start of the last character.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    char32_t r;
    const size_t n = utf8::DecodeRune(text, k, r);
    // The character must end exactly at end. In "a", space, 0x85 the step back lands on the space,
    // whose length of 1 stops short of the stray byte; without the check both would be cut.
    if (n == 0 || k + n != end || !utf8::IsSpace(r)) break;
    end = k;
  }
  return text.substr(start, end - start);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t pos = 0;;) {
    const size_t found = text.find(separator, pos);
    if (found == std::string_view::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, found - pos));
    // After a trailing separator pos equals size, which substr accepts, giving the empty last
    // piece.
    pos = found + 1;
  }
}

std::optional<int64_t> ParseDigits(std::string_view text) {
  // from_chars would take a leading minus sign.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t value = 0;
  // The characters are already known to be digits, so the error left to catch is overflow, as for
  // 9223372036854775808.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty from would be found at pos every time without moving it, and the loop would never
  // end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0;;) {
    const size_t found = text.find(from, pos);
    if (found == std::string_view::npos) return out.append(text.substr(pos));
    out.append(text.substr(pos, found - pos)).append(to);
    // The search resumes after the match and never looks at inserted text: "aaa" with "aa"
    // replaced by "b" gives "ba".
    pos = found + from.size();
  }
}

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many bytes from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string LowerTrimmed(std::string_view text) { return ToLowerASCII(TrimSpace(text)); }

std::string ToUpperASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0xA0 would be negative and its shift would index before
    // the table.
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

std::string SHA256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // The digest is raw bytes that may include zeros, so the string is built with an explicit
  // length.
  return std::string(reinterpret_cast<const char*>(digest), len);
}

// The kernel's generator, read directly: OpenSSL's RAND_bytes would first initialise the library
// (its configuration, error strings and generators), a millisecond of every start, whose first ID
// comes long before any other use of OpenSSL. A call may give fewer bytes than asked: older
// kernels give at most 32 MiB, and a signal may interrupt a large request.
void RandomBytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  // A request for zero bytes never enters the loop, so out may then be null.
  while (n > 0) {
    const ssize_t got = getrandom(bytes, n, 0);
    if (got < 0) {
      // An interrupted call delivered nothing, so the same request is repeated.
      if (errno == EINTR) continue;
      std::fputs("velmar: the OS random source failed\n", stderr);
      std::abort();
    }
    // A short read moves the pointer and the remaining count together, so the next call fills only
    // what is left.
    bytes += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace velmar::base
