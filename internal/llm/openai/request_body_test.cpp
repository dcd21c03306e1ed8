/*
 * Compares whole encoded bodies as text, so key order, left-out keys and escaping are all checked
 * at once. The first test puts the different message forms and two tools into one request. The
 * second covers the reasoning effort and then the full form, where empty values are written too.
 */
#include "internal/llm/openai/request_body.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::llm::openai {
namespace {

domain::ContentBlock TextBlock(std::string t) { return {.Type = "text", .Text = std::move(t)}; }

TEST(BuildChatRequest, KeysAndMessageForms) {
  Request req;
  req.Model = "deepseek-chat";
  // The messages cover, in order: plain text, text with an image, text with a file reference,
  // reasoning with tool calls, a tool result, and no content at all. The block saying "ignored"
  // must not appear in the body, since the tool result replaces it.
  req.Messages = {
      {.Role = "system", .Content = {TextBlock("be brief")}},
      {.Role = "user",
       .Content = {TextBlock("one "),
                   TextBlock("two"),
                   {.Type = "image_url", .ImageURL = "data:image/png;base64,AA"}}},
      {.Role = "user",
       .Content = {TextBlock("see"),
                   {.Type = "local_file_path", .FilePath = "/a", .FileName = "a", .FileSizeBytes = 1}}},
      {.Role = "assistant",
       .ReasoningContent = "thought",
       .ToolCalls = {{.ID = "call_1", .Name = "read", .Arguments = {{"z", 1}, {"a", "<x>"}}},
                     {.ID = "call_2", .Name = "list"}}},
      {.Role = "tool",
       .Content = {TextBlock("ignored")},
       .ToolResult = domain::ToolResult{.ToolCallID = "call_1", .Name = "read", .Content = "file text"}},
      {.Role = "user", .Content = {}},
  };
  // The type key is given before properties but expected after it, as the parameters come out
  // sorted. The second tool has no description or parameters and is expected with its name alone.
  req.Tools = {{"read", "Reads a file", {{"type", "object"}, {"properties", base::AnyJson::object()}}},
               {"list", "", {}}};
  const std::string got = base::EncodeJson(BuildChatRequest(req));
  // This is the text as it looks inside a JSON string, so the line feed, the quotes and the angle
  // brackets of the tags are written as escapes.
  const std::string files =
      "用户从桌面输入框粘贴了以下本地文件引用。需要文件内容时，先使用只读工具读取对应的精确绝对路径；"
      "未读取前不要声称已经查看，也不要据此访问父目录或写入文件。\\n\\u003clocal_file_references\\u003e"
      "[{\\\"path\\\":\\\"/a\\\",\\\"name\\\":\\\"a\\\",\\\"sizeBytes\\\":1}]\\u003c/"
      "local_file_references\\u003e";
  const std::string want =
      R"({"model":"deepseek-chat","stream":true,"stream_options":{"include_usage":true},"messages":[)"
      R"({"role":"system","content":"be brief"},)"
      R"({"role":"user","content":[{"type":"text","text":"one two"},{"type":"image_url","image_url":{"url":"data:image/png;base64,AA"}}]},)"
      R"({"role":"user","content":"see\n\n)" +
      files +
      R"("},)"
      R"({"role":"assistant","content":"","reasoning_content":"thought","tool_calls":[)"
      R"({"id":"call_1","type":"function","function":{"name":"read","arguments":"{\"a\":\"\\u003cx\\u003e\",\"z\":1}"}},)"
      R"({"id":"call_2","type":"function","function":{"name":"list","arguments":"{}"}}]},)"
      R"({"role":"tool","content":"file text","tool_call_id":"call_1"},)"
      R"({"role":"user","content":""}],)"
      R"("tools":[{"type":"function","function":{"name":"read","description":"Reads a file","parameters":{"properties":{},"type":"object"}}},)"
      R"({"type":"function","function":{"name":"list"}}]})";
  EXPECT_EQ(got, want);
}

TEST(BuildChatRequest, OptionalKeys) {
  Request req;
  req.Model = "o3";
  req.ReasoningEffort = "high";
  // With no messages the key is still written, as an empty list, while tools is left out.
  EXPECT_EQ(
      base::EncodeJson(BuildChatRequest(req)),
      R"({"model":"o3","reasoning_effort":"high","stream":true,"stream_options":{"include_usage":true},"messages":[]})");
  req.ReasoningEffort.clear();
  req.Messages = {{.Role = "user", .Content = {TextBlock("hi")}}};
  // The full form (for the observation hooks) writes every key.
  EXPECT_EQ(
      base::EncodeJson(BuildChatRequest(req, true)),
      R"({"model":"o3","reasoning_effort":"","stream":true,"stream_options":{"include_usage":true},)"
      R"("messages":[{"role":"user","content":"hi","reasoning_content":"","tool_call_id":"","tool_calls":[]}],"tools":[]})");
}

}  // namespace
}  // namespace velmar::llm::openai
