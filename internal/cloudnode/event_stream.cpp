// The account's event stream: one connection of the cloud's GET "/v1/events", read line by line.
#include "internal/base/text.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpclient/client.h"
#include "internal/httpclient/silence_watch.h"

namespace velmar::cloudnode {

namespace {

constexpr std::string_view kEventsPath = "/v1/events";
constexpr size_t kInitialLineBuffer = 4 * 1024;
// The most a line may take with its line feed; one that does not fit ends the connection.
constexpr size_t kMaxLineWithEnd = 12 * 1024 * 1024;
// Event streams beat every 20 s while nothing happens (the node's own local stream does too): two
// beats missed in a row mean a peer that went quiet without closing, and the stream is dropped so
// that the loop opens a new one.
constexpr base::Duration kSilenceLimit = 2 * std::chrono::seconds(20);

}  // namespace

base::Result<httpclient::Response> Manager::openSocialEventStream(const base::Context& ctx,
                                                                  const AccountCredential& credential) const {
  httpclient::Request request{.method = "GET", .url = credential.ServerURL + std::string(kEventsPath)};
  request.headers.emplace_back("Authorization", "Bearer " + credential.AccessToken);
  auto response = stream_client_->Do(ctx, std::move(request));
  if (!response) {
    if (auto ended = ctx.Err()) return base::Fail(*ended);
    return base::Fail(ErrCloudUnavailable);
  }
  return response;
}

void Manager::endSocialEventStream() {
  std::lock_guard lock(stream_mu_);
  if (end_stream_) end_stream_();
}

base::Status Manager::StreamSocialEvents(const base::Context& parent, const SocialEventHandler& handle) {
  // Registered before the account is read, so that a sign-out or sign-in from now on ends this
  // stream rather than leave it open with the tokens of an account that is gone.
  auto [ctx, cancel] = base::WithCancel(parent);
  {
    std::lock_guard lock(stream_mu_);
    end_stream_ = cancel;
  }
  struct Unregister {
    Manager& manager;
    base::CancelFunc cancel;
    ~Unregister() {
      std::lock_guard lock(manager.stream_mu_);
      manager.end_stream_ = nullptr;
      cancel();
    }
  } unregister{*this, cancel};
  VELMAR_ASSIGN_OR_RETURN(const AccountCredential credential, account_file_.load(ctx));
  VELMAR_ASSIGN_OR_RETURN(
      httpclient::Response stream,
      ExchangeAsAccount(
          credential, [&](const AccountCredential& as) { return openSocialEventStream(ctx, as); },
          accountRenewal(ctx, RenewalLock::kTakenForRenewal)));
  if (stream.status_code != 200) {
    stream.body.Close();
    return base::Fail(stream.status_code == 401 ? ErrAccountEventsExpired : ErrCloudRejected);
  }

  httpclient::SilenceWatch watched(stream.body, *clock_, kSilenceLimit);
  httpclient::LineReader lines(watched, kInitialLineBuffer, kMaxLineWithEnd - 1,
                               httpclient::LineEnds::kLineFeed);
  base::Status ended = base::Ok();
  while (true) {
    auto line = lines.Next();
    if (!line) {
      if (auto done = ctx.Err()) {
        ended = base::Fail(*done);
      } else if (watched.Silent()) {
        ended = base::Fail(WithCause(ErrCloudUnavailable, base::Error::New("the event stream went silent")));
      } else {
        ended = base::Fail(WithCause(ErrCloudUnavailable, line.error()));
      }
      break;
    }
    if (!line->has_value()) break;
    std::string_view text = **line;
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (!text.starts_with("data:")) continue;
    const std::string payload(base::TrimSpace(text.substr(5)));
    if (payload.empty()) continue;
    if (auto handled = handle(payload); !handled) {
      ended = handled;
      break;
    }
  }
  stream.body.Close();
  return ended;
}

}  // namespace velmar::cloudnode
