// CloudNodeRoutes: the binding of this computer to the cloud service as the web interface drives
// it: "GET /api/cloud/node-binding" (the status, 200), "POST /api/cloud/node-binding" with
// {"companyName"} (a first binding, 201), "POST /api/cloud/node-binding/device-reconnect" (201)
// and "POST /api/cloud/node-binding/poll" (200); every answer is the manager's Status. The start
// names this computer by its host name ("Orlavanta Mac" when it has none) and its build's platform
// ("linux-amd64").
//
// Errors: without a manager every route answers 503 "云端节点连接尚未初始化"; a start body that is not
// a JSON object with a text companyName is 400 "请求内容无效" (one not sent as JSON 415, as
// everywhere in the API); the manager's errors go through writeCloudNodeError, which answers a
// fixed message per error value and never the error's own text.
// Ownership: shares the manager with the rest of the program.
// Thread-safety: the handlers keep no state; the status never waits for an operation in progress.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/error.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::cloudnode {

class Manager;

// The status and fixed message that answer a manager's error.
void writeCloudNodeError(httpserver::ResponseWriter& w, const base::Error& err);

// The computer's name as the cloud shows it: the host name, trimmed; "Orlavanta Mac" without one.
std::string nodeDisplayName();
// The build's system and architecture, "linux-amd64".
std::string nodePlatform();

class CloudNodeRoutes final : public api::RouteGroup {
 public:
  // manager may be null: the routes then refuse every request.
  explicit CloudNodeRoutes(std::shared_ptr<Manager> manager);

  std::vector<api::Route> Routes() override;

 private:
  void handleCloudNodeBindingStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCloudNodeBindingStart(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCloudNodeDeviceReconnect(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCloudNodeBindingPoll(httpserver::Request& r, httpserver::ResponseWriter& w);
  bool refuseWithoutManager(httpserver::ResponseWriter& w) const;

  std::shared_ptr<Manager> manager_;
};

}  // namespace velmar::cloudnode
