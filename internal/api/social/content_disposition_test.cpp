/*
 * Checks one table of names against the exact header text, covering the bare, quoted, extended and
 * nameless results.
 */
#include "internal/api/social/content_disposition.h"

#include <gtest/gtest.h>

namespace velmar::social {
namespace {

TEST(ContentDispositionTest, NamesAreWrittenAsMIMEParameters) {
  struct Case {
    std::string disposition;
    std::string name;
    std::string want;
  };
  // Each Chinese character is three UTF-8 bytes and so three escapes. CR and LF are not printable,
  // which sends the last name to the extended form.
  const Case cases[] = {
      {"inline", "photo.png", "inline; filename=photo.png"},
      {"attachment", "", "attachment"},
      {"attachment", "my report.pdf", "attachment; filename=\"my report.pdf\""},
      {"attachment", "a\"b\\c.txt", "attachment; filename=\"a\\\"b\\\\c.txt\""},
      {"attachment", "报告.pdf", "attachment; filename*=utf-8''%E6%8A%A5%E5%91%8A.pdf"},
      {"attachment", "50%\r\n.txt", "attachment; filename*=utf-8''50%25%0D%0A.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(contentDisposition(c.disposition, c.name), c.want) << c.name;
}

}  // namespace
}  // namespace velmar::social
