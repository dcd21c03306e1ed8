// The text rules of memory search: Unicode lower-casing, and the score of a query against a
// Task Group that ranks the handbook's items (Manager::Search). Characters are classified by ICU,
// so Chinese text, full-width punctuation and symbols split words the way they read.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace velmar::longmemory {

// The text in lower case by the Unicode rules; invalid UTF-8 becomes U+FFFD.
std::string unicodeLower(std::string_view text);

// The fields of text between Unicode white space, punctuation and symbols, each with every pair of
// adjacent code points in it (so texts without spaces, such as Chinese, share two-character
// pieces); a field of one code point gives itself alone.
std::set<std::string> searchTokens(std::string_view text);

// How well query matches text, both already in lower case: 1 for an empty query; otherwise 100
// plus the query's length in code points when text holds it whole, plus the length of every
// distinct token of the query that is also a token of the text; 0 for no match.
int64_t memoryTextScore(std::string_view query, std::string_view text);

}  // namespace velmar::longmemory
