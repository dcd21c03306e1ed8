/*
 * Checks the estimate, pruning, truncation and plain text functions against worked byte counts.
 * The small builders make messages that differ only in the field under test, so an expected number
 * can be recomputed by hand as bytes / 4 + 1. The pruning test chains the functions as a caller
 * would: it collects call IDs, passes the set to pruneToolResults and compares with what
 * truncateToolContent gives for the same text.
 */
#include "internal/runtime/microcompact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::runtime {
namespace {

domain::Message textMessage(std::string role, std::string text) {
  domain::Message m;
  m.Role = std::move(role);
  m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

// The ID is filled in so that counting it would show: with its 12 bytes, read {path: a.txt} would
// be 25 bytes and 7 tokens instead of 13 bytes and 4.
domain::Message callMessage(std::string name, std::map<std::string, base::JsonValue> arguments) {
  domain::Message m;
  m.Role = "assistant";
  m.ToolCalls = {{.ID = "call-ignored", .Name = std::move(name), .Arguments = std::move(arguments)}};
  return m;
}

// The text goes into both the block and the result, so "abcd" counts twice: 8 bytes, 3 tokens. The
// tool name adds nothing, else it would be 12 bytes and 4 tokens.
domain::Message toolMessage(std::string call_id, std::string tool, std::string content) {
  domain::Message m = textMessage("tool", content);
  // Must come before the next statement, which moves call_id away.
  m.ID = "msg-" + call_id;
  m.ToolResult = domain::ToolResult{.ToolCallID = std::move(call_id), .Name = std::move(tool), .Content = content};
  return m;
}

// The parse result is dereferenced unchecked, so json has to be valid JSON.
base::JsonValue parsed(const char* json) { return base::JsonValue(*base::ParseAnyJson(json)); }

int64_t estimate(const std::vector<domain::Message>& messages) {
  auto tokens = estimateMessageTokens(base::Context::Background(), messages);
  EXPECT_TRUE(tokens);
  // No estimate is negative, so -1 can't match an expected count after a failure.
  return tokens ? *tokens : -1;
}

TEST(EstimateMessageTokensTest, CountsWhatTheModelReads) {
  domain::Message codex = textMessage("assistant", "");
  codex.ReasoningContent = "this thinking text is not counted";
  // 868 encrypted bytes are the smallest multiple of four that counts: 868 * 3/4 = 651, less 650
  // leaves 1 byte, hence 1 token. The "message" item adds nothing.
  codex.ProviderMetadata[std::string(kCodexReasoningItemsKey)] =
      R"([{"type":"reasoning","encrypted_content":")" + std::string(868, 'x') + R"("},{"type":"message"}])";
  domain::Message small_items = textMessage("assistant", "");
  small_items.ReasoningContent = "ignored too";
  // 3/4 of 5 bytes is far below 650, so the items count 0. The entry was still found, which is
  // enough to leave the reasoning text out.
  small_items.ProviderMetadata[std::string(kCodexReasoningItemsKey)] =
      R"([{"type":"reasoning","encrypted_content":"short"}])";
  domain::Message unreadable_items = textMessage("assistant", "");
  unreadable_items.ReasoningContent = "abcd";  // counted: the entry is no list of objects
  unreadable_items.ProviderMetadata[std::string(kCodexReasoningItemsKey)] = R"({"type":"reasoning"})";
  domain::Message file;
  file.Role = "user";
  // Path and name are 4 + 1 = 5 bytes, so 2 tokens. Counting the size of 1 MiB would give over
  // 260000.
  file.Content = {{.Type = "local_file_path", .FilePath = "/a/b", .FileName = "b", .FileSizeBytes = 1 << 20}};
  domain::Message image;
  image.Role = "user";
  image.Content = {{.Type = "image_url", .ImageURL = "data:image/png;base64,AAAA"}};  // 26 bytes

  struct Case {
    const char* name;
    std::vector<domain::Message> messages;
    int64_t want;
  };
  const Case cases[] = {
      {"no messages", {}, 0},
      {"messages without counted bytes", {textMessage("user", ""), textMessage("system", "")}, 0},
      {"1 byte", {textMessage("user", "a")}, 1},
      {"3 bytes", {textMessage("user", "abc")}, 1},
      {"4 bytes", {textMessage("user", "abcd")}, 2},
      {"10 bytes over two messages", {textMessage("user", "abcde"), textMessage("assistant", "fghij")}, 3},
      {"868 bytes of encrypted reasoning count 1, the reasoning text none", {codex}, 1},
      {"small reasoning items count nothing and hide the text", {small_items}, 0},
      {"an unreadable reasoning entry is absent", {unreadable_items}, 2},
      {"read {path: a.txt} is 13 bytes", {callMessage("read", {{"path", "a.txt"}})}, 4},
      {"a number 3 counts 1 byte, true 4", {callMessage("", {{"n", 3}, {"b", true}})}, 2},
      {"a tool result counts its blocks and its content", {toolMessage("c1", "read", "abcd")}, 3},
      {"a local file counts path and name, not size", {file}, 2},
      {"an inline image counts its whole URL", {image}, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(estimate(c.messages), c.want) << c.name;
}

TEST(EstimateMessageTokensTest, ArgumentValuesCountInTheirPlainTextForm) {
  struct Case {
    const char* json;
    const char* want;
  };
  const Case cases[] = {
      {"1000000", "1e+06"},
      {"123456", "123456"},
      {"0.00001", "1e-05"},
      {"0.0001", "0.0001"},
      {"2.5", "2.5"},
      {"-3", "-3"},
      {"null", "<nil>"},
      {"false", "false"},
      {R"("text")", "text"},
      {R"({"b":1,"a":2})", "map[a:2 b:1]"},
      {R"([1,"x",null,[true]])", "[1 x <nil> [true]]"},
      {R"({"k":{"z":[],"y":{}}})", "map[k:map[y:map[] z:[]]]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plainValueText(parsed(c.json)), c.want) << c.json;
    const std::string key = "k";
    // The tool name is empty, so just the key and the value's text count: for 1000000 that is "k"
    // plus "1e+06", 6 bytes and 2 tokens. This ties the estimate to plainValueText for each form
    // above.
    EXPECT_EQ(estimate({callMessage("", {{key, parsed(c.json)}})}),
              static_cast<int64_t>(key.size() + std::string(c.want).size()) / 4 + 1)
        << c.json;
  }
}

TEST(EstimateMessageTokensTest, ACancelledContextIsTheOnlyError) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  const std::vector<domain::Message> messages = {textMessage("user", "abc")};
  auto tokens = estimateMessageTokens(ctx, messages);
  ASSERT_FALSE(tokens);
  EXPECT_EQ(tokens.error().Text(), "context canceled");
}

TEST(TruncateToolContentTest, KeepsHeadAndTailAroundAMarker) {
  // 501 bytes is the shortest content that gets cut. The 101 middle bytes drop out, and the marker
  // still gives the length before the cut.
  const std::string line501 = std::string(200, 'h') + std::string(101, 'm') + std::string(200, 't');
  EXPECT_EQ(truncateToolContent(line501),
            std::string(200, 'h') + "\n...[已裁剪 501 字符, 1 行]...\n" + std::string(200, 't'));

  std::vector<std::string> lines;
  std::string eight_lines;
  for (int i = 1; i <= 8; ++i) {
    // Every line repeats its own digit, so the expected text shows which lines were kept. Eight
    // lines of 86 bytes and 7 line feeds make 695 bytes, and the last line gets 5 more to reach
    // 700.
    lines.push_back(std::string(86, static_cast<char>('0' + i)));
    eight_lines += lines.back() + (i < 8 ? "\n" : "");
  }
  eight_lines += std::string(700 - eight_lines.size(), '8');  // the last line takes the rest
  lines.back() += std::string(700 - 8 * 86 - 7, '8');
  ASSERT_EQ(eight_lines.size(), 700u);
  EXPECT_EQ(truncateToolContent(eight_lines),
            lines[0] + "\n" + lines[1] + "\n...[已裁剪 700 字符, 8 行]...\n" + lines[6] + "\n" + lines[7]);

  // Exactly 500 bytes is still within the limit.
  EXPECT_EQ(truncateToolContent(std::string(500, 'x')), std::string(500, 'x'));
}

TEST(TruncateToolContentTest, NeverSplitsACharacter) {
  // "文" is 3 bytes: 1 + 3k bytes put a character across byte 200 from either end.
  std::string text = "a";
  while (text.size() < 600) text += "文";
  // The text is now "a", 200 characters of 3 bytes and "b", 602 bytes. After 199 bytes from either
  // end 66 characters are complete, and the next one spans byte 200, so both cuts must step back
  // to 199.
  text += "b";
  const std::string cut = truncateToolContent(text);
  const std::string marker = "\n...[已裁剪 " + std::to_string(text.size()) + " 字符, 1 行]...\n";
  const size_t at = cut.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::string head = cut.substr(0, at);
  const std::string tail = cut.substr(at + marker.size());
  EXPECT_EQ(head, text.substr(0, 199));  // "a" and 66 whole characters
  EXPECT_EQ(tail, text.substr(text.size() - 199));  // 66 whole characters and "b"
  // Sanitizing changes nothing, so no partial character is left.
  EXPECT_TRUE(base::SanitizeUtf8(cut) == cut);
}

TEST(PruneToolResultsTest, ShortensOnlyTheOldResultsOfReadingTools) {
  // 700 bytes are above the 500-byte limit, so a chosen result is visibly shortened.
  const std::string long_text(700, 'r');
  const std::vector<domain::Message> messages = {
      toolMessage("c1", "read", long_text),   toolMessage("c2", "write", long_text),
      toolMessage("c3", "edit", long_text),   toolMessage("c4", "web_search", long_text),
      toolMessage("c5", "grep", "short"),     toolMessage("c6", "bash", long_text),
      toolMessage("", "read", long_text),  // no call ID: never chosen
  };
  const base::Context ctx;
  const std::set<std::string, std::less<>> names = {"read", "grep", "glob", "bash", "web_fetch"};

  auto all = collectToolIDsToPrune(ctx, messages, names, 0);
  ASSERT_TRUE(all);
  // c5 is chosen although it is short: the collection goes by tool name, not by length.
  EXPECT_EQ(*all, (std::set<std::string, std::less<>>{"c1", "c5", "c6"}));
  auto spared = collectToolIDsToPrune(ctx, messages, names, 1);
  ASSERT_TRUE(spared);
  // Sparing one drops c6, the newest match. The later message without a call ID doesn't use up the
  // spare place.
  EXPECT_EQ(*spared, (std::set<std::string, std::less<>>{"c1", "c5"}));
  // Three matches and three spared leave an empty set, not an error.
  auto none = collectToolIDsToPrune(ctx, messages, names, 3);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto pruned = pruneToolResults(ctx, messages, *all);
  ASSERT_TRUE(pruned);
  ASSERT_EQ(pruned->size(), messages.size());
  const std::string shortened = truncateToolContent(long_text);
  for (size_t i : {0u, 5u}) {
    EXPECT_EQ((*pruned)[i].ToolResult->Content, shortened) << i;
    ASSERT_EQ((*pruned)[i].Content.size(), 1u);
    EXPECT_EQ((*pruned)[i].Content[0].Text, shortened);
    EXPECT_EQ((*pruned)[i].ID, messages[i].ID);
  }
  // Index 4 is c5, which is in the set but comes out equal because its content is under the limit.
  // The others were never chosen.
  for (size_t i : {1u, 2u, 3u, 4u, 6u}) EXPECT_EQ((*pruned)[i], messages[i]) << i;
}

TEST(MessagePlainTextTest, ResultContentOrJoinedBlocks) {
  domain::Message blocks = textMessage("assistant", " a");
  // An empty block is skipped; joining it too would give "a", a blank line and "b".
  blocks.Content.push_back({.Type = "text"});
  blocks.Content.push_back({.Type = "text", .Text = "b \n"});
  EXPECT_EQ(messagePlainText(blocks), "a\nb");
  // Result content keeps its outer spaces; trimming applies to joined blocks.
  EXPECT_EQ(messagePlainText(toolMessage("c", "read", " kept as is ")), " kept as is ");
}

}  // namespace
}  // namespace velmar::runtime
