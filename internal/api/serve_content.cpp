/*
 * Answers a request for content held in memory. serveContent settles the conditional headers
 * first, then the Content-Type, then the byte ranges, and hands the chosen bytes to writeBody.
 * parseRange turns the Range header into offsets already clamped to the content, so the code that
 * slices the content and prints Content-Range does no bounds checks of its own. Headers are set
 * before WriteHeader sends the status, which is why each branch finishes its headers first.
 */
#include "internal/api/serve_content.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/api/content_type.h"
#include "internal/base/text.h"

namespace velmar::api {
namespace {

// parseRange stores a range only with Length at least 1 and Start + Length at most the content
// size; contentRange subtracts one on the strength of that.
struct ByteRange {
  uint64_t Start = 0;
  uint64_t Length = 0;
};

// The ranges of a "Range" header for a file of size bytes; none for an empty header. Ranges that
// start past the end (or ask for no byte) are dropped; an error when the header is malformed
// ("invalid range") or no range overlaps the file ("invalid range: failed to overlap").
struct RangeParse {
  std::vector<ByteRange> Ranges;
  // Views a string literal, so it stays valid after parseRange returns.
  std::optional<std::string_view> Error;
  bool NoOverlap = false;
};

std::string_view trimHTTP(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be digits: "12x" stops before the end and gives nothing, as do a sign, an
// inner space and a number too large for 64 bits.
std::optional<uint64_t> parseDecimal(std::string_view s) {
  uint64_t value = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// True when one element of a comma-separated entity-tag list is "*" or, with a tag given, that tag:
// the same opaque tag, weakly (a "W/" prefix on either side ignored) or strongly (neither weak).
enum class TagComparison { kWeak, kStrong };
bool listMatches(std::string_view list, std::string_view etag, TagComparison comparison) {
  const bool etag_weak = etag.starts_with("W/");
  const std::string_view opaque = etag_weak ? etag.substr(2) : etag;
  // With <= a header without commas still gets one pass; after the last element start is size + 1,
  // which ends the loop.
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string_view element = trimHTTP(list.substr(start, comma - start));
    start = comma + 1;
    if (element == "*") return true;
    // Without a tag the loop goes on, since a later element may still be "*".
    if (etag.empty()) continue;
    const bool element_weak = element.starts_with("W/");
    if (element_weak) element.remove_prefix(2);
    if (comparison == TagComparison::kStrong && (element_weak || etag_weak)) continue;
    if (element == opaque) return true;
  }
  return false;
}

// The end is inclusive: Start 0 and Length 500 of 1200 bytes give "bytes 0-499/1200".
std::string contentRange(const ByteRange& range, uint64_t size) {
  return "bytes " + std::to_string(range.Start) + "-" + std::to_string(range.Start + range.Length - 1) + "/" +
         std::to_string(size);
}

// 30 random bytes become 60 hex digits, within MIME's limit of 70 characters and in need of no
// quoting in the header.
std::string randomBoundary() {
  unsigned char bytes[30];
  base::RandomBytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string multipartBody(const std::vector<ByteRange>& ranges, std::string_view content, std::string_view type,
                          const std::string& boundary) {
  std::string body;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // The line break before a later delimiter belongs to the delimiter, not to the bytes of the
    // part before it.
    body += (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
    body += "Content-Range: " + contentRange(ranges[i], content.size()) + "\r\n";
    body += "Content-Type: " + std::string(type) + "\r\n\r\n";
    body += content.substr(ranges[i].Start, ranges[i].Length);
  }
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

void writeBody(httpserver::Request& r, httpserver::ResponseWriter& w, int status, std::string_view body) {
  httpserver::Header& h = w.Headers();
  h.Set("Accept-Ranges", "bytes");
  h.Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(status);
  // HEAD still announces the length of the body that GET would send.
  if (r.Method() != "HEAD") (void)w.Write(body);
}

// A malformed element discards the ranges collected so far, while one that misses the content is
// skipped and merely noted.
RangeParse parseRange(std::string_view header, uint64_t size) {
  RangeParse out;
  if (header.empty()) return out;
  auto invalid = [&out] {
    out.Ranges.clear();
    out.Error = "invalid range";
    return out;
  };
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return invalid();
  bool no_overlap = false;
  std::string_view rest = header.substr(kPrefix.size());
  for (size_t start = 0; start <= rest.size();) {
    const size_t comma = std::min(rest.find(',', start), rest.size());
    const std::string_view range_text = trimHTTP(rest.substr(start, comma - start));
    start = comma + 1;
    if (range_text.empty()) continue;
    const size_t dash = range_text.find('-');
    if (dash == std::string_view::npos) return invalid();
    const std::string_view first = trimHTTP(range_text.substr(0, dash));
    const std::string_view last = trimHTTP(range_text.substr(dash + 1));
    ByteRange range;
    if (first.empty()) {
      // "-N": the last N bytes.
      std::optional<uint64_t> n = parseDecimal(last);
      if (!n) return invalid();
      // "-500" of 1200 bytes gives Start 700; of 300 bytes it is cut to the whole content.
      const uint64_t suffix = std::min(*n, size);
      if (suffix == 0) {
        // Nothing of the file is asked for: not satisfiable.
        no_overlap = true;
        continue;
      }
      range = {size - suffix, suffix};
    } else {
      std::optional<uint64_t> from = parseDecimal(first);
      if (!from) return invalid();
      // Empty content ends here for every start, so size - 1 below cannot wrap around.
      if (*from >= size) {
        no_overlap = true;
        continue;
      }
      uint64_t to = size - 1;
      if (!last.empty()) {
        std::optional<uint64_t> end = parseDecimal(last);
        if (!end || *from > *end) return invalid();
        to = std::min(*end, size - 1);
      }
      // "1000-5000" of 1200 bytes ends at 1199 and gives Start 1000, Length 200.
      range = {*from, to - *from + 1};
    }
    out.Ranges.push_back(range);
  }
  // One usable range is enough to drop the others silently. A header with just commas sets neither
  // flag nor range, and the whole content is sent.
  if (no_overlap && out.Ranges.empty()) {
    out.Error = "invalid range: failed to overlap";
    out.NoOverlap = true;
  }
  return out;
}

}  // namespace

void serveContent(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view name,
                  std::string_view content, std::string_view etag) {
  httpserver::Header& h = w.Headers();
  const std::string if_match = r.Headers().Get("If-Match");
  if (!if_match.empty() && !listMatches(if_match, etag, TagComparison::kStrong)) {
    w.WriteHeader(412);
    return;
  }
  // Set before the If-None-Match check so that a 304 carries the tag too; the 412 above goes out
  // without it.
  if (!etag.empty()) h.Set("ETag", std::string(etag));
  if (listMatches(r.Headers().Get("If-None-Match"), etag, TagComparison::kWeak)) {
    h.Del("Content-Type");
    h.Del("Content-Length");
    w.WriteHeader(304);
    return;
  }
  if (!h.Has("Content-Type")) h.Set("Content-Type", contentTypeFor(name, content));
  // Kept as a copy because a multipart answer replaces the header, while its parts still name the
  // content's own type.
  const std::string type = h.Get("Content-Type");

  // An If-Range that does not name this very content (a date, another tag) sends the whole file.
  const bool range_valid = !r.Headers().Has("If-Range") || (!etag.empty() && !etag.starts_with("W/") &&
                                                            trimHTTP(r.Headers().Get("If-Range")) == etag);
  const std::string range_header = range_valid ? r.Headers().Get("Range") : std::string();
  RangeParse parsed = parseRange(range_header, content.size());
  if (parsed.Error) {
    if (parsed.NoOverlap) h.Set("Content-Range", "bytes */" + std::to_string(content.size()));
    httpserver::WritePlainError(w, 416, *parsed.Error);
    return;
  }
  uint64_t total = 0;
  for (const ByteRange& range : parsed.Ranges) total += range.Length;
  // Overlapping ranges can ask for more than the content holds: "0-,0-" of 100 bytes totals 200,
  // so the plain 200 answer is sent instead.
  if (parsed.Ranges.empty() || total > content.size()) {
    writeBody(r, w, 200, content);
  } else if (parsed.Ranges.size() == 1) {
    h.Set("Content-Range", contentRange(parsed.Ranges[0], content.size()));
    writeBody(r, w, 206, content.substr(parsed.Ranges[0].Start, parsed.Ranges[0].Length));
  } else {
    const std::string boundary = randomBoundary();
    h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    writeBody(r, w, 206, multipartBody(parsed.Ranges, content, type, boundary));
  }
}

}  // namespace velmar::api
