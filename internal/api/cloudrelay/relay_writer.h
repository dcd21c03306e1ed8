// cloudNodeRelayWriter: the response writer a relayed request's handler writes into. Nothing goes
// to a network: the status, the Content-Type and the body are collected until the handler returns
// and then become the relay's answer frame.
//
// The first status set counts (a Write without one means 200). The body may grow to 6 MiB
// (6,291,456 bytes, which fit); a Write that would pass that keeps nothing of its bytes, fails with
// ErrRelayResponseTooLarge and turns the answer into 413 with the fixed body
// {"error":"本地节点响应内容过大"}, whatever the handler set. Of the header fields only the
// Content-Type travels, trimmed ("application/octet-stream" when empty). The writer cannot flush or
// stream, and cannot be hijacked.
//
// Thread-safety: belongs to the one task that runs the request.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/cloudnode/relay_frames.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api::cloudrelay {

// "云端中继响应内容过大"; kPayloadTooLarge
extern const base::Error ErrRelayResponseTooLarge;

class cloudNodeRelayWriter final : public httpserver::ResponseWriter {
 public:
  httpserver::Header& Headers() override { return header_; }
  void WriteHeader(int status) override;
  base::Status Write(std::string_view data) override;
  // Collecting is all this writer does: there is nothing to send early.
  void Flush() override {}

  // The status the handler set, or 0 when it set none.
  int status() const { return status_; }
  // The answer for request_id; version and type are the connector's to set.
  cloudnode::RelayResponse response(std::string_view request_id) const;

 private:
  httpserver::Header header_;
  int status_ = 0;
  std::string body_;
  bool exceeded_ = false;
};

}  // namespace velmar::api::cloudrelay
