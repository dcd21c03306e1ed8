// The relay's frames: the cloud sends one RelayRequest per WebSocket text message and the node
// answers each with one RelayResponse, matched by request_id. Bodies travel as standard base64
// (with its "=" fill) and are held here as the bytes they stand for.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::cloudnode {

inline constexpr int kRelayFrameVersion = 1;
inline constexpr std::string_view kRelayRequestType = "request";
inline constexpr std::string_view kRelayResponseType = "response";

struct RelayRequest {
  int Version = 0;
  std::string Type;
  std::string RequestID;
  std::string Method;
  std::string Path;
  std::string Body;  // the bytes; an absent or null body is empty
};

struct RelayResponse {
  int Version = 0;
  std::string Type;
  std::string RequestID;
  int Status = 0;
  std::string ContentType;
  std::string Body;  // the bytes
};

// Answers one relayed request. The context ends at the request's time limit or when the
// connection ends; whatever the handler returns is checked again before it is sent.
using RelayHandler = std::function<RelayResponse(const base::Context& ctx, const RelayRequest& request)>;

// One message's text as a request: a JSON object whose members have the types above (unknown
// members ignored, absent ones empty) and whose body is valid base64. Whether the values make a
// valid request is validateRelayEnvelope's (relay_rules.h).
base::Result<RelayRequest> decodeRelayRequest(std::string_view text);

// The frame's text: the compact object with the keys version, type, request_id, status,
// content_type, body in that order ("body" always a string), then "\n".
std::string encodeRelayResponse(const RelayResponse& response);

// An answer the node makes itself: status, "application/json" and the body {"error": message}.
RelayResponse relayErrorResponse(std::string_view request_id, int status, std::string_view message);

}  // namespace velmar::cloudnode
