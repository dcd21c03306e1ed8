#include "internal/weixin/client.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/qrimage/png.h"

namespace velmar::weixin {

namespace {

constexpr size_t kMaxAnswerBytes = 8 << 20;

bool blank(std::string_view text) { return base::TrimSpace(text).empty(); }

const base::AnyJson* field(const base::AnyJson& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A number in full, a text unchanged, absent or null "". Integers past 64 bits were kept as their
// digits when the answer was decoded.
std::string stringValue(const base::AnyJson* value) {
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    if (std::isfinite(d) && d == std::trunc(d)) {
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.0f", d);
      return buf;
    }
  }
  return value->dump();
}

bool isCode(const base::AnyJson* value, long long n) {
  if (value == nullptr) return false;
  if (value->is_number_integer() || value->is_number_unsigned()) {
    if (value->is_number_unsigned()) return n >= 0 && value->get<unsigned long long>() == static_cast<unsigned long long>(n);
    return value->get<long long>() == n;
  }
  if (value->is_number_float()) return std::trunc(value->get<double>()) == static_cast<double>(n);
  if (value->is_string()) return value->get<std::string>() == std::to_string(n);
  return false;
}

// The answer's error field: "errcode" when present, else "ret"; 0, "0", "" and null are no error.
std::optional<base::Error> ilinkError(const base::AnyJson& answer) {
  const base::AnyJson* code = field(answer, "errcode");
  if (code == nullptr) code = field(answer, "ret");
  if (code == nullptr || code->is_null()) return std::nullopt;
  if (code->is_number() && code->get<double>() == 0) return std::nullopt;
  if (code->is_string() && (code->get<std::string>().empty() || code->get<std::string>() == "0")) return std::nullopt;
  std::string message = stringValue(field(answer, "errmsg"));
  if (blank(message)) message = "unknown";
  return base::Error::New("errcode " + stringValue(code) + ": " + message);
}

std::optional<ChannelMessage> parseUpdateMessage(const base::AnyJson& msg, const base::Clock& clock) {
  if (isCode(field(msg, "message_type"), 2)) return std::nullopt;
  const std::string from = stringValue(field(msg, "from_user_id"));
  const std::string context_token = stringValue(field(msg, "context_token"));
  if (from.empty() || context_token.empty()) return std::nullopt;
  const base::AnyJson* items = field(msg, "item_list");
  if (items == nullptr || !items->is_array() || items->empty() || !(*items)[0].is_object()) return std::nullopt;
  const base::AnyJson& first = (*items)[0];
  const base::AnyJson* type = field(first, "type");
  if (type != nullptr && !isCode(type, 1)) return std::nullopt;
  const base::AnyJson* text_item = field(first, "text_item");
  if (text_item == nullptr || !text_item->is_object()) return std::nullopt;
  const std::string text(base::TrimSpace(stringValue(field(*text_item, "text"))));
  if (text.empty()) return std::nullopt;

  std::string id = stringValue(field(msg, "message_id"));
  if (id.empty()) id = "weixin-" + from + "-" + stringValue(field(msg, "create_time_ms"));
  if (id.empty() || id.ends_with('-')) id = "weixin-" + from + "-" + std::to_string(clock.Now().UnixNano());
  return ChannelMessage{.Source = {.ChannelID = std::string(kChannelID),
                                   .Label = std::string(kChannelLabel),
                                   .ExternalChatID = from,
                                   .ExternalMessageID = std::move(id),
                                   .SenderID = from,
                                   .SenderName = "",
                                   .ChatType = "dm"},
                        .Text = text,
                        .ContextToken = context_token};
}

std::string clientID(int64_t unix_nanos) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(unix_nanos));
  return "velmar-weixin-" + std::string(buf);
}

base::AnyJson baseInfo() { return {{"channel_version", "1.0.0"}}; }

}  // namespace

base::Json QRCodeStatus::Payload() const {
  base::Json out{{"status", Status}};
  if (!Message.empty()) out["message"] = Message;
  return out;
}

Client::Client(std::string base_url, std::shared_ptr<const httpclient::Client> http, const base::Clock* clock)
    : base_url_(std::move(base_url)),
      http_(http ? std::move(http) : httpclient::New("", "", {}, kRequestTimeout)),
      clock_(clock ? clock : &base::SystemClock()) {}

Client Client::FromEnv(const base::Clock* clock) {
  const char* value = std::getenv(std::string(kBaseURLVariable).c_str());
  return Client(value ? value : "", nullptr, clock);
}

std::string Client::BaseURL() const { return httpclient::CleanBaseURL(base_url_, kDefaultBaseURL); }

base::Result<std::string> Client::operationURL(std::string_view operation,
                                               std::vector<std::pair<std::string, std::string>> query) const {
  VELMAR_ASSIGN_OR_RETURN(httpclient::URL url, httpclient::ParseURL(BaseURL()));
  std::string path = url.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string out = url.scheme + "://" + (url.user_info.empty() ? "" : url.user_info + "@") + url.host + path +
                    "/ilink/bot/" + std::string(operation);
  std::string encoded = url.raw_query;
  if (!query.empty()) encoded += (encoded.empty() ? "" : "&") + httpclient::FormEncode(std::move(query));
  if (!encoded.empty()) out += "?" + encoded;
  return out;
}

base::Result<base::AnyJson> Client::decode(base::Result<httpclient::Response> sent) const {
  if (!sent) return base::Fail(sent.error());
  httpclient::Response& resp = *sent;
  if (resp.status_code < 200 || resp.status_code > 299) {
    resp.body.Close();
    return base::Fail(base::Error::New("ilink http status " + std::to_string(resp.status_code)));
  }
  auto text = resp.body.ReadAll(kMaxAnswerBytes);
  resp.body.Close();
  if (!text) return base::Fail(text.error());
  // Message IDs past 64 bits arrive as bare numbers; a double would merge neighbouring ones.
  VELMAR_ASSIGN_OR_RETURN(base::AnyJson answer, base::ParseAnyJsonKeepingLongIntegers(*text));
  if (answer.is_null()) return base::AnyJson::object();
  if (!answer.is_object()) return base::Fail(base::Error::New("ilink answer is not a JSON object"));
  return answer;
}

base::Result<base::AnyJson> Client::getJSON(const base::Context& ctx, std::string_view operation,
                                            std::vector<std::pair<std::string, std::string>> query) const {
  VELMAR_ASSIGN_OR_RETURN(std::string url, operationURL(operation, std::move(query)));
  return decode(http_->Do(ctx, {.method = "GET", .url = std::move(url)}));
}

base::Result<base::AnyJson> Client::postJSON(const base::Context& ctx, std::string_view operation,
                                             std::string_view bot_token, const base::AnyJson& body) const {
  VELMAR_ASSIGN_OR_RETURN(std::string url, operationURL(operation, {}));
  httpclient::Request request{.method = "POST", .url = std::move(url), .body = base::EncodeJson(body)};
  request.headers = {{"Content-Type", "application/json"},
                     {"AuthorizationType", "ilink_bot_token"},
                     {"Authorization", "Bearer " + std::string(bot_token)},
                     {"X-WECHAT-UIN", base::Base64Encode(std::to_string(clock_->Now().UnixNano()))}};
  return decode(http_->Do(ctx, std::move(request)));
}

base::Result<QRCode> Client::FetchQRCode(const base::Context& ctx) const {
  VELMAR_ASSIGN_OR_RETURN(base::AnyJson answer, getJSON(ctx, "get_bot_qrcode", {{"bot_type", "3"}}));
  if (auto err = ilinkError(answer)) return base::Fail(*err);
  std::string content = stringValue(field(answer, "qrcode_img_content"));
  if (blank(content)) content = stringValue(field(answer, "qrcode_url"));
  const std::string payload = stringValue(field(answer, "qrcode"));
  if (blank(content) || payload.empty()) {
    return base::Fail(base::Error::New("missing qrcode_img_content/qrcode_url or qrcode in response"));
  }
  VELMAR_ASSIGN_OR_RETURN(std::string qr_url, qrimage::PNGDataURL(content, kQRImageSize));
  return QRCode{.QRURL = std::move(qr_url), .QRPayload = payload};
}

QRCodeStatus Client::PollQRCodeStatus(const base::Context& ctx, std::string_view qr_payload) const {
  auto error = [](std::string message) { return QRCodeStatus{.Status = "error", .Message = std::move(message)}; };
  if (auto url = httpclient::ParseURL(BaseURL()); !url) return error(url.error().Text());
  auto answer = getJSON(ctx, "get_qrcode_status", {{"qrcode", std::string(qr_payload)}});
  if (!answer) {
    if (auto ended = ctx.Err()) return QRCodeStatus{.Status = "cancelled", .Message = ended->Text()};
    return error(answer.error().Text());
  }
  if (auto err = ilinkError(*answer)) return error(err->Text());
  const base::AnyJson* status = field(*answer, "status");
  auto is = [status](long long n, std::initializer_list<std::string_view> texts) {
    if (status == nullptr) return false;
    if (status->is_number()) return status->get<double>() == static_cast<double>(n);
    if (!status->is_string()) return false;
    for (std::string_view text : texts) {
      if (status->get<std::string>() == text) return true;
    }
    return false;
  };
  if (is(0, {"wait", "waiting"})) return {.Status = "waiting"};
  if (is(1, {"scanned", "scaned"})) return {.Status = "scanned"};
  if (is(2, {"confirmed"})) {
    std::string token = stringValue(field(*answer, "bot_token"));
    if (token.empty()) return error("confirmed but no bot_token in response");
    return {.Status = "confirmed", .BotToken = std::move(token), .OwnerUserID = stringValue(field(*answer, "ilink_user_id"))};
  }
  if (is(3, {"expired"})) return {.Status = "expired"};
  return error("unknown status " + (status == nullptr ? std::string("<nil>") : stringValue(status)));
}

base::Result<Updates> Client::FetchUpdates(const base::Context& ctx, std::string_view bot_token,
                                           std::string_view cursor) const {
  const base::AnyJson body{{"base_info", baseInfo()}, {"get_updates_buf", std::string(cursor)}};
  VELMAR_ASSIGN_OR_RETURN(base::AnyJson answer, postJSON(ctx, "getupdates", bot_token, body));
  const base::AnyJson* errcode = field(answer, "errcode");
  if (isCode(errcode, -14) || isCode(field(answer, "ret"), -14)) {
    return Updates{.Cursor = std::string(cursor), .SessionExpired = true};
  }
  if (auto err = ilinkError(answer)) return base::Fail(base::Error::WrapWithText("getupdates " + err->Text(), *err));
  std::string next = stringValue(field(answer, "get_updates_buf"));
  if (blank(next)) next = std::string(cursor);
  return Updates{.Messages = ParseUpdateMessages(answer, *clock_), .Cursor = std::move(next)};
}

base::Status Client::SendReply(const base::Context& ctx, std::string_view bot_token, std::string_view to_user_id,
                               std::string_view context_token, std::string_view text) const {
  if (blank(bot_token) || blank(to_user_id) || blank(context_token) || blank(text)) return {};
  const base::AnyJson msg{{"from_user_id", ""},
                          {"to_user_id", std::string(to_user_id)},
                          {"client_id", clientID(clock_->Now().UnixNano())},
                          {"message_type", 2},
                          {"context_token", std::string(context_token)},
                          {"message_state", 2},
                          {"item_list", base::AnyJson::array({{{"type", 1}, {"text_item", {{"text", std::string(text)}}}}})}};
  VELMAR_ASSIGN_OR_RETURN(base::AnyJson answer, postJSON(ctx, "sendmessage", bot_token, {{"base_info", baseInfo()}, {"msg", msg}}));
  if (auto err = ilinkError(answer)) return base::Fail(base::Error::WrapWithText("sendmessage " + err->Text(), *err));
  return {};
}

std::vector<ChannelMessage> ParseUpdateMessages(const base::AnyJson& answer, const base::Clock& clock) {
  std::vector<ChannelMessage> out;
  const base::AnyJson* msgs = field(answer, "msgs");
  if (msgs == nullptr || !msgs->is_array()) return out;
  for (const base::AnyJson& msg : *msgs) {
    if (!msg.is_object()) continue;
    if (auto parsed = parseUpdateMessage(msg, clock)) out.push_back(std::move(*parsed));
  }
  return out;
}

}  // namespace velmar::weixin
