#include "internal/openaicodex/responses_request.h"

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/llm/request_content.h"

namespace velmar::openaicodex {
namespace {

using base::AnyJson;

bool CacheKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string JoinedText(const std::vector<domain::ContentBlock>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    if (b.Type == domain::kContentText) out += b.Text;
  }
  return out;
}

std::string MetadataValue(const domain::Message& m, std::string_view key) {
  auto it = m.ProviderMetadata.find(std::string(key));
  return it == m.ProviderMetadata.end() ? "" : std::string(base::TrimSpace(it->second));
}

void AppendAssistant(const domain::Message& m, size_t index, AnyJson& input) {
  if (const std::string replay = MetadataValue(m, kReasoningItemsKey); !replay.empty()) {
    // Replayed as they came; an entry that is not a JSON array is ignored.
    if (auto items = base::ParseJson(replay); items && items->is_array()) {
      for (const auto& item : *items) input.push_back(base::ToAnyJson(item));
    }
  }
  if (const std::string text = JoinedText(m.Content); !text.empty()) {
    AnyJson item = {
        {"type", "message"},
        {"role", "assistant"},
        {"status", "completed"},
        {"id", "msg_velmar_" + std::to_string(index)},
        {"content",
         AnyJson::array({{{"type", "output_text"}, {"text", text}, {"annotations", AnyJson::array()}}})}};
    if (const std::string phase = MetadataValue(m, kMessagePhaseKey); !phase.empty()) item["phase"] = phase;
    input.push_back(std::move(item));
  }
  for (const auto& call : m.ToolCalls) {
    const ToolCallIDParts id = SplitToolCallID(call.ID);
    AnyJson item = {{"type", "function_call"},
                    {"call_id", id.CallID},
                    {"name", call.Name},
                    {"arguments", base::EncodeJson(base::ToAnyJson(call.Arguments))}};
    if (id.ItemID.starts_with("fc_")) item["id"] = id.ItemID;
    input.push_back(std::move(item));
  }
}

AnyJson ToolEntry(const llm::ToolSpec& tool) {
  AnyJson parameters = AnyJson::object();
  if (tool.Parameters.empty()) {
    parameters = {{"type", "object"}, {"properties", AnyJson::object()}};
  } else {
    parameters = base::ToAnyJson(tool.Parameters);
  }
  return {{"type", "function"},
          {"name", tool.Name},
          {"description", tool.Description},
          {"parameters", std::move(parameters)},
          {"strict", nullptr}};
}

}  // namespace

ToolCallIDParts SplitToolCallID(std::string_view id) {
  ToolCallIDParts parts;
  const size_t bar = id.find('|');
  parts.CallID = std::string(base::TrimSpace(id.substr(0, bar)));
  if (parts.CallID.empty()) parts.CallID = std::string(kFallbackCallID);
  if (bar != std::string_view::npos) parts.ItemID = std::string(base::TrimSpace(id.substr(bar + 1)));
  return parts;
}

std::string JoinToolCallID(std::string_view call_id, std::string_view item_id) {
  if (item_id.empty()) return std::string(call_id);
  return std::string(call_id) + "|" + std::string(item_id);
}

std::string PromptCacheKey(const std::vector<domain::Message>& messages) {
  for (const auto& m : messages) {
    if (m.ConversationID.empty()) continue;
    const std::string raw = "velmar_" + m.ConversationID + "_" + m.AgentID;
    std::string key;
    bool in_run = false;  // inside a run of characters that became one "_"
    for (char c : raw) {
      if (CacheKeyChar(c)) {
        key += c;
        in_run = false;
      } else if (!in_run) {
        key += '_';
        in_run = true;
      }
    }
    if (key.size() > 64) key.resize(64);
    while (!key.empty() && key.back() == '_') key.pop_back();
    return key;
  }
  return "";
}

AnyJson ConvertUserContent(const std::vector<domain::ContentBlock>& blocks) {
  AnyJson parts = AnyJson::array();
  for (const auto& b : blocks) {
    if (b.Type == domain::kContentText && !b.Text.empty()) {
      parts.push_back({{"type", "input_text"}, {"text", b.Text}});
    } else if (b.Type == domain::kContentImageURL && !b.ImageURL.empty()) {
      parts.push_back({{"type", "input_image"}, {"detail", "auto"}, {"image_url", b.ImageURL}});
    }
  }
  if (const std::string files = llm::LocalFileContext(blocks); !files.empty()) {
    parts.push_back({{"type", "input_text"}, {"text", files}});
  }
  return parts;
}

base::Json BuildResponsesRequest(const llm::Request& request) {
  std::vector<std::string> system_texts;
  AnyJson input = AnyJson::array();
  for (size_t i = 0; i < request.Messages.size(); ++i) {
    const domain::Message& m = request.Messages[i];
    if (m.Role == domain::kRoleSystem) {
      if (std::string text = JoinedText(m.Content); !text.empty()) system_texts.push_back(std::move(text));
    } else if (m.Role == domain::kRoleUser) {
      AnyJson parts = ConvertUserContent(m.Content);
      if (!parts.empty()) input.push_back({{"role", "user"}, {"content", std::move(parts)}});
    } else if (m.Role == domain::kRoleAssistant) {
      AppendAssistant(m, i, input);
    } else if (m.Role == domain::kRoleTool && m.ToolResult) {
      input.push_back({{"type", "function_call_output"},
                       {"call_id", SplitToolCallID(m.ToolResult->ToolCallID).CallID},
                       {"output", m.ToolResult->Content}});
    }
  }
  std::string instructions;
  for (const auto& t : system_texts) {
    if (!instructions.empty()) instructions += "\n\n";
    instructions += t;
  }
  if (instructions.empty()) instructions = kDefaultInstructions;

  base::Json body = base::Json::object();
  body["model"] = request.Model;
  body["store"] = false;
  body["stream"] = true;
  body["instructions"] = instructions;
  body["input"] = base::ToOrderedJson(input);
  body["text"] = {{"verbosity", "low"}};
  body["include"] = base::Json::array({"reasoning.encrypted_content"});
  if (std::string key = PromptCacheKey(request.Messages); !key.empty()) body["prompt_cache_key"] = key;
  body["tool_choice"] = "auto";
  body["parallel_tool_calls"] = true;
  if (!request.Tools.empty()) {
    AnyJson tools = AnyJson::array();
    for (const auto& t : request.Tools) tools.push_back(ToolEntry(t));
    body["tools"] = base::ToOrderedJson(tools);
  }
  const std::string_view effort = base::TrimSpace(request.ReasoningEffort);
  if (!effort.empty() && effort != "off") {
    body["reasoning"] = {{"effort", std::string(effort)}, {"summary", "auto"}};
  }
  return body;
}

}  // namespace velmar::openaicodex
