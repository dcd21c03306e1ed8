#include "internal/weixin/poller.h"

#include <functional>

#include "internal/logging/attr.h"

namespace velmar::weixin {

base::Duration BackoffAfter(int consecutive_errors, base::Duration first, base::Duration max) {
  if (first <= base::Duration::zero()) first = std::chrono::seconds(3);
  if (max <= base::Duration::zero()) max = std::chrono::seconds(60);
  base::Duration pause = first;
  // Doubling stops at the maximum, so no count overflows.
  for (int i = 1; i < consecutive_errors && pause < max; ++i) pause *= 2;
  return pause < max ? pause : max;
}

Poller::Poller(PollerOptions options)
    : options_(std::move(options)),
      log_(options_.Logger.With({{"component", "channel"}, {"channel", "weixin"}})) {
  if (options_.Clock == nullptr) options_.Clock = &base::SystemClock();
}

Poller::~Poller() { Shutdown(); }

bool Poller::Start(const base::Context& ctx) {
  auto settings = options_.Settings->GetSettings(ctx);
  if (!settings || options_.State->BotToken(ctx, settings->Channels).empty()) {
    log_.Debug("微信轮询未启动，缺少 bot token");
    return false;
  }
  std::list<Loop> ended;
  {
    std::lock_guard lock(mu_);
    if (running_) {
      log_.Debug("微信轮询已经运行");
      return false;
    }
    for (auto it = loops_.begin(); it != loops_.end();) {
      auto next = std::next(it);
      if (it->Ended) ended.splice(ended.end(), loops_, it);
      it = next;
    }
    auto [loop_ctx, cancel] = base::WithCancel(ctx);
    cancel_ = cancel;
    running_ = true;
    const uint64_t id = ++current_;
    Loop& self = loops_.emplace_back();
    self.Thread = std::jthread([this, loop_ctx, id, &self] { loop(loop_ctx, id, &self); });
  }
  for (Loop& loop : ended) loop.Thread.join();
  log_.Info("微信轮询已启动");
  return true;
}

void Poller::Stop() {
  base::CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    cancel = std::move(cancel_);
    cancel_ = nullptr;
    running_ = false;
  }
  if (!cancel) return;
  cancel();
  log_.Info("微信轮询正在停止");
}

void Poller::Shutdown() {
  Stop();
  std::list<Loop> loops;
  {
    std::lock_guard lock(mu_);
    loops.splice(loops.end(), loops_);
  }
  for (Loop& loop : loops) loop.Thread.join();
}

bool Poller::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

void Poller::loop(const base::Context& ctx, uint64_t id, Loop* self) {
  int errors = 0;
  while (!ctx.Done()) {
    auto fetched = FetchOnce(ctx);
    if (fetched && fetched->Stop) break;
    if (!fetched) {
      if (ctx.Done()) break;
      ++errors;
      const base::Duration pause = BackoffAfter(errors, options_.ErrorBackoff, options_.MaxErrorBackoff);
      log_.Warn("微信轮询失败，准备退避重试",
                {{"consecutive_errors", errors},
                 {"backoff_ms", std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()},
                 logging::ErrorAttr(fetched.error())});
      if (!options_.Clock->WaitFor(ctx, pause)) break;
      continue;
    }
    errors = 0;
    if (fetched->Messages > 0 || options_.IdleDelay <= base::Duration::zero()) continue;
    if (!options_.Clock->WaitFor(ctx, options_.IdleDelay)) break;
  }
  {
    std::lock_guard lock(mu_);
    if (current_ == id && running_) {
      running_ = false;
      cancel_ = nullptr;
    }
  }
  self->Ended = true;
}

base::Status Poller::saveChannels(
    const base::Context& ctx,
    const std::function<base::Result<domain::ChannelSettings>(domain::ChannelSettings)>& change) {
  auto saved = options_.Settings->UpdateSettings(ctx, [&](domain::Settings s) -> base::Result<domain::Settings> {
    VELMAR_ASSIGN_OR_RETURN(s.Channels, change(std::move(s.Channels)));
    return s;
  });
  if (!saved) return base::Fail(saved.error());
  return {};
}

base::Result<Poller::Fetched> Poller::FetchOnce(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, options_.Settings->GetSettings(ctx));
  const std::string token = options_.State->BotToken(ctx, settings.Channels);
  if (token.empty()) return Fetched{};
  VELMAR_ASSIGN_OR_RETURN(Updates updates,
                          options_.ILink->FetchUpdates(ctx, token, options_.State->UpdateCursor(settings.Channels)));
  if (updates.SessionExpired) {
    log_.Warn("微信会话已过期");
    base::Status expired = saveChannels(ctx, [&](domain::ChannelSettings s) { return options_.State->ExpireSession(ctx, std::move(s)); });
    if (!expired) return base::Fail(expired.error());
    return Fetched{.Stop = true};
  }
  // The cursor is saved before anything is routed.
  VELMAR_TRY(saveChannels(ctx, [&](domain::ChannelSettings s) {
    return options_.State->SaveUpdateCursor(ctx, std::move(s), updates.Cursor);
  }));
  for (const ChannelMessage& message : updates.Messages) {
    auto routed = options_.Route->RouteMessage(ctx, options_.WorkspacePath, message);
    if (!routed) {
      log_.Warn("微信消息路由失败",
                {{"message_id", message.Source.ExternalMessageID}, logging::ErrorAttr(routed.error())});
      continue;
    }
    if (routed->Reply.empty()) continue;
    if (base::Status sent = options_.ILink->SendReply(ctx, token, message.Source.ExternalChatID, message.ContextToken,
                                                      routed->Reply);
        !sent) {
      log_.Warn("微信命令回复发送失败", {{"result_kind", routed->Kind}, logging::ErrorAttr(sent.error())});
    }
  }
  if (!updates.Messages.empty()) log_.Info("微信消息拉取完成", {{"messages", updates.Messages.size()}});
  return Fetched{.Messages = updates.Messages.size()};
}

}  // namespace velmar::weixin
