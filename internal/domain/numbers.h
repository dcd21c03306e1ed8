// The four-digit numbers of the organisation: employee numbers ("0001"), team numbers ("T0001") and
// group numbers ("G0001"). Each kind is handed out as the smallest number from 1 to 9999 that no
// stored record bears; a caller that chooses a number and then stores it holds the organisation
// lock (employees/organisation_lock.h) across both, so two callers never choose the same one.
//
// Thread-safety: pure functions.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmar::domain {

// Numbers in use, compared as the caller normalised them (trimmed, upper-cased where letter case
// does not count).
using NumberSet = std::set<std::string, std::less<>>;

// The highest number of every kind: four digits.
inline constexpr int kNumberLimit = 9999;

// prefix followed by n written with at least four digits ("T" and 7 give "T0007").
std::string FormatNumber(std::string_view prefix, int n);

// The first of FormatNumber(prefix, 1) ... FormatNumber(prefix, limit) that used does not hold;
// nothing when every one is used.
std::optional<std::string> SmallestFreeNumber(std::string_view prefix, const NumberSet& used,
                                              int limit = kNumberLimit);

}  // namespace velmar::domain
