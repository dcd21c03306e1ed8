#include "internal/toolapi/tool_output.h"

#include <gtest/gtest.h>

namespace velmar::toolapi {
namespace {

std::string Marker(std::size_t full_size) {
  return "\n\n[输出已截断，原始大小 " + std::to_string(full_size) + " bytes]";
}

TEST(TrimToolOutputTest, CutsAtTheLimitWithoutSplittingACharacter) {
  const std::string ascii_64k(kMaxToolOutputBytes, 'a');
  const struct {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"exactly the limit comes back unchanged", ascii_64k, kMaxToolOutputBytes, ascii_64k},
      {"one byte over keeps the limit's bytes", ascii_64k + "b", kMaxToolOutputBytes,
       ascii_64k + Marker(65537)},
      {"a character across the limit is dropped whole", std::string(65534, 'a') + "中", kMaxToolOutputBytes,
       std::string(65534, 'a') + Marker(65537)},
      {"a character ending at the limit is kept", "中中", 3, "中" + Marker(6)},
      {"a four-byte character cut after its third byte", "a😀b", 4, "a" + Marker(6)},
      {"a two-byte character cut after its first byte", "é", 1, Marker(2)},
      {"limit zero keeps nothing", "abc", 0, Marker(3)},
      {"stray continuation bytes are cut like single bytes",
       "ab\x80\x80\x80\x80"
       "cd",
       4, "ab\x80\x80" + Marker(8)},
      {"a broken sequence before the cut is cut like single bytes", "a\xE4\xB8z", 2, "a\xE4" + Marker(4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimToolOutput(c.text, c.limit), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::toolapi
