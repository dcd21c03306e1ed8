// Text helpers that reproduce the formatting the system's messages were written with.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::base {

// %q: the text in double quotes with Go-style backslash escapes (\", \\, \n, \t, \xNN for invalid
// bytes, \uNNNN for other non-printable characters); printable characters, Chinese included, stay.
std::string Quote(std::string_view text);

// Leading and trailing white space removed (ASCII white space and the Unicode spaces).
std::string_view TrimSpace(std::string_view text);

std::string ToLowerASCII(std::string_view text);
std::string ToUpperASCII(std::string_view text);
// ToLowerASCII(a) == ToLowerASCII(b), without making either.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// ToLowerASCII(TrimSpace(text)): the form in which a name a person typed or a peer sent (a provider,
// a log level, a MIME type, a domain, a yes/no word) is compared with the names the system knows.
// Only ASCII letters change case, so "Ä" or "员工" stay as written.
std::string LowerTrimmed(std::string_view text);

// The pieces of text between the separators, as Go's strings.Split: "" gives one empty piece, and a
// trailing separator gives an empty last piece. The pieces view text.
std::vector<std::string_view> Split(std::string_view text, char separator);

// The number that text, made only of ASCII digits, spells ("000012" gives 12), as in the names of
// numbered files and device nodes. Nothing for an empty text, any other character (a sign or a
// space included) or a number beyond the 64-bit range.
std::optional<int64_t> ParseDigits(std::string_view text);

// text with every non-overlapping occurrence of from, left to right, replaced by to. An empty from
// leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The bytes as lowercase hexadecimal digits, two per byte.
std::string HexEncode(std::string_view bytes);

// The 32-byte SHA-256 digest of the bytes.
std::string SHA256(std::string_view bytes);

// Cryptographically random bytes from the OS; aborts the process if the source fails, which the
// rest of the system treats as impossible.
void RandomBytes(void* out, size_t n);

}  // namespace velmar::base
