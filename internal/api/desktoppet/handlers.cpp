// The desktop pet's handlers (routes.h): the overview as an answer and as an event stream, the
// reply delivered to the assistant's office, and the launcher's start of the pet.
#include <string>

#include "internal/api/desktoppet/overview.h"
#include "internal/api/desktoppet/routes.h"
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/sse.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/message.h"
#include "internal/store/conversation_store.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::api::desktoppet {
namespace {

constexpr std::string_view kPetEvent = "desktop_pet.updated";

const base::Error kErrPetOverview = base::Error::Sentinel("读取桌宠状态失败", base::ErrorKind::kInternal);
const base::Error kErrPetBadRequest =
    base::Error::Sentinel("请求格式不正确", base::ErrorKind::kInvalidArgument);
const base::Error kErrPetReplyRequired =
    base::Error::Sentinel("请输入要发送给董事长助理的内容", base::ErrorKind::kInvalidArgument);
const base::Error kErrPetAssistantState =
    base::Error::Sentinel("读取董事长助理状态失败", base::ErrorKind::kInternal);
// A reply before the assistant exists is a request the pet should not have sent: a bad request.
const base::Error kErrPetNoAssistant =
    base::Error::Sentinel("请先在主界面生成董事长助理", base::ErrorKind::kInvalidArgument);
const base::Error kErrPetDelivery = base::Error::Sentinel("发送给董事长助理失败", base::ErrorKind::kInternal);
const base::Error kErrPetNoLauncher =
    base::Error::Sentinel("当前版本没有配置秘书桌宠启动器", base::ErrorKind::kInternal);

struct DesktopPetOverviewPayload {
  DesktopPetOverview Overview;
};

struct DesktopPetEventPayload {
  DesktopPetOverview Overview;
  std::string Type = std::string(kPetEvent);
};

struct DesktopPetReplyRequest {
  std::string Text;
};

struct DesktopPetReplyPayload {
  domain::Message Message;
  std::string TurnID;
  std::string RunID;
};

struct DesktopPetOpenPayload {
  std::string Message = "秘书桌宠已打开";
  bool Started = true;
};

constexpr auto JsonFields(std::type_identity<DesktopPetOverviewPayload>) {
  return std::tuple{base::JsonField("overview", &DesktopPetOverviewPayload::Overview)};
}

constexpr auto JsonFields(std::type_identity<DesktopPetEventPayload>) {
  return std::tuple{base::JsonField("overview", &DesktopPetEventPayload::Overview),
                    base::JsonField("type", &DesktopPetEventPayload::Type)};
}

constexpr auto JsonFields(std::type_identity<DesktopPetReplyRequest>) {
  return std::tuple{base::JsonField("text", &DesktopPetReplyRequest::Text)};
}

constexpr auto JsonFields(std::type_identity<DesktopPetReplyPayload>) {
  return std::tuple{base::JsonField("message", &DesktopPetReplyPayload::Message),
                    base::JsonField("turnId", &DesktopPetReplyPayload::TurnID),
                    base::JsonField("runId", &DesktopPetReplyPayload::RunID)};
}

constexpr auto JsonFields(std::type_identity<DesktopPetOpenPayload>) {
  return std::tuple{base::JsonField("message", &DesktopPetOpenPayload::Message),
                    base::JsonField("started", &DesktopPetOpenPayload::Started)};
}

void writeDesktopPetSSE(httpserver::ResponseWriter& w, const DesktopPetOverview& overview) {
  const std::string data = base::EncodeJson(base::ToJson(DesktopPetEventPayload{.Overview = overview}));
  (void)w.Write(sseFrame(kPetEvent, 0, data));
  w.Flush();
}

// The address by which the request reached the server. The server never serves TLS, so the
// scheme is always "http".
std::string requestBaseAddress(const httpserver::Request& r) {
  const std::string host = r.Host();
  return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

}  // namespace

base::Result<DesktopPetOverview> DesktopPetRoutes::overviewFor(const httpserver::Request& r) {
  if (!settings_ || !conversations_ || !runs_) return base::Fail("missing store");
  return desktopPetOverview(r.Context(), *settings_, *conversations_, *runs_, requestBaseAddress(r));
}

void DesktopPetRoutes::handleDesktopPetOverview(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto overview = overviewFor(r);
  if (!overview) return writeError(w, kErrPetOverview);
  writeJSON(w, 200, DesktopPetOverviewPayload{std::move(*overview)});
}

// The overview at once, then again after every live event of the office conversation, until the
// client leaves. Without an office (or a bus) the stream ends after the first event: the pet then
// polls, and reconnects to pick up an office made later.
//
// The subscription is made before the first event is written, so that whatever happens in the
// office after the client has read it comes with a fresh overview.
void DesktopPetRoutes::handleDesktopPetEvents(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto first = overviewFor(r);
  if (!first) return writeError(w, kErrPetOverview);
  const bool follows = !first->ConversationID.empty() && events_;
  events::Subscription subscription = follows ? events_->SubscribeConversation(first->ConversationID)
                                              : events::Subscription();
  httpserver::Header& h = w.Headers();
  h.Set("Content-Type", "text/event-stream");
  h.Set("Cache-Control", "no-cache");
  h.Set("Connection", "keep-alive");
  writeDesktopPetSSE(w, *first);
  if (!follows) return;

  while (subscription.Receive(r.Context())) {
    auto next = overviewFor(r);
    if (!next) {
      DesktopPetOverview failed = *first;
      failed.SetState(desktopPetRefreshFailedState());
      writeDesktopPetSSE(w, failed);
      continue;
    }
    writeDesktopPetSSE(w, *next);
  }
}

void DesktopPetRoutes::handleDesktopPetReply(httpserver::Request& r, httpserver::ResponseWriter& w) {
  DesktopPetReplyRequest body;
  if (!readJSON(r, body)) return writeError(w, kErrPetBadRequest);
  const std::string text(base::TrimSpace(body.Text));
  if (text.empty()) return writeError(w, kErrPetReplyRequired);
  auto overview = overviewFor(r);
  if (!overview) return writeError(w, kErrPetAssistantState);
  if (!overview->AssistantGenerated || overview->ConversationID.empty())
    return writeError(w, kErrPetNoAssistant);
  auto office = conversations_->GetConversation(r.Context(), overview->ConversationID);
  if (!office) return writeError(w, kErrPetNoAssistant);

  // The office's only participant is the assistant; an office without one is refused by the delivery.
  const std::string target = office->Participants.empty() ? std::string() : office->Participants.front().ID;
  const std::vector<domain::ContentBlock> content = {
      {.Type = std::string(domain::kContentText), .Text = text}};
  auto delivered = gateway_->DeliverUserMessage(r.Context(), office->ID, target, "", content,
                                                toolapi::kToolPermissionFullAccess);
  if (!delivered) return writeError(w, kErrPetDelivery);
  writeJSON(w, 202, DesktopPetReplyPayload{std::move(delivered->Message), delivered->TurnID, delivered->RunID});
}

// The pet is pointed at the address by which this request reached the main program.
void DesktopPetRoutes::handleDesktopPetOpen(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!launch_) return writeError(w, kErrPetNoLauncher);
  if (base::Status launched = launch_(r.Context(), requestBaseAddress(r)); !launched) {
    // Whatever kept the pet from starting (no program built, a cancelled launch), it failed to open.
    return writeError(
        w, base::Error::WithKind(
               base::ErrorKind::kInternal,
               base::Error::WrapWithText("打开秘书桌宠失败：" + launched.error().Text(), launched.error())));
  }
  writeJSON(w, 200, DesktopPetOpenPayload{});
}

}  // namespace velmar::api::desktoppet
