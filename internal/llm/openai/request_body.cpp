/*
 * Builds the JSON body of a streaming chat request from the provider-neutral Request.
 * BuildChatRequest lays out the top-level keys and calls Message and Tool for the entries; Message
 * in turn uses Content for the text or parts and Arguments for each tool call. Keys are written in
 * the order they are assigned, so moving an assignment changes the encoded body. The full flag is
 * handed down to Message and Tool, where it turns off the skipping of empty values.
 */
#include "internal/llm/openai/request_body.h"

#include "internal/base/json.h"
#include "internal/llm/request_content.h"

namespace velmar::llm::openai {
namespace {

// Gives a plain string without images and a list of parts with them. Text always comes first in
// that list, wherever the images stood: "one ", image, "two" becomes the text "one two" and then
// the image.
base::Json Content(const domain::Message& msg) {
  std::string text;
  base::Json images = base::Json::array();
  for (const domain::ContentBlock& block : msg.Content) {
    if (block.Type == domain::kContentText) {
      text += block.Text;
    } else if (block.Type == domain::kContentImageURL) {
      images.push_back(base::Json{{"type", "image_url"}, {"image_url", base::Json{{"url", block.ImageURL}}}});
    }
  }
  const std::string files = LocalFileContext(msg.Content);
  // The blank line separates the file references from typed text and is left out when there is
  // none.
  if (!files.empty()) text += (text.empty() ? "" : "\n\n") + files;
  if (images.empty()) return text;
  base::Json parts = base::Json::array();
  // A message of images alone gets no text part.
  if (!text.empty()) parts.push_back(base::Json{{"type", "text"}, {"text", text}});
  for (auto& img : images) parts.push_back(std::move(img));
  return parts;
}

// The result is JSON text, which the caller stores as a string value, so it is escaped again when
// the body is encoded. An empty map gives "{}".
std::string Arguments(const std::map<std::string, base::JsonValue>& args) {
  return base::EncodeJson(base::ToAnyJson(args));
}

base::Json Message(const domain::Message& msg, bool full) {
  base::Json m = base::Json::object();
  m["role"] = msg.Role;
  std::string tool_call_id;
  // With a tool result, the message's own content blocks are ignored. A tool message without one
  // falls through to the ordinary content form and has no call id to send.
  if (msg.Role == domain::kRoleTool && msg.ToolResult) {
    m["content"] = msg.ToolResult->Content;
    tool_call_id = msg.ToolResult->ToolCallID;
  } else {
    m["content"] = Content(msg);
  }
  if (full || !msg.ReasoningContent.empty()) m["reasoning_content"] = msg.ReasoningContent;
  if (full || !tool_call_id.empty()) m["tool_call_id"] = tool_call_id;
  if (full || !msg.ToolCalls.empty()) {
    base::Json calls = base::Json::array();
    for (const domain::ToolCall& call : msg.ToolCalls) {
      calls.push_back(base::Json{
          {"id", call.ID},
          {"type", "function"},
          {"function", base::Json{{"name", call.Name}, {"arguments", Arguments(call.Arguments)}}}});
    }
    m["tool_calls"] = std::move(calls);
  }
  return m;
}

base::Json Tool(const ToolSpec& tool, bool full) {
  base::Json fn = base::Json::object();
  fn["name"] = tool.Name;
  if (full || !tool.Description.empty()) fn["description"] = tool.Description;
  if (full || !tool.Parameters.empty()) {
    base::Json params = base::Json::object();
    for (const auto& [k, v] : tool.Parameters) params[k] = base::ToOrderedJson(v.Get());
    fn["parameters"] = std::move(params);
  }
  return base::Json{{"type", "function"}, {"function", std::move(fn)}};
}

}  // namespace

base::Json BuildChatRequest(const Request& request, bool full) {
  base::Json body = base::Json::object();
  body["model"] = request.Model;
  if (full || !request.ReasoningEffort.empty()) body["reasoning_effort"] = request.ReasoningEffort;
  body["stream"] = true;
  body["stream_options"] = base::Json{{"include_usage", true}};
  base::Json messages = base::Json::array();
  for (const domain::Message& msg : request.Messages) messages.push_back(Message(msg, full));
  body["messages"] = std::move(messages);
  if (full || !request.Tools.empty()) {
    base::Json tools = base::Json::array();
    for (const ToolSpec& t : request.Tools) tools.push_back(Tool(t, full));
    body["tools"] = std::move(tools);
  }
  return body;
}

}  // namespace velmar::llm::openai
