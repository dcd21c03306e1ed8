/*
 * Buffers a handler's answer in memory: status and body gather through WriteHeader and Write, and
 * response() reads them once the handler is done. One refused write sets exceeded_ for good, and
 * response() tests that flag before anything else.
 */
#include "internal/api/cloudrelay/relay_writer.h"

#include "internal/base/text.h"
#include "internal/cloudnode/relay_rules.h"

namespace velmar::api::cloudrelay {

const base::Error ErrRelayResponseTooLarge =
    base::Error::Sentinel("云端中继响应内容过大", base::ErrorKind::kPayloadTooLarge);

void cloudNodeRelayWriter::WriteHeader(int status) {
  if (status_ == 0) status_ = status;
}

base::Status cloudNodeRelayWriter::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  // Tested before the append, so a refused write leaves body_ as it was and a later, smaller one
  // can still succeed, though exceeded_ stays set.
  if (body_.size() + data.size() > cloudnode::kRelayResponseBodyLimit) {
    exceeded_ = true;
    return base::Fail(ErrRelayResponseTooLarge);
  }
  body_.append(data);
  return base::Ok();
}

cloudnode::RelayResponse cloudNodeRelayWriter::response(std::string_view request_id) const {
  if (exceeded_) return cloudnode::relayErrorResponse(request_id, 413, "本地节点响应内容过大");
  std::string content_type(base::TrimSpace(header_.Get("Content-Type")));
  if (content_type.empty()) content_type = "application/octet-stream";
  return cloudnode::RelayResponse{.RequestID = std::string(request_id),
                                  .Status = status_ == 0 ? 200 : status_,
                                  .ContentType = std::move(content_type),
                                  .Body = body_};
}

}  // namespace velmar::api::cloudrelay
