#include "internal/tools/web/html_entities.h"

#include <gtest/gtest.h>

#include "internal/tools/web/html_entity_table.h"

namespace velmar::tools::web {
namespace {

TEST(DecodeHTMLReferencesTest, NamedDecimalAndHexadecimal) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"&#20013;&#x6587;&hellip;", "中文…"},
      {"a &amp; b&nbsp;c", "a & b\u00a0c"},
      {"&lt;script&gt;", "<script>"},
      {"&AMP; &amp &copy 2024", "& & © 2024"},  // legacy names work without ";"
      {"&notit; &ampx", "¬it; &x"},             // a legacy name inside a longer word
      {"&NotEqualTilde;", "\u2242\u0338"},      // two characters
      {"&#X4E2D &#20013", "中 中"},             // ";" may be left out
      {"&#128; &#x9F;", "€ Ÿ"},                 // Windows-1252 numbers
      {"&#0; &#xD800; &#x110000; &#99999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
      {"&unknown; & &; &# &#x; a&b", "&unknown; & &; &# &#x; a&b"},  // stays as written
      {"&", "&"},
      {"tail &am", "tail &am"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeHTMLReferences(c.in), c.want) << c.in;
}

TEST(HTMLEntityTableTest, SortedForLookup) {
  for (size_t i = 1; i < kHTMLEntityCount; ++i) {
    ASSERT_LT(kHTMLEntities[i - 1].Name, kHTMLEntities[i].Name) << i;
  }
}

}  // namespace
}  // namespace velmar::tools::web
