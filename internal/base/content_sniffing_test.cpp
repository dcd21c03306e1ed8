/*
 * Runs SniffContentType over one table of inputs and compares each answer with the exact type
 * string, charset included. The rows cover signatures, markup, plain text, empty input and the
 * 512-byte limit.
 */
#include "internal/base/content_sniffing.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar::base {
namespace {

TEST(SniffContentTypeTest, SignaturesMarkupAndText) {
  struct Case {
    const char* name;
    // A literal turned into a string ends at its first zero byte, so the icon row, which starts
    // with two of them, passes its length of 5 explicitly.
    std::string content;
    std::string_view want;
  };
  // A hex escape takes in every hex digit after it, so the UTF-16 row splits its literal: joined,
  // FE and the letter a would read as one escape.
  const Case cases[] = {
      {"PNG",
       "\x89PNG\r\n\x1A\n"
       "rest",
       "image/png"},
      {"JPEG", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF", "GIF89a....", "image/gif"},
      {"WebP", "RIFF\x10\x01\x01\x01WEBPVP8 ", "image/webp"},
      {"RIFF of another kind", std::string("RIFF\x10\x01\x01\x01WAVEfmt ") + '\0',
       "application/octet-stream"},
      {"PDF", "%PDF-1.7", "application/pdf"},
      {"icon, zero bytes in its signature", std::string("\x00\x00\x01\x00\x01", 5), "image/x-icon"},
      {"gzip", "\x1F\x8B\x08\x00", "application/x-gzip"},
      {"UTF-16 byte order mark",
       "\xFF\xFE"
       "a",
       "text/plain; charset=utf-16le"},
      {"HTML after white space, any case", "  \n<!doctype html><p>", "text/html; charset=utf-8"},
      {"a tag needs a space or > after it", "<Bold>", "text/plain; charset=utf-8"},
      {"XML", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"plain text", "just text\n", "text/plain; charset=utf-8"},
      {"empty", "", "text/plain; charset=utf-8"},
      {"control bytes", std::string("\x01\x02\x03", 3), "application/octet-stream"},
      {"a control byte past the first 512 is not looked at", std::string(512, 'a') + '\x01',
       "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffContentType(c.content), c.want) << c.name;
}

}  // namespace
}  // namespace velmar::base
