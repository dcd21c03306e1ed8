// The few Unicode facts the text helpers need: decoding UTF-8 one character at a time, and which
// characters are white space or printable (as Go's unicode.IsSpace and unicode.IsPrint answer, as far
// as can be told without the full Unicode tables).
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::base::utf8 {

// Decodes the character at text[i]; returns its length in bytes, or 0 when the byte there does not
// start a valid UTF-8 sequence (overlong forms and surrogates are invalid).
size_t DecodeRune(std::string_view text, size_t i, char32_t& rune);

// Whether the whole text is valid UTF-8.
bool Valid(std::string_view text);

// The number of bytes (0 to 3) at the end of text that begin a character without finishing it: the
// bytes to drop when text was cut at a byte limit, or to carry over to the next piece of a stream.
// Only the shape of those bytes is looked at (a lead byte and continuation bytes), so whether the
// character would be valid is for Valid to say once it is whole.
size_t IncompleteTailLength(std::string_view text);

// Appends rune in UTF-8; a surrogate or a value past U+10FFFF is appended as U+FFFD.
void AppendRune(std::string& out, char32_t rune);

// The largest cut at or before `cut` that leaves no character split, for cutting text at a byte
// limit: a cut inside a well-formed character moves back to that character's first byte; bytes that
// belong to no well-formed character are cut like single bytes. A cut at or past the end gives the
// text's length.
size_t CharacterBoundary(std::string_view text, size_t cut);

// The number of continuation bytes (0 to 3) at the start of text: the end of a character whose
// beginning was cut off, and so the bytes to drop when text keeps only the end of something longer.
size_t CutHeadLength(std::string_view text);

// ASCII white space, U+0085, U+00A0 and the Unicode space separators.
bool IsSpace(char32_t rune);

// Graphic characters and the ASCII space: not a control, format, private-use, separator (other than
// U+0020) or non-character code point.
bool IsPrint(char32_t rune);

// The byte length of the first max_characters characters of text (a byte that starts no valid
// character counts as one character), for cutting text at a number of characters.
size_t CharacterPrefixLength(std::string_view text, size_t max_characters);

// The number of characters of UTF-8 text (a byte that starts no valid character counts as one).
size_t CharacterCount(std::string_view text);

// The longest prefix of text of at most max_bytes bytes that splits no character.
std::string_view PrefixWithin(std::string_view text, size_t max_bytes);

}  // namespace velmar::base::utf8
