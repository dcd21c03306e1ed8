// The JSON-RPC 2.0 messages the MCP client exchanges with a server, and the records read from the
// replies.
//
// Every message is one compact JSON object with its members in ascending key order; requests carry
// "params" always. Replies are read leniently: members other than "id", "result" and "error" are
// ignored, and "result" is kept raw for the caller that knows its form.
//
// Thread-safety: pure functions and plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"

namespace velmar::mcp {

inline constexpr std::string_view kClientName = "velmar-go";
inline constexpr std::string_view kClientVersion = "0.1.0";
// What the handshake announces: the stdio servers speak the newer revision.
inline constexpr std::string_view kStdioProtocolVersion = "2025-06-18";
inline constexpr std::string_view kHTTPProtocolVersion = "2024-11-05";

// The most one message from a server (a stdio line, an HTTP body, an SSE event) may hold: room for
// four images of the largest kept size and their text. Nothing larger is read into memory.
inline constexpr size_t kMaxMessageBytes = size_t{128} << 20;
// "mcp reply larger than 128 MiB"; kPayloadTooLarge.
extern const base::Error kErrMessageTooLarge;

// One entry of a tools/list reply.
struct toolDefinition {
  std::string name;
  std::string description;
  std::map<std::string, base::JsonValue> inputSchema;  // passed on unchanged as the tool's parameters

  bool operator==(const toolDefinition&) const = default;
};

constexpr auto JsonFields(std::type_identity<toolDefinition>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &toolDefinition::name), JsonField("description", &toolDefinition::description),
                    JsonField("inputSchema", &toolDefinition::inputSchema)};
}

// Who a tool call is made for; either may be empty.
struct toolCallMetadata {
  std::string RunID;
  std::string ConversationID;
};

// A tool-call reply as the agent sees it.
struct toolCallResult {
  std::string Text;
  std::vector<domain::ContentBlock> Images;
  bool IsError = false;

  bool operator==(const toolCallResult&) const = default;
};

struct rpcError {
  int64_t code = 0;
  std::string message;
};

struct rpcResponse {
  std::optional<int64_t> id;            // absent or null: a notification or an id-less reply
  std::optional<base::Json> result;  // absent when the reply had none; member order kept
  std::optional<rpcError> error;
};

std::string encodeRequest(int64_t id, std::string_view method, const base::AnyJson& params);
std::string encodeNotification(std::string_view method, const base::AnyJson& params);

base::AnyJson initializeParams(std::string_view protocol_version);
// "_meta" appears only when the run ID or the conversation ID is set, with only the set ones.
base::AnyJson toolCallParams(std::string_view name, const std::map<std::string, base::JsonValue>& arguments,
                             const toolCallMetadata& meta);

// One reply read from text. Fails for text that is not a JSON object or whose "id" is neither an
// integer nor null, or whose "error" is not an object of the expected form.
base::Result<rpcResponse> parseResponse(std::string_view text);

// The raw result of a reply to method (moved out of it), or "mcp METHOD failed: MESSAGE" for an
// error reply.
base::Result<std::optional<base::Json>> replyResult(std::string_view method, rpcResponse&& reply);

// The tool definitions of a tools/list result (its "tools" list; other members ignored).
base::Result<std::vector<toolDefinition>> parseToolList(const std::optional<base::Json>& result);

}  // namespace velmar::mcp
