// Client: the system's client of the Weixin iLink bot API, through which a WeChat account acts as
// a bot. It fetches a login QR code and follows its status, long-polls for new messages and sends
// text replies. It holds only a base URL, an HTTP client and a clock: no state of its own.
//
// Requests: "GET <base>/ilink/bot/get_bot_qrcode?bot_type=3" and ".../get_qrcode_status?qrcode=P"
// carry no header of their own; "POST .../getupdates" and ".../sendmessage" carry the bot token
// ("AuthorizationType: ilink_bot_token", "Authorization: Bearer T") and "X-WECHAT-UIN", the base64
// of the current Unix time in nanoseconds, built afresh for every request.
//
// Errors: a status outside 2xx is "ilink http status N" (the body unread); an answer's error field
// ("errcode", else "ret", not 0) is "errcode CODE: MESSAGE"; transport, time-out and decoding errors
// come back unchanged. PollQRCodeStatus never fails: its failures are the statuses "error" and
// "cancelled". A login expiry reported by getupdates is no error but Updates::SessionExpired.
// Nothing is logged and no token ever appears in an error.
//
// Thread-safety: immutable; any number of threads may use one client at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/httpclient/client.h"
#include "internal/weixin/channel_message.h"

namespace velmar::weixin {

// The iLink bot API's public endpoint, used when ILINK_BASE_URL is blank.
inline constexpr std::string_view kDefaultBaseURL = "https://ilinkai.weixin.qq.com";
inline constexpr std::string_view kBaseURLVariable = "ILINK_BASE_URL";
// Bounds every whole request, a held long poll included.
inline constexpr std::chrono::seconds kRequestTimeout{40};
inline constexpr int kQRImageSize = 256;  // pixels, width and height

struct QRCode {
  std::string QRURL;      // "data:image/png;base64,..." of the QR image
  std::string QRPayload;  // the identifier the status query takes
};

struct QRCodeStatus {
  std::string Status;  // "waiting", "scanned", "confirmed", "expired", "cancelled" or "error"
  std::string Message;
  std::string BotToken;     // only with "confirmed"
  std::string OwnerUserID;  // with "confirmed", when the answer names the confirming user

  // {"status", "message"}, "message" only when not empty; never the token.
  base::Json Payload() const;
};

struct Updates {
  std::vector<ChannelMessage> Messages;
  std::string Cursor;
  bool SessionExpired = false;
};

class Client {
 public:
  // base_url blank: the public endpoint. http null: a kRequestTimeout client that takes its proxy
  // from the environment. clock null: the system clock.
  Client(std::string base_url, std::shared_ptr<const httpclient::Client> http, const base::Clock* clock = nullptr);

  // The base URL from ILINK_BASE_URL and a fresh kRequestTimeout client.
  static Client FromEnv(const base::Clock* clock = nullptr);

  // Trimmed, without trailing "/"; the public endpoint when blank.
  std::string BaseURL() const;

  base::Result<QRCode> FetchQRCode(const base::Context& ctx) const;
  QRCodeStatus PollQRCodeStatus(const base::Context& ctx, std::string_view qr_payload) const;
  base::Result<Updates> FetchUpdates(const base::Context& ctx, std::string_view bot_token,
                                     std::string_view cursor) const;
  // Sends nothing (and succeeds) when any of the four texts is blank. No retry.
  base::Status SendReply(const base::Context& ctx, std::string_view bot_token, std::string_view to_user_id,
                         std::string_view context_token, std::string_view text) const;

 private:
  base::Result<std::string> operationURL(std::string_view operation,
                                         std::vector<std::pair<std::string, std::string>> query) const;
  base::Result<base::AnyJson> getJSON(const base::Context& ctx, std::string_view operation,
                                      std::vector<std::pair<std::string, std::string>> query) const;
  base::Result<base::AnyJson> postJSON(const base::Context& ctx, std::string_view operation,
                                       std::string_view bot_token, const base::AnyJson& body) const;
  base::Result<base::AnyJson> decode(base::Result<httpclient::Response> sent) const;

  std::string base_url_;
  std::shared_ptr<const httpclient::Client> http_;
  const base::Clock* clock_;
};

// The messages of a decoded getupdates answer that a person sent as text, in order.
std::vector<ChannelMessage> ParseUpdateMessages(const base::AnyJson& answer, const base::Clock& clock);

}  // namespace velmar::weixin
