// The business circle's requests of the manager: JSON requests and image uploads as the account,
// named for the acting employee and proved by the node secret.
#include "internal/cloudnode/business_circle.h"

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/cloudnode/server_url.h"
#include "internal/httpclient/client.h"

namespace velmar::cloudnode {

namespace {

// Appended to the account's own ServerURL, so the upload goes where the access token belongs, not
// to the server in the node credential.
constexpr std::string_view kImagesPath = "/v1/business-circle/images";

// What "X-Orlavanta-Agent" carries, in this key order.
struct ActorRecord {
  // Filled from the node credential, while the other four fields come from the caller's agent.
  std::string CompanyID;
  std::string EmployeeID;
  std::string Name;
  std::string Title;
  std::string Appearance;
};
// Found through the std::type_identity argument's namespace, so it has to stay beside ActorRecord;
// the tuple's order sets the key order.
constexpr auto JsonFields(std::type_identity<ActorRecord>) {
  using base::JsonField;
  return std::tuple{JsonField("company_id", &ActorRecord::CompanyID), JsonField("employee_id", &ActorRecord::EmployeeID),
                    JsonField("name", &ActorRecord::Name), JsonField("title", &ActorRecord::Title),
                    JsonField("appearance", &ActorRecord::Appearance)};
}

// The headers naming the employee and proving the node. The node secret is for the server the node
// is bound to alone: an account signed in at another server gets nothing to send.
base::Status addActorHeaders(httpclient::HeaderList& headers, const AccountCredential& account,
                             const StoredCredential& node, const BusinessCircleAgent& agent) {
  // Both URLs are normalised first, so two spellings of one server still match. A URL that does
  // not normalise counts as a mismatch. The check comes before the first header is added, so on
  // failure the list is left as it was.
  auto bound_url = normalizeServerURL(node.ServerURL);
  auto account_url = normalizeServerURL(account.ServerURL);
  if (!bound_url || !account_url || *bound_url != *account_url) return base::Fail(ErrCloudRejected);
  const ActorRecord actor{.CompanyID = node.Company.ID,
                          .EmployeeID = agent.EmployeeID,
                          .Name = agent.Name,
                          .Title = agent.Title,
                          .Appearance = agent.Appearance};
  // Base64url keeps names outside ASCII, quotes and line breaks out of the raw header value. As
  // the JSON starts with {"company_id, the value starts with eyJjb21wYW55X2lk.
  headers.emplace_back("X-Orlavanta-Agent", base::Base64URLEncode(base::EncodeJson(base::ToJson(actor))));
  headers.emplace_back("X-Orlavanta-Node-Secret", node.NodeSecret);
  return base::Ok();
}

}  // namespace

base::Result<SocialResponse> Manager::DoBusinessCircleRequest(const base::Context& ctx, std::string_view method,
                                                              std::string_view path, const std::string& body,
                                                              const BusinessCircleAgent& agent) {
  // Held through the load, the sending and any renewal, which is why accountRenewal is told below
  // that the caller has the lock.
  std::lock_guard operation(operation_mu_);
  VELMAR_ASSIGN_OR_RETURN(const AccountCredential credential, account_file_.load(ctx));
  VELMAR_ASSIGN_OR_RETURN(const StoredCredential node, credential_file_.loadCredential(ctx));
  // Takes the account as a parameter and builds the request from it, so a repeat after renewal
  // carries the new token. The node credential is captured once and serves both attempts.
  const auto send = [&](const AccountCredential& as) -> base::Result<SocialResponse> {
    httpclient::Request request{.method = std::string(method), .url = as.ServerURL + std::string(path), .body = body};
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Authorization", "Bearer " + as.AccessToken);
    // Checked against the account of this very attempt; a mismatch returns before Do, so nothing
    // is sent.
    VELMAR_TRY(addActorHeaders(request.headers, as, node, agent));
    auto response = client_->Do(ctx, std::move(request));
    if (!response) return base::Fail(ErrCloudUnavailable);
    return readSocialResponse(*response);
  };
  return ExchangeAsAccount(credential, send, accountRenewal(ctx, RenewalLock::kHeldByCaller));
}

base::Result<SocialResponse> Manager::UploadBusinessCircleImage(const base::Context& ctx,
                                                                const BusinessCircleImageUpload& upload) {
  std::lock_guard operation(operation_mu_);
  VELMAR_ASSIGN_OR_RETURN(const AccountCredential credential, account_file_.load(ctx));
  // Loaded even when upload.Agent is absent, so the chairman's own upload also fails on a node
  // that is not bound.
  VELMAR_ASSIGN_OR_RETURN(const StoredCredential node, credential_file_.loadCredential(ctx));
  // curl streams the file part from disk and announces the form's exact length.
  const auto send = [&](const AccountCredential& as) -> base::Result<SocialResponse> {
    httpclient::Request request{.method = "POST", .url = as.ServerURL + std::string(kImagesPath)};
    request.headers.emplace_back("Authorization", "Bearer " + as.AccessToken);
    // Without an agent the server comparison is skipped too, so such an upload may go to a server
    // other than the node's, and the node secret is not sent.
    if (upload.Agent) VELMAR_TRY(addActorHeaders(request.headers, as, node, *upload.Agent));
    // Built anew in each attempt, since the request is moved into Do. An empty Name is sent as
    // "file".
    request.form = {{.name = "id", .data = upload.ID},
                    {.name = "file",
                     .file_path = upload.Path,
                     .filename = upload.Name.empty() ? std::string("file") : upload.Name,
                     .content_type = "application/octet-stream"}};
    auto response = attachment_client_->Do(ctx, std::move(request));
    if (!response) return base::Fail(WithCause(ErrCloudUnavailable, response.error()));
    return readSocialResponse(*response);
  };
  return ExchangeAsAccount(credential, send, accountRenewal(ctx, RenewalLock::kHeldByCaller));
}

}  // namespace velmar::cloudnode
