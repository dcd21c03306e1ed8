#include "internal/openaicodex/responses_request.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::openaicodex {
namespace {

using domain::ContentBlock;
using domain::Message;

Message Text(std::string role, std::string text) {
  Message m;
  m.Role = std::move(role);
  m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

std::string Body(const llm::Request& r) { return base::EncodeJson(BuildResponsesRequest(r)); }

TEST(BuildResponsesRequest, TheWholeBodyOfAPlainTurn) {
  llm::Request r;
  r.Model = "gpt-5.4";
  r.Messages = {Text("user", "hi")};
  EXPECT_EQ(
      Body(r),
      R"({"model":"gpt-5.4","store":false,"stream":true,"instructions":"You are a helpful assistant.",)"
      R"("input":[{"content":[{"text":"hi","type":"input_text"}],"role":"user"}],"text":{"verbosity":"low"},)"
      R"("include":["reasoning.encrypted_content"],"tool_choice":"auto","parallel_tool_calls":true})");
}

TEST(BuildResponsesRequest, SystemMessagesBecomeTheInstructionsWhereverTheyStand) {
  llm::Request r;
  Message sys1 = Text("system", "Be brief.");
  sys1.Content.push_back({.Type = "text", .Text = " Use Chinese."});
  sys1.Content.push_back({.Type = "image_url", .ImageURL = "data:x"});
  r.Messages = {sys1, Text("user", "a"), Text("system", "Second."), Text("system", ""), Text("user", "b")};
  const base::Json body = BuildResponsesRequest(r);
  EXPECT_EQ(body["instructions"], "Be brief. Use Chinese.\n\nSecond.");
  EXPECT_EQ(body["input"].size(), 2u);
}

TEST(BuildResponsesRequest, ReasoningEffort) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "absent"},
      {"   ", "absent"},
      {"off", "absent"},
      {"high", R"({"effort":"high","summary":"auto"})"},
      {"  high ", R"({"effort":"high","summary":"auto"})"},
      {"Off", R"({"effort":"Off","summary":"auto"})"}};
  for (const auto& [effort, want] : cases) {
    llm::Request r;
    r.ReasoningEffort = effort;
    const base::Json body = BuildResponsesRequest(r);
    EXPECT_EQ(body.contains("reasoning") ? base::EncodeJson(body["reasoning"]) : "absent", want) << effort;
    EXPECT_EQ(base::EncodeJson(body["input"]), "[]");
  }
}

TEST(PromptCacheKey, Cases) {
  auto msg = [](std::string conv, std::string agent) {
    Message m;
    m.ConversationID = std::move(conv);
    m.AgentID = std::move(agent);
    return m;
  };
  struct Case {
    std::string name;
    std::vector<Message> messages;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"none", {msg("", "a1")}, ""},
      {"first with a conversation",
       {msg("", "x"), msg("conv-1", "emp_2"), msg("conv-9", "z")},
       "velmar_conv-1_emp_2"},
      {"runs become one underscore", {msg("team/a b//c", "中文x")}, "velmar_team_a_b_c__x"},
      {"no agent: trailing underscore removed", {msg("conv-1", "")}, "velmar_conv-1"},
      {"cut to 64 bytes, then trailing _ removed",
       {msg(std::string(55, 'c') + "/", "agent")},
       "velmar_" + std::string(55, 'c')},
      {"long key cut", {msg(std::string(80, 'k'), "a")}, "velmar_" + std::string(57, 'k')},
  };
  for (const auto& c : cases) {
    const std::string key = PromptCacheKey(c.messages);
    EXPECT_EQ(key, c.want) << c.name;
    EXPECT_LE(key.size(), 64u);
    llm::Request r;
    r.Messages = c.messages;
    const base::Json body = BuildResponsesRequest(r);
    EXPECT_EQ(body.contains("prompt_cache_key"), !c.want.empty()) << c.name;
  }
}

TEST(SplitToolCallID, Cases) {
  struct Case {
    std::string id, call, item;
  };
  const std::vector<Case> cases = {
      {"call_1|fc_2", "call_1", "fc_2"}, {" call_1 | fc_2 ", "call_1", "fc_2"}, {"call_1", "call_1", ""},
      {"", "call_velmar", ""},           {"|fc_9", "call_velmar", "fc_9"},      {"a|b|c", "a", "b|c"},
  };
  for (const auto& c : cases) {
    const ToolCallIDParts p = SplitToolCallID(c.id);
    EXPECT_EQ(p.CallID, c.call) << c.id;
    EXPECT_EQ(p.ItemID, c.item) << c.id;
  }
  EXPECT_EQ(JoinToolCallID("call_1", "fc_2"), "call_1|fc_2");
  EXPECT_EQ(JoinToolCallID("call_1", ""), "call_1");
}

TEST(BuildResponsesRequest, AssistantHistoryReplaysReasoningPhaseAndCalls) {
  llm::Request r;
  Message answer = Text("assistant", "Let me look.");
  answer.ProviderMetadata = {
      {std::string(kReasoningItemsKey),
       R"( [{"type":"reasoning","id":"rs_1","encrypted_content":"ENC","summary":[]}] )"},
      {std::string(kMessagePhaseKey), " commentary "}};
  answer.ToolCalls = {{.ID = "call_a|fc_a", .Name = "read", .Arguments = {{"path", "x.md"}}},
                      {.ID = "call_b|item_b", .Name = "list"},
                      {.ID = "call_c", .Name = "noop"}};
  Message result;
  result.Role = "tool";
  result.ToolResult = domain::ToolResult{.ToolCallID = "call_a|fc_a", .Content = "file text"};
  Message empty_tool;
  empty_tool.Role = "tool";
  r.Messages = {Text("user", "go"), answer, result, empty_tool};
  const base::Json input = BuildResponsesRequest(r)["input"];
  ASSERT_EQ(input.size(), 7u);
  EXPECT_EQ(base::EncodeJson(input[1]),
            R"({"encrypted_content":"ENC","id":"rs_1","summary":[],"type":"reasoning"})");
  EXPECT_EQ(
      base::EncodeJson(input[2]),
      R"({"content":[{"annotations":[],"text":"Let me look.","type":"output_text"}],"id":"msg_velmar_1",)"
      R"("phase":"commentary","role":"assistant","status":"completed","type":"message"})");
  EXPECT_EQ(
      base::EncodeJson(input[3]),
      R"({"arguments":"{\"path\":\"x.md\"}","call_id":"call_a","id":"fc_a","name":"read","type":"function_call"})");
  EXPECT_EQ(base::EncodeJson(input[4]),
            R"({"arguments":"{}","call_id":"call_b","name":"list","type":"function_call"})");
  EXPECT_EQ(base::EncodeJson(input[5]),
            R"({"arguments":"{}","call_id":"call_c","name":"noop","type":"function_call"})");
  EXPECT_EQ(base::EncodeJson(input[6]),
            R"({"call_id":"call_a","output":"file text","type":"function_call_output"})");
}

TEST(BuildResponsesRequest, ToolCallsWithoutTextAndBrokenMetadata) {
  llm::Request r;
  Message calls;
  calls.Role = "assistant";
  calls.ProviderMetadata = {{std::string(kReasoningItemsKey), "{not an array"}};
  calls.ToolCalls = {{.ID = "", .Name = "x"}};
  Message result;
  result.Role = "tool";
  result.ToolResult = domain::ToolResult{.ToolCallID = "", .Content = "ok"};
  r.Messages = {Text("system", "s"), Text("user", "u"), calls, result};
  const base::Json input = BuildResponsesRequest(r)["input"];
  ASSERT_EQ(input.size(), 3u);  // no message item, nothing replayed
  EXPECT_EQ(input[1]["type"], "function_call");
  EXPECT_EQ(input[1]["call_id"], "call_velmar");
  EXPECT_EQ(input[2]["call_id"], "call_velmar");
}

TEST(BuildResponsesRequest, MessageItemIDsCountMessagesNotItems) {
  llm::Request r;
  r.Messages = {Text("system", "s"), Text("user", "u"), Text("assistant", "one"), Text("user", "v"),
                Text("assistant", "two")};
  const base::Json input = BuildResponsesRequest(r)["input"];
  ASSERT_EQ(input.size(), 4u);
  EXPECT_EQ(input[1]["id"], "msg_velmar_2");
  EXPECT_EQ(input[3]["id"], "msg_velmar_4");
}

TEST(ConvertUserContent, Cases) {
  EXPECT_EQ(
      base::EncodeJson(ConvertUserContent({{.Type = "text", .Text = " spaced "},
                                           {.Type = "image_url", .ImageURL = "data:image/png;base64,AA"},
                                           {.Type = "text", .Text = ""},
                                           {.Type = "image_url", .ImageURL = ""}})),
      R"([{"text":" spaced ","type":"input_text"},)"
      R"({"detail":"auto","image_url":"data:image/png;base64,AA","type":"input_image"}])");
  EXPECT_EQ(base::EncodeJson(ConvertUserContent({{.Type = "text", .Text = ""}, {.Type = "image_url"}})),
            "[]");
  const base::AnyJson with_file =
      ConvertUserContent({{.Type = "text", .Text = "see"},
                          {.Type = "local_file_path", .FilePath = "/tmp/a.txt", .FileName = "a.txt"}});
  ASSERT_EQ(with_file.size(), 2u);
  EXPECT_NE(with_file[1]["text"].get<std::string>().find("<local_file_references>"), std::string::npos);

  llm::Request r;
  Message blank;
  blank.Role = "user";
  blank.Content = {{.Type = "text", .Text = ""}};
  r.Messages = {blank};
  EXPECT_EQ(BuildResponsesRequest(r)["input"].size(), 0u);
}

TEST(BuildResponsesRequest, ToolEntries) {
  llm::Request r;
  r.Tools = {{"read", "Read a file", {{"type", "object"}, {"properties", base::AnyJson{{"path", {{"type", "string"}}}}}}},
             {"ping", "No parameters", {}}};
  const base::Json body = BuildResponsesRequest(r);
  EXPECT_EQ(
      base::EncodeJson(body["tools"]),
      R"([{"description":"Read a file","name":"read","parameters":{"properties":{"path":{"type":"string"}},)"
      R"("type":"object"},"strict":null,"type":"function"},)"
      R"({"description":"No parameters","name":"ping","parameters":{"properties":{},"type":"object"},)"
      R"("strict":null,"type":"function"}])");
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "store", "stream", "instructions", "input", "text",
                                            "include", "tool_choice", "parallel_tool_calls", "tools"}));
}

}  // namespace
}  // namespace velmar::openaicodex
