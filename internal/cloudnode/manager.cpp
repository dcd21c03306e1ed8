#include "internal/cloudnode/manager.h"

#include <chrono>
#include <filesystem>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/server_url.h"
#include "internal/cloudnode/tokens.h"
#include "internal/httpclient/client.h"
#include "internal/httpclient/url.h"
#include "internal/qrimage/png.h"

namespace velmar::cloudnode {

namespace {

constexpr int kPairingQRSize = 280;  // pixels, width and height

constexpr auto kRequestTimeout = std::chrono::seconds(15);
constexpr auto kAttachmentTimeout = std::chrono::seconds(120);
constexpr size_t kMaxAnswerBytes = 1 << 20;

constexpr std::string_view kMessageDisconnected = "连接云端后，手机扫码即可访问这台电脑上的公司。";
constexpr std::string_view kMessagePendingFirst = "请用手机 App 扫描二维码完成绑定。";
constexpr std::string_view kMessagePendingReconnect = "请用原来的手机 App 扫描二维码重新连接。";
constexpr std::string_view kMessageExpired = "二维码已过期，请重新发起连接。";
constexpr std::string_view kMessageOnline = "本机已连接云端，手机可以通过公网访问秘书。";
constexpr std::string_view kMessageOffline = "本机已绑定云端公司，正在建立公网连接。";

// The cloud's records (snake_case keys).
struct RemoteCreateBindingRequest {
  std::string CompanyName, DisplayName, Platform, AppVersion, CredentialHash;
};
constexpr auto JsonFields(std::type_identity<RemoteCreateBindingRequest>) {
  using base::JsonField;
  using R = RemoteCreateBindingRequest;
  return std::tuple{JsonField("company_name", &R::CompanyName), JsonField("display_name", &R::DisplayName),
                    JsonField("platform", &R::Platform), JsonField("app_version", &R::AppVersion),
                    JsonField("credential_hash", &R::CredentialHash)};
}

struct RemoteCompany {
  std::string ID, Name;
};
constexpr auto JsonFields(std::type_identity<RemoteCompany>) {
  using base::JsonField;
  return std::tuple{JsonField("id", &RemoteCompany::ID), JsonField("name", &RemoteCompany::Name)};
}

struct RemoteNode {
  std::string ID, CompanyID, DisplayName, Platform, AppVersion, Status;
};
constexpr auto JsonFields(std::type_identity<RemoteNode>) {
  using base::JsonField;
  using R = RemoteNode;
  return std::tuple{JsonField("id", &R::ID),           JsonField("company_id", &R::CompanyID),
                    JsonField("display_name", &R::DisplayName), JsonField("platform", &R::Platform),
                    JsonField("app_version", &R::AppVersion),   JsonField("status", &R::Status)};
}

struct RemoteBindingStatus {
  std::string Status;
  std::optional<RemoteCompany> Company;
  std::optional<RemoteNode> Node;
};
constexpr auto JsonFields(std::type_identity<RemoteBindingStatus>) {
  using base::JsonField;
  using R = RemoteBindingStatus;
  return std::tuple{JsonField("status", &R::Status), JsonField("company", &R::Company), JsonField("node", &R::Node)};
}

struct RemoteNodeResponse {
  std::optional<RemoteNode> Node;
};
constexpr auto JsonFields(std::type_identity<RemoteNodeResponse>) {
  using base::JsonField;
  return std::tuple{JsonField("node", &RemoteNodeResponse::Node)};
}

struct DevicePairingPayload {
  std::string Type = "orlavanta.device-pairing";
  int Version = 1;
  std::string ServerURL;
  std::string PairingCode;
};
constexpr auto JsonFields(std::type_identity<DevicePairingPayload>) {
  using base::JsonField;
  using R = DevicePairingPayload;
  return std::tuple{JsonField("type", &R::Type), JsonField("version", &R::Version),
                    JsonField("serverURL", &R::ServerURL), JsonField("pairingCode", &R::PairingCode)};
}

// The "data" of a successful answer, decoded as T; anything unusable is the cloud's refusal.
template <class T>
base::Result<T> decodeEnvelope(const std::string& body) {
  auto json = base::ParseJson(body);
  if (!json || !json->is_object()) return base::Fail(ErrCloudRejected);
  T data;
  if (auto it = json->find("data"); it != json->end() && !it->is_null()) {
    if (!base::FromJson(*it, data)) return base::Fail(ErrCloudRejected);
  }
  return data;
}

base::Error remoteError(int status, const std::string& body) {
  if (status == 410) return ErrBindingExpired;
  if (auto json = base::ParseJson(body); json && json->is_object()) {
    auto error = json->find("error");
    if (error != json->end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) {
        const std::string_view text = base::TrimSpace(message->get_ref<const std::string&>());
        if (!text.empty()) return WithCause(ErrCloudRejected, base::Error::New(std::string(text)));
      }
    }
  }
  return WithCause(ErrCloudRejected, base::Error::New("HTTP " + std::to_string(status)));
}

}  // namespace

struct Manager::CreatedBinding {
  std::string BindingID;
  std::string PairingCode;
  std::string DeviceCode;
  base::Time ExpiresAt;
  int64_t PollInterval = 0;
};

constexpr auto JsonFields(std::type_identity<Manager::CreatedBinding>) {
  using base::JsonField;
  using R = Manager::CreatedBinding;
  return std::tuple{JsonField("binding_id", &R::BindingID), JsonField("pairing_code", &R::PairingCode),
                    JsonField("device_code", &R::DeviceCode), JsonField("expires_at", &R::ExpiresAt),
                    JsonField("poll_interval", &R::PollInterval)};
}

struct Manager::PendingBinding {
  std::string ServerURL;
  std::string BindingID;
  std::string PairingPayload;
  std::string QRURL;
  std::string DeviceCode;
  std::string NodeSecret;
  base::Time ExpiresAt;
  int64_t PollInterval = 0;
  bool Reconnect = false;
  std::optional<StoredCredential> Credential;
};

std::shared_ptr<Manager> Manager::NewManager(ManagerOptions options) {
  return std::shared_ptr<Manager>(new Manager(std::move(options)));
}

Manager::Manager(ManagerOptions options)
    : credential_path_(base::TrimSpace(options.CredentialPath)),
      default_server_url_(base::TrimSpace(options.DefaultServerURL)),
      client_(httpclient::New("", "", {}, kRequestTimeout)),
      attachment_client_(httpclient::New("", "", {}, kAttachmentTimeout)),
      stream_client_(httpclient::New("", "", {}, std::chrono::milliseconds(0))),
      clock_(options.Clock != nullptr ? options.Clock : &base::SystemClock()),
      credential_file_(credential_path_, options.Credentials),
      account_file_((std::filesystem::path(credential_path_).parent_path() / "cloud-account.json").string(),
                    std::move(options.Credentials)) {}

base::Time Manager::now() const { return clock_->Now().UTC(); }

void Manager::setRelayOnline(bool online) {
  std::lock_guard lock(mu_);
  relay_online_ = online;
}

bool Manager::relayIsOnline() const {
  std::lock_guard lock(mu_);
  return relay_online_;
}

base::Result<StoredCredential> Manager::loadCredential(const base::Context& ctx) const {
  return credential_file_.loadCredential(ctx);
}

void Manager::clearPending(const std::string& binding_id) {
  std::lock_guard lock(mu_);
  if (pending_ && pending_->BindingID == binding_id) pending_.reset();
}

Status Manager::pendingStatus(const PendingBinding& binding) const {
  return Status{.State = std::string(kStatusPending),
                .ServerURL = binding.ServerURL,
                .PairingPayload = binding.PairingPayload,
                .QRURL = binding.QRURL,
                .ExpiresAt = binding.ExpiresAt,
                .PollInterval = binding.PollInterval,
                .Message = std::string(binding.Reconnect ? kMessagePendingReconnect : kMessagePendingFirst)};
}

base::Result<Status> Manager::CurrentStatus(const base::Context& ctx) {
  std::shared_ptr<PendingBinding> pending;
  bool online = false;
  {
    std::lock_guard lock(mu_);
    pending = pending_;
    online = relay_online_;
  }
  if (pending) {
    if (pending->ExpiresAt.After(now())) return pendingStatus(*pending);
    clearPending(pending->BindingID);
    return Status{.State = std::string(kStatusExpired),
                  .ServerURL = pending->ServerURL,
                  .Message = std::string(kMessageExpired)};
  }
  auto credential = credential_file_.loadCredential(ctx);
  if (!credential) {
    if (base::Is(credential.error(), ErrCredentialFileNotFound)) {
      return Status{.State = std::string(kStatusDisconnected),
                    .ServerURL = default_server_url_,
                    .Message = std::string(kMessageDisconnected)};
    }
    return base::Fail(WithCause(ErrCredentialStorage, credential.error()));
  }
  return Status{.State = std::string(kStatusConnected),
                .Online = online,
                .ServerURL = credential->ServerURL,
                .Company = credential->Company,
                .Node = credential->Node,
                .Message = std::string(online ? kMessageOnline : kMessageOffline)};
}

base::Result<std::string> Manager::doJSON(const base::Context& ctx, const std::string& server_url,
                                          std::string_view method, std::string_view path, std::string_view secret,
                                          const std::string* body) const {
  httpclient::Request request{.method = std::string(method), .url = server_url + std::string(path)};
  request.headers.emplace_back("Accept", "application/json");
  if (body != nullptr) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *body;
  }
  if (!secret.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(secret));
  auto response = client_->Do(ctx, std::move(request));
  if (!response) return base::Fail(WithCause(ErrCloudUnavailable, response.error()));
  auto text = response->body.ReadAll(kMaxAnswerBytes + 1);
  response->body.Close();
  if (!text) return base::Fail(WithCause(ErrCloudUnavailable, text.error()));
  if (text->size() > kMaxAnswerBytes) return base::Fail(ErrCloudRejected);
  if (response->status_code < 200 || response->status_code > 299) {
    return base::Fail(remoteError(response->status_code, *text));
  }
  return std::move(*text);
}

base::Result<Manager::PendingBinding> Manager::newPendingBinding(const CreatedBinding& created,
                                                                 const std::string& server_url) const {
  if (!IsUUID(created.BindingID) || !validToken(created.DeviceCode, kDeviceCodePrefix) ||
      base::TrimSpace(created.PairingCode).empty() || !created.ExpiresAt.After(now())) {
    return base::Fail(ErrCloudRejected);
  }
  const std::string payload =
      base::EncodeJson(base::ToJson(DevicePairingPayload{.ServerURL = server_url, .PairingCode = created.PairingCode}));
  auto qr_url = qrimage::PNGDataURL(payload, kPairingQRSize);
  if (!qr_url) return base::Fail(base::Error::Wrap("生成绑定二维码", qr_url.error()));
  return PendingBinding{.ServerURL = server_url,
                        .BindingID = created.BindingID,
                        .PairingPayload = payload,
                        .QRURL = std::move(*qr_url),
                        .DeviceCode = created.DeviceCode,
                        .ExpiresAt = created.ExpiresAt.UTC(),
                        .PollInterval = created.PollInterval < 1 ? 1 : created.PollInterval};
}

base::Result<Status> Manager::StartBinding(const base::Context& ctx, std::string_view company_name,
                                           std::string_view display_name, std::string_view platform,
                                           std::string_view app_version) {
  std::lock_guard operation(operation_mu_);
  if (auto existing = credential_file_.loadCredential(ctx)) return base::Fail(ErrNodeAlreadyConnected);
  else if (!base::Is(existing.error(), ErrCredentialFileNotFound)) {
    return base::Fail(WithCause(ErrCredentialStorage, existing.error()));
  }
  VELMAR_ASSIGN_OR_RETURN(const std::string server_url, normalizeServerURL(default_server_url_));
  const std::string_view company = base::TrimSpace(company_name);
  if (company.empty()) return base::Fail(ErrInvalidCompanyName);

  const std::string secret = randomToken(kNodeSecretPrefix);
  const std::string request = base::EncodeJson(base::ToJson(RemoteCreateBindingRequest{
      .CompanyName = std::string(company),
      .DisplayName = std::string(base::TrimSpace(display_name)),
      .Platform = std::string(base::TrimSpace(platform)),
      .AppVersion = std::string(base::TrimSpace(app_version)),
      .CredentialHash = credentialHash(secret)}));
  VELMAR_ASSIGN_OR_RETURN(const std::string answer, doJSON(ctx, server_url, "POST", "/v1/node-bindings", "", &request));
  VELMAR_ASSIGN_OR_RETURN(const CreatedBinding created, decodeEnvelope<CreatedBinding>(answer));
  VELMAR_ASSIGN_OR_RETURN(PendingBinding binding, newPendingBinding(created, server_url));
  binding.NodeSecret = secret;
  auto shared = std::make_shared<PendingBinding>(std::move(binding));
  {
    std::lock_guard lock(mu_);
    pending_ = shared;
  }
  return pendingStatus(*shared);
}

base::Result<Status> Manager::StartDeviceReconnect(const base::Context& ctx) {
  std::lock_guard operation(operation_mu_);
  {
    std::lock_guard lock(mu_);
    if (pending_) {
      if (pending_->ExpiresAt.After(now())) return pendingStatus(*pending_);
      pending_.reset();
    }
  }
  auto credential = credential_file_.loadCredential(ctx);
  if (!credential) {
    if (base::Is(credential.error(), ErrCredentialFileNotFound)) return base::Fail(ErrNodeNotConnected);
    return base::Fail(WithCause(ErrCredentialStorage, credential.error()));
  }
  VELMAR_ASSIGN_OR_RETURN(const std::string server_url, normalizeServerURL(credential->ServerURL));
  VELMAR_ASSIGN_OR_RETURN(const std::string answer, doJSON(ctx, server_url, "POST", "/v1/node/device-reconnect-pairings",
                                                           credential->NodeSecret, nullptr));
  VELMAR_ASSIGN_OR_RETURN(const CreatedBinding created, decodeEnvelope<CreatedBinding>(answer));
  VELMAR_ASSIGN_OR_RETURN(PendingBinding binding, newPendingBinding(created, server_url));
  binding.NodeSecret = credential->NodeSecret;
  binding.Reconnect = true;
  binding.Credential = std::move(*credential);
  auto shared = std::make_shared<PendingBinding>(std::move(binding));
  {
    std::lock_guard lock(mu_);
    pending_ = shared;
  }
  return pendingStatus(*shared);
}

base::Result<Status> Manager::PollBinding(const base::Context& ctx) {
  std::lock_guard operation(operation_mu_);
  std::shared_ptr<PendingBinding> pending;
  {
    std::lock_guard lock(mu_);
    pending = pending_;
  }
  if (!pending) return base::Fail(ErrNoPendingBinding);
  if (!pending->ExpiresAt.After(now())) {
    clearPending(pending->BindingID);
    return base::Fail(ErrBindingExpired);
  }

  const std::string request = base::EncodeJson(base::Json{{"device_code", pending->DeviceCode}});
  const std::string path =
      "/v1/node-bindings/" + httpclient::PathSegmentEscape(pending->BindingID) + "/status";
  auto answer = doJSON(ctx, pending->ServerURL, "POST", path, "", &request);
  if (!answer) {
    if (base::Is(answer.error(), ErrBindingExpired)) clearPending(pending->BindingID);
    return base::Fail(answer.error());
  }
  VELMAR_ASSIGN_OR_RETURN(const RemoteBindingStatus status, decodeEnvelope<RemoteBindingStatus>(*answer));
  if (status.Status == "expired" || status.Status == "cancelled") {
    clearPending(pending->BindingID);
    return base::Fail(ErrBindingExpired);
  }
  if (status.Status == "pending") return pendingStatus(*pending);
  if (status.Status != "confirmed" || !status.Company || !status.Node) return base::Fail(ErrCloudRejected);

  VELMAR_ASSIGN_OR_RETURN(const std::string me,
                          doJSON(ctx, pending->ServerURL, "GET", "/v1/node/me", pending->NodeSecret, nullptr));
  VELMAR_ASSIGN_OR_RETURN(const RemoteNodeResponse node_answer, decodeEnvelope<RemoteNodeResponse>(me));
  if (!node_answer.Node || node_answer.Node->ID != status.Node->ID ||
      node_answer.Node->CompanyID != status.Company->ID) {
    return base::Fail(ErrCloudRejected);
  }
  if (pending->Reconnect && (!pending->Credential || pending->Credential->Node.ID != status.Node->ID ||
                             pending->Credential->Company.ID != status.Company->ID)) {
    return base::Fail(ErrCloudRejected);
  }

  const RemoteNode& node = *node_answer.Node;
  const StoredCredential credential{
      .Version = 1,
      .ServerURL = pending->ServerURL,
      .NodeSecret = pending->NodeSecret,
      .Company = {.ID = status.Company->ID, .Name = status.Company->Name},
      .Node = {.ID = node.ID,
               .CompanyID = node.CompanyID,
               .DisplayName = node.DisplayName,
               .Platform = node.Platform,
               .AppVersion = node.AppVersion,
               .Status = node.Status},
      .CreatedAt = pending->Reconnect ? pending->Credential->CreatedAt : now()};
  if (auto saved = credential_file_.saveCredential(ctx, credential); !saved) {
    return base::Fail(WithCause(ErrCredentialStorage, saved.error()));
  }
  clearPending(pending->BindingID);
  const bool online = relayIsOnline();
  return Status{.State = std::string(kStatusConnected),
                .Online = online,
                .ServerURL = credential.ServerURL,
                .Company = credential.Company,
                .Node = credential.Node,
                .Message = std::string(online ? kMessageOnline : kMessageOffline)};
}

}  // namespace velmar::cloudnode
