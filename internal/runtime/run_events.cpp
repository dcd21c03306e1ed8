// Publishing a run's events: the event log first, then the bus; and the live image previews of a
// tool result, which are never stored.
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/runtime/runtime.h"

namespace velmar::runtime {
namespace {

// These types skip the event log but still reach the bus through publish and publishAll.
bool liveOnly(std::string_view type) {
  return type == domain::kEventAssistantDelta || type == domain::kEventAssistantThinking ||
         type == domain::kEventToolImage;
}

domain::Event newEvent(std::string_view type, std::string_view run_id, std::string_view conversation_id,
                       base::AnyJson payload, base::Time now) {
  domain::Event event;
  event.ID = domain::NewID("evt");
  event.Type = std::string(type);
  event.RunID = std::string(run_id);
  event.ConversationID = std::string(conversation_id);
  event.Payload = std::move(payload);
  event.CreatedAt = now;
  return event;
}

}  // namespace

domain::Event Runtime::runEvent(std::string_view type, std::string_view run_id,
                                const base::AnyJson& payload) {
  // The conversation is looked up by run ID; a run without an entry gets an empty conversation ID
  // and no error.
  return newEvent(type, run_id, runConversationIDs_.Load(run_id).value_or(""), payload, Clock().Now().UTC());
}

base::Status Runtime::publish(const base::Context& ctx, std::string_view type, std::string_view run_id,
                              const base::AnyJson& payload) {
  const domain::Event event = runEvent(type, run_id, payload);
  // If the append fails, the function returns before the bus is used, so subscribers do not see an
  // event that the log refused.
  if (options_.EventLog && !liveOnly(type)) VELMAR_TRY(options_.EventLog->AppendEvent(ctx, event));
  if (options_.Events) VELMAR_TRY(options_.Events->Publish(ctx, event));
  return base::Ok();
}

// Stores the whole batch in one call before the first event goes to the bus. If publishing the
// third event fails, the first two are already out and the rest are not sent, while the log holds
// every event that is not live only.
base::Status Runtime::publishAll(const base::Context& ctx, const std::vector<domain::Event>& events) {
  if (options_.EventLog) {
    std::vector<domain::Event> kept;
    for (const domain::Event& event : events) {
      if (!liveOnly(event.Type)) kept.push_back(event);
    }
    VELMAR_TRY(options_.EventLog->AppendEvents(ctx, kept));
  }
  if (options_.Events) {
    for (const domain::Event& event : events) VELMAR_TRY(options_.Events->Publish(ctx, event));
  }
  return base::Ok();
}

// Sends through LiveEvents directly and so bypasses both the log and the bus. Failed results and
// results without an image send nothing and count as success.
base::Status Runtime::publishToolImagePreview(const base::Context& ctx, const domain::AgentState& state,
                                              const domain::ToolCall& call, const domain::ToolResult& result) {
  if (result.IsError || !options_.LiveEvents) return base::Ok();
  std::vector<std::string> urls;
  // The single URL goes first, then the image blocks in their order. One URL and two blocks give
  // indexes 0, 1 and 2, each with a count of 3; blank URLs are left out before counting, so the
  // indexes have no gaps.
  if (auto url = base::TrimSpace(result.TransientImageURL); !url.empty()) urls.emplace_back(url);
  for (const domain::ContentBlock& block : result.TransientBlocks) {
    if (block.Type != domain::kContentImageURL) continue;
    if (auto url = base::TrimSpace(block.ImageURL); !url.empty()) urls.emplace_back(url);
  }
  if (urls.empty()) return base::Ok();
  // Falls back to the name in the call when the result carries none.
  const std::string& name = result.Name.empty() ? call.Name : result.Name;
  for (size_t i = 0; i < urls.size(); ++i) {
    VELMAR_TRY(options_.LiveEvents->PublishLive(
        ctx, newEvent(domain::kEventToolImage, state.Run.ID, state.Run.ConversationID,
                      {{"toolCallId", result.ToolCallID},
                       {"name", name},
                       {"imageUrl", urls[i]},
                       {"imageIndex", i},
                       {"imageCount", urls.size()},
                       {"agentId", state.Run.AgentID}},
                      Clock().Now().UTC())));
  }
  return base::Ok();
}

}  // namespace velmar::runtime
