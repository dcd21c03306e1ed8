// The attachment requests of the manager: a cached file up to the cloud, an attachment's bytes
// down from it.
#include <filesystem>

#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpclient/client.h"
#include "internal/httpclient/url.h"

namespace velmar::cloudnode {

namespace {

constexpr std::string_view kAttachmentsPath = "/v1/social-attachments";
constexpr uint64_t kMaxDownloadBytes = uint64_t{50} << 20;

bool is2xx(int status) { return status >= 200 && status <= 299; }

// The body cut one byte past 50 MiB, so an oversized answer is seen without being read whole.
class LimitedBody final : public httpclient::Reader {
 public:
  explicit LimitedBody(httpclient::Body& body) : body_(body) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    const uint64_t left = kMaxDownloadBytes + 1 - read_;
    if (left == 0) return size_t{0};
    VELMAR_ASSIGN_OR_RETURN(const size_t got, body_.Read(buf, static_cast<size_t>(std::min<uint64_t>(n, left))));
    read_ += got;
    return got;
  }
  uint64_t read() const { return read_; }

 private:
  httpclient::Body& body_;
  uint64_t read_ = 0;
};

}  // namespace

base::Result<SocialResponse> Manager::uploadOnce(const base::Context& ctx, const AccountCredential& credential,
                                                 const SocialAttachmentUpload& upload) const {
  // curl streams the file part from disk and announces the form's exact length.
  httpclient::Request request{.method = "POST", .url = credential.ServerURL + std::string(kAttachmentsPath)};
  request.headers.emplace_back("Authorization", "Bearer " + credential.AccessToken);
  request.form = {{.name = "id", .data = upload.ID},
                  {.name = "target_type", .data = upload.TargetType},
                  {.name = "target_id", .data = upload.TargetID},
                  {.name = "file",
                   .file_path = upload.Path,
                   .filename = upload.Name.empty() ? std::string("file") : upload.Name,
                   .content_type = "application/octet-stream"}};
  auto response = attachment_client_->Do(ctx, std::move(request));
  if (!response) return base::Fail(WithCause(ErrCloudUnavailable, response.error()));
  return readSocialResponse(*response);
}

base::Result<SocialResponse> Manager::UploadSocialAttachment(const base::Context& ctx,
                                                             const SocialAttachmentUpload& upload) {
  std::lock_guard operation(operation_mu_);
  VELMAR_ASSIGN_OR_RETURN(const AccountCredential credential, account_file_.load(ctx));
  return ExchangeAsAccount(
      credential, [&](const AccountCredential& as) { return uploadOnce(ctx, as, upload); },
      accountRenewal(ctx, RenewalLock::kHeldByCaller));
}

base::Status Manager::DownloadSocialAttachment(const base::Context& ctx, std::string_view id,
                                               const AttachmentConsumer& consume) {
  // No operation lock around the transfer: a download may take its whole 120 s, and the
  // acknowledgements and social calls waiting meanwhile would stall the event stream with it.
  VELMAR_ASSIGN_OR_RETURN(const AccountCredential credential, account_file_.load(ctx));
  const std::string path = std::string(kAttachmentsPath) + "/" + httpclient::PathSegmentEscape(id) + "/content";
  const auto get = [&](const AccountCredential& as) -> base::Result<httpclient::Response> {
    httpclient::Request request{.method = "GET", .url = as.ServerURL + path};
    request.headers.emplace_back("Authorization", "Bearer " + as.AccessToken);
    auto response = attachment_client_->Do(ctx, std::move(request));
    if (!response) return base::Fail(WithCause(ErrCloudUnavailable, response.error()));
    return response;
  };
  VELMAR_ASSIGN_OR_RETURN(
      httpclient::Response response,
      ExchangeAsAccount(credential, get, accountRenewal(ctx, RenewalLock::kTakenForRenewal)));
  if (!is2xx(response.status_code)) {
    response.body.Close();
    return base::Fail(ErrCloudRejected);
  }
  LimitedBody body(response.body);
  base::Status consumed = consume(body);
  response.body.Close();
  if (!consumed) return consumed;
  if (body.read() > kMaxDownloadBytes) return base::Fail(ErrCloudRejected);
  return base::Ok();
}

}  // namespace velmar::cloudnode
