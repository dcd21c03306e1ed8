// CloudNodeRelay: answers, inside the process, the requests the cloud relays from the mobile
// companion app (cloudnode::Connector). Each frame becomes an in-memory request ("http://local" +
// its path, its body, "Content-Type: application/json" when it carries one, no other header, no
// remote address) for the mobile handler its method and path name; what that handler writes is
// collected by a capped writer (relay_writer.h) and returned as the answer. No listener is
// involved: these handlers have no route on the local API.
//
// The portrait of the executive assistant is the web UI's standing sprite of its appearance, served
// from the embedded files like the listener serves any file.
//
// With an observability service, each request is one span "HTTP cloud.relay" (kind "http", purpose
// "cloud_relay") with the method, the route "cloud_relay" and the status the handler set.
//
// Errors: never fails; every problem is an answer: 400 "云端请求内容无效" for a frame that makes no
// request, 404 "云端请求的本地能力不存在" for a method and path that name no handler, the
// handlers' own answers otherwise. What a handler throws goes on to the connector, which answers
// it with its own 500.
// Ownership: shares the mobile handlers with the assembly; the web files and the observability
// service are borrowed and must outlive it.
// Thread-safety: any number of requests at once, each on its own task.
#pragma once

#include <memory>

#include "internal/api/mobile/mobile_companion.h"
#include "internal/base/context.h"
#include "internal/cloudnode/relay_frames.h"
#include "internal/httpserver/response_writer.h"
#include "internal/observability/service.h"
#include "internal/resources/embedded_files.h"

namespace velmar::api::cloudrelay {

struct CloudNodeRelayDeps {
  // The mobile companion's handlers; required.
  std::shared_ptr<mobile::MobileCompanion> Mobile;
  // POST /api/mobile/secretary/transcriptions (the voice endpoints' mobile handler); absent: that
  // path names no handler.
  httpserver::Handler Transcription;
  // The web UI's files, where the assistant's sprite is; absent: the portrait is the plain 404.
  const resources::EmbeddedFS* WebFiles = nullptr;
  // Absent: no spans.
  observability::Service* Observability = nullptr;
};

class CloudNodeRelay {
 public:
  explicit CloudNodeRelay(CloudNodeRelayDeps deps);

  cloudnode::RelayResponse HandleCloudNodeRequest(const base::Context& ctx,
                                                  const cloudnode::RelayRequest& request);

 private:
  void dispatch(httpserver::Request& r, httpserver::ResponseWriter& w,
                const cloudnode::RelayRequest& request);
  void serveSecretaryAvatar(httpserver::Request& r, httpserver::ResponseWriter& w);

  CloudNodeRelayDeps deps_;
};

}  // namespace velmar::api::cloudrelay
