// The read tool's view of a text file: a range of its lines, numbered, bounded to what fits in one
// tool answer, with a footer that says what was shown and how to go on.
//
// Lines end at "\n" (carriage returns before it are not shown); the last line need not end with
// one. The whole file is read once to count its lines, but only the requested lines are kept. The
// answer stays within 65,536 bytes: lines that do not fit are left for a later read, and a first
// line too long on its own is cut (never inside a UTF-8 character) with the footer offering the next
// line.
//
// Errors: the operating system's ("open /a/b.txt: permission denied"); a line longer than
// 1,048,576 bytes; "起始行号 S 超出总行数 T" when the range begins past the end (an empty file
// included).
//
// Thread-safety: pure functions of the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::tools::files {

inline constexpr int64_t kDefaultReadLimit = 2000;

// Lines offset .. offset+limit-1 of the file (offset below 1 reads from line 1; limit 0 or below
// reads kDefaultReadLimit lines), each rendered by renderNumberedLine and joined by "\n", followed
// by renderReadRangeFooter unless the whole file was shown from its first line. A read that goes on
// (a device that never ends) stops with the context's error once the context ends.
base::Result<std::string> readFileLineRange(const base::Context& ctx, const std::string& path, int64_t offset,
                                            int64_t limit);

// The line number right-aligned in six columns (longer numbers in full), a TAB, and the line
// without its trailing carriage returns.
std::string renderNumberedLine(int64_t number, std::string_view line);

// "\n[显示第 S-L 行，共 T 行]", or when truncated
// "\n[输出已截断，已显示第 S-L 行；原请求第 S-E 行，共 T 行。继续读取请设置 offset=L+1, limit=N]"; a last line
// before start counts as start.
std::string renderReadRangeFooter(int64_t start, int64_t last, int64_t end, int64_t total, int64_t limit,
                                  bool truncated);

}  // namespace velmar::tools::files
