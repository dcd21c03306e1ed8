/*
 * Turns a message's JSON text into a request, and a response back into text. A request passes
 * through a private record whose body is still base64, so a failure at any step returns an error
 * and no half-filled request. Whether the values are acceptable is not decided here.
 */
#include "internal/cloudnode/relay_frames.h"

#include "internal/base/base64.h"
#include "internal/base/json.h"

namespace velmar::cloudnode {
namespace {

// The request as it is written, its body still base64.
struct RequestRecord {
  int Version = 0;
  std::string Type;
  std::string RequestID;
  std::string Method;
  std::string Path;
  std::string Body;
};

// Ties each JSON key to its member; base::FromJson fills the record by this table.
constexpr auto JsonFields(std::type_identity<RequestRecord>) {
  using base::JsonField;
  return std::tuple{JsonField("version", &RequestRecord::Version),
                    JsonField("type", &RequestRecord::Type),
                    JsonField("request_id", &RequestRecord::RequestID),
                    JsonField("method", &RequestRecord::Method),
                    JsonField("path", &RequestRecord::Path),
                    JsonField("body", &RequestRecord::Body)};
}

}  // namespace

base::Result<RelayRequest> decodeRelayRequest(std::string_view text) {
  VELMAR_ASSIGN_OR_RETURN(base::Json json, base::ParseJson(text));
  // Text such as "[1]" is valid JSON and passes the parser, so the kind is checked before the
  // members are read.
  if (!json.is_object()) return base::Fail("relay request: not a JSON object");
  RequestRecord record;
  VELMAR_TRY(base::FromJson(json, record));
  // An absent body is empty text here and decodes to no bytes; "e30=" gives "{}".
  auto body = base::Base64Decode(record.Body);
  if (!body) return base::Fail(base::Error::Wrap("relay request body", body.error()));
  return RelayRequest{.Version = record.Version,
                      .Type = std::move(record.Type),
                      .RequestID = std::move(record.RequestID),
                      .Method = std::move(record.Method),
                      .Path = std::move(record.Path),
                      .Body = std::move(*body)};
}

std::string encodeRelayResponse(const RelayResponse& response) {
  base::Json frame = {{"version", response.Version},          {"type", response.Type},
                      {"request_id", response.RequestID},     {"status", response.Status},
                      {"content_type", response.ContentType}, {"body", base::Base64Encode(response.Body)}};
  return base::EncodeJson(frame) + "\n";
}

// Leaves Version at 0 and Type empty. encodeRelayResponse writes both as they stand, so they must
// be set before the answer is encoded.
RelayResponse relayErrorResponse(std::string_view request_id, int status, std::string_view message) {
  return RelayResponse{.RequestID = std::string(request_id),
                       .Status = status,
                       .ContentType = "application/json",
                       .Body = base::EncodeJson(base::Json{{"error", std::string(message)}})};
}

}  // namespace velmar::cloudnode
