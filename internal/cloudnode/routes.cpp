/*
 * Turns the four node-binding requests into calls on the shared manager and its results into JSON
 * answers. Each handler first calls refuseWithoutManager, because the manager pointer may be null,
 * then passes the manager's result to writeStatus. That writes either the status with the
 * handler's success code or, through writeCloudNodeError, a fixed message chosen from
 * kErrorAnswers. Only the start route reads a body.
 */
#include "internal/cloudnode/routes.h"

#include <unistd.h>

#include <array>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/base/text.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/build_target.h"

namespace velmar::cloudnode {

namespace {

constexpr std::string_view kDefaultDisplayName = "Orlavanta Mac";

struct StartRequest {
  std::string CompanyName;
};

constexpr auto JsonFields(std::type_identity<StartRequest>) {
  return std::tuple{base::JsonField("companyName", &StartRequest::CompanyName)};
}

// Holds the sentinel's address rather than a copy, so filling the table does not depend on the
// sentinels of another source file having been constructed first.
struct ErrorAnswer {
  const base::Error* Error;
  int Status;
  std::string_view Message;
};

// The first row the failure is or wraps decides. The binding's answers are their own: the web
// interface tells an expired pairing (410) and a cloud that failed it (502) apart by status, which no
// error kind gives, so the rows name statuses rather than kinds.
const ErrorAnswer kErrorAnswers[] = {
    {&ErrInvalidServerURL, 503, "云端连接暂不可用，请更新应用或联系支持"},
    {&ErrInvalidCompanyName, 400, "请先设置公司名称"},
    {&ErrNodeAlreadyConnected, 409, "本机已经连接云端公司"},
    {&ErrNodeNotConnected, 409, "请先连接云端公司"},
    {&ErrNoPendingBinding, 409, "当前没有等待确认的绑定"},
    {&ErrBindingExpired, 410, "二维码已过期，请重新发起连接"},
    {&ErrCloudUnavailable, 502, "暂时无法连接云端，请检查网络后重试"},
    {&ErrCloudRejected, 502, "云端暂时无法完成连接，请稍后重试"},
    {&ErrCredentialStorage, 500, "节点凭据保存失败，请检查本机配置目录权限"},
};

// What a failure without a row of its own is answered with.
const base::Error kErrNodeConnectionFailed =
    base::Error::Sentinel("云端节点连接失败", base::ErrorKind::kInternal);
// Has no HTTP status of its own here; the kind kUnavailable is what makes writeError answer 503.
const base::Error kErrNoManager =
    base::Error::Sentinel("云端节点连接尚未初始化", base::ErrorKind::kUnavailable);
// A start body that is not an object with a text companyName; the decoder's words are not shown.
const base::Error kErrInvalidStartBody =
    base::Error::Sentinel("请求内容无效", base::ErrorKind::kInvalidArgument);

// The given status is used for success only, 200 or 201 by the handler's choice; a failed result
// takes its status from writeCloudNodeError.
void writeStatus(httpserver::ResponseWriter& w, int status, const base::Result<Status>& result) {
  if (!result) return writeCloudNodeError(w, result.error());
  api::writeJSON(w, status, *result);
}

}  // namespace

// The text of err is used for matching only and is not written out, so a new error value needs its
// own row to be told apart from the general 500.
void writeCloudNodeError(httpserver::ResponseWriter& w, const base::Error& err) {
  for (const ErrorAnswer& row : kErrorAnswers) {
    if (base::Is(err, *row.Error)) return api::writeError(w, row.Status, base::Error::New(std::string(row.Message)));
  }
  api::writeError(w, kErrNodeConnectionFailed);
}

std::string nodeDisplayName() {
  std::array<char, 256> name{};
  // One byte less than the array is offered, so the last byte keeps its initial zero and the name
  // ends there even if a long host name is cut without a terminator.
  if (::gethostname(name.data(), name.size() - 1) != 0) return std::string(kDefaultDisplayName);
  // The view points into the local array, so the result must be copied into a string before
  // returning.
  const std::string_view trimmed = base::TrimSpace(name.data());
  return trimmed.empty() ? std::string(kDefaultDisplayName) : std::string(trimmed);
}

std::string nodePlatform() {
  return std::string(platform::kBuildSystem) + "-" + std::string(platform::kBuildArchitecture);
}

CloudNodeRoutes::CloudNodeRoutes(std::shared_ptr<Manager> manager) : manager_(std::move(manager)) {}

// The handlers capture this object by address, so it must stay alive and in place for as long as
// the returned routes can be called.
std::vector<api::Route> CloudNodeRoutes::Routes() {
  return {
      {"GET /api/cloud/node-binding", [this](auto& r, auto& w) { handleCloudNodeBindingStatus(r, w); }},
      {"POST /api/cloud/node-binding", [this](auto& r, auto& w) { handleCloudNodeBindingStart(r, w); }},
      {"POST /api/cloud/node-binding/device-reconnect",
       [this](auto& r, auto& w) { handleCloudNodeDeviceReconnect(r, w); }},
      {"POST /api/cloud/node-binding/poll", [this](auto& r, auto& w) { handleCloudNodeBindingPoll(r, w); }},
  };
}

bool CloudNodeRoutes::refuseWithoutManager(httpserver::ResponseWriter& w) const {
  if (manager_) return false;
  api::writeError(w, kErrNoManager);
  return true;
}

void CloudNodeRoutes::handleCloudNodeBindingStatus(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (refuseWithoutManager(w)) return;
  writeStatus(w, 200, manager_->CurrentStatus(r.Context()));
}

void CloudNodeRoutes::handleCloudNodeBindingStart(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (refuseWithoutManager(w)) return;
  StartRequest body;
  // The manager check comes first, so without a manager the answer is 503 whatever the body holds.
  if (base::Status read = api::readJSON(r, body); !read) {
    // A body not sent as JSON keeps the reader's own error and so its 415; every other read
    // failure is replaced by the fixed 400.
    if (base::Is(read.error(), api::kErrBodyNotJSON)) return api::writeError(w, read.error());
    return api::writeError(w, kErrInvalidStartBody);
  }
  // The company name goes on exactly as decoded; if the manager refuses it with
  // ErrInvalidCompanyName, the table turns that into a 400.
  writeStatus(w, 201, manager_->StartBinding(r.Context(), body.CompanyName, nodeDisplayName(), nodePlatform(), ""));
}

void CloudNodeRoutes::handleCloudNodeDeviceReconnect(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (refuseWithoutManager(w)) return;
  writeStatus(w, 201, manager_->StartDeviceReconnect(r.Context()));
}

void CloudNodeRoutes::handleCloudNodeBindingPoll(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (refuseWithoutManager(w)) return;
  writeStatus(w, 200, manager_->PollBinding(r.Context()));
}

}  // namespace velmar::cloudnode
