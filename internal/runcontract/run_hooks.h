// The run engine's outward hooks, implemented by other subsystems and optional in the engine:
// the external chat channel that receives final answers, and the notice service told of every
// finished run. The engine ignores what either returns.
//
// Thread-safety: implementations accept calls from several runs at once.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/run.h"

namespace velmar::runcontract {

// Offered every final answer that is not blank, after it was stored and announced and before the
// run is marked completed (so a slow channel delays the run's completion).
class AssistantOutbound {
 public:
  virtual ~AssistantOutbound() = default;
  virtual base::Status DeliverAssistantMessage(const base::Context& ctx, std::string_view conversation_id,
                                               std::string_view message_id, std::string_view text) = 0;

 protected:
  AssistantOutbound() = default;
  AssistantOutbound(const AssistantOutbound&) = default;
  AssistantOutbound& operator=(const AssistantOutbound&) = default;
};

// Told once of every run that completed, failed or was cancelled, under a context that is no
// longer cancellable.
class RunNoticeSink {
 public:
  virtual ~RunNoticeSink() = default;
  virtual base::Status RunFinished(const base::Context& ctx, const domain::Conversation& conversation,
                                   const domain::Run& run) = 0;

 protected:
  RunNoticeSink() = default;
  RunNoticeSink(const RunNoticeSink&) = default;
  RunNoticeSink& operator=(const RunNoticeSink&) = default;
};

}  // namespace velmar::runcontract
