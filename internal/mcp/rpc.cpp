/*
 * Builds the JSON text sent to an MCP server and takes apart the text that comes back. Parameters
 * from initializeParams or toolCallParams are wrapped by encodeRequest or encodeNotification. A
 * reply goes through parseResponse, which checks its form, then replyResult, which turns an error
 * reply into a failure; a tools/list result goes on to parseToolList. Nothing is kept between
 * calls, so matching a reply's id to its request is the caller's part.
 */
#include "internal/mcp/rpc.h"

namespace velmar::mcp {
namespace {

constexpr std::string_view kEmptyResult = "unexpected end of JSON input";

struct toolListResult {
  std::vector<toolDefinition> tools;
};

constexpr auto JsonFields(std::type_identity<toolListResult>) {
  using base::JsonField;
  return std::tuple{JsonField("tools", &toolListResult::tools)};
}

}  // namespace

const base::Error kErrMessageTooLarge =
    base::Error::Sentinel("mcp reply larger than 128 MiB", base::ErrorKind::kPayloadTooLarge);

std::string encodeRequest(int64_t id, std::string_view method, const base::AnyJson& params) {
  return base::EncodeJson(base::AnyJson{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string encodeNotification(std::string_view method, const base::AnyJson& params) {
  return base::EncodeJson(base::AnyJson{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

base::AnyJson initializeParams(std::string_view protocol_version) {
  return base::AnyJson{{"capabilities", base::AnyJson::object()},
                       {"clientInfo", {{"name", kClientName}, {"version", kClientVersion}}},
                       {"protocolVersion", protocol_version}};
}

base::AnyJson toolCallParams(std::string_view name, const std::map<std::string, base::JsonValue>& arguments,
                             const toolCallMetadata& meta) {
  base::AnyJson params{{"arguments", base::ToAnyJson(arguments)}, {"name", name}};
  // Collected apart first, so that "_meta" can be left out when neither ID is set; a RunID of
  // "run1" alone gives {"velmar":{"runId":"run1"}}.
  base::AnyJson velmar = base::AnyJson::object();
  if (!meta.ConversationID.empty()) velmar["conversationId"] = meta.ConversationID;
  if (!meta.RunID.empty()) velmar["runId"] = meta.RunID;
  if (!velmar.empty()) params["_meta"] = {{"velmar", velmar}};
  return params;
}

base::Result<rpcResponse> parseResponse(std::string_view text) {
  VELMAR_ASSIGN_OR_RETURN(base::Json value, base::ParseJson(text));
  if (!value.is_object()) return base::Fail("json: cannot unmarshal " + std::string(value.type_name()) + " into a JSON-RPC reply");
  rpcResponse reply;
  if (auto id = value.find("id"); id != value.end() && !id->is_null()) {
    // reply.id holds an int64_t, so an id of 1.5 or "1" fails the whole reply instead of being
    // converted.
    if (!id->is_number_integer()) return base::Fail("json: cannot unmarshal " + id->dump() + " into the reply's id");
    reply.id = id->get<int64_t>();
  }
  // Moved: a result may be the largest thing in memory.
  if (auto result = value.find("result"); result != value.end()) reply.result = std::move(*result);
  // A null error counts as none. An absent or null code or message keeps its default, so
  // "error":{} still makes an error reply, with code 0 and an empty message.
  if (auto error = value.find("error"); error != value.end() && !error->is_null()) {
    if (!error->is_object()) return base::Fail("json: cannot unmarshal the reply's error");
    rpcError e;
    if (auto code = error->find("code"); code != error->end() && !code->is_null()) {
      if (!code->is_number_integer()) return base::Fail("json: cannot unmarshal the reply's error code");
      e.code = code->get<int64_t>();
    }
    if (auto message = error->find("message"); message != error->end() && !message->is_null()) {
      if (!message->is_string()) return base::Fail("json: cannot unmarshal the reply's error message");
      e.message = message->get<std::string>();
    }
    reply.error = std::move(e);
  }
  return reply;
}

base::Result<std::optional<base::Json>> replyResult(std::string_view method, rpcResponse&& reply) {
  // The error decides even when the reply carries a result as well; method serves only to name the
  // call in the text.
  if (reply.error) return base::Fail("mcp " + std::string(method) + " failed: " + reply.error->message);
  return std::move(reply.result);
}

base::Result<std::vector<toolDefinition>> parseToolList(const std::optional<base::Json>& result) {
  // A reply without a result is a failure, not an empty list of tools.
  if (!result) return base::Fail(std::string(kEmptyResult));
  toolListResult list;
  VELMAR_TRY(base::FromJson(*result, list));
  return std::move(list.tools);
}

}  // namespace velmar::mcp
