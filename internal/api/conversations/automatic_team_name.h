// Automatic team names: a team created without a name carries a numbered placeholder (name source
// "auto_pending") until the chairman's first message to it, from which the default model is asked
// for a short name. The naming runs as a job managed by the run tracker
// (AutomaticTeamNamer::Schedule); any failure leaves the placeholder for the next message.
//
// Ownership: the namer shares the store's views, the bus, the tracker and the model client with the
// assembly; a naming job shares the namer.
// Thread-safety: the functions are pure; Schedule may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtracking/run_tracker.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/events/memory_bus.h"
#include "internal/llm/model.h"

namespace velmar::store {
class ConversationStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::conversations {

// The instruction the model gets with the task text.
inline constexpr std::string_view kAutomaticTeamNamePrompt =
    "根据用户交给团队的第一项任务，生成一个简洁、具体、容易识别的团队名称。名称不超过20个字符。只输出名称，不要引号、标点、解释或换行。";
// The most characters of the task text the model is shown.
inline constexpr size_t kAutomaticTeamNameTaskCharacters = 2000;
// The most characters of a name the model gave.
inline constexpr size_t kAutomaticTeamNameCharacters = 20;

// The name in the model's answer: its first line, without the quotes, brackets and punctuation
// around it, cut to kAutomaticTeamNameCharacters; "模型生成的团队名称为空" when nothing is left.
base::Result<std::string> normalizeAutomaticTeamName(std::string_view raw);

// name, or the first of "name 2", "name 3", ... that no other team of the same workspace folder
// carries (names and folders compared trimmed; the company conversation does not count).
std::string freeTeamName(std::string_view name, const domain::Conversation& team,
                         const std::vector<domain::Conversation>& conversations);

struct AutomaticTeamNamerDeps {
  std::shared_ptr<store::SettingsReader> Settings;  // the default model when the engine names none
  std::shared_ptr<store::ConversationStore> Conversations;
  // Told of the new name (conversation.updated, live only); absent: nobody is told.
  std::shared_ptr<events::MemoryBus> Events;
  std::shared_ptr<runtracking::RunTracker> Tracker;
  // The client the name is asked from; absent: no team is named.
  std::shared_ptr<llm::Client> Model;
  // The run engine's default model at the moment of asking; when it gives none (or is absent), the
  // settings' default model is used.
  std::function<std::string()> DefaultModel;
  // What the naming's time limit runs on and the name is stamped at; null: base::SystemClock().
  // Borrowed.
  const base::Clock* Clock = nullptr;
};

class AutomaticTeamNamer : public std::enable_shared_from_this<AutomaticTeamNamer> {
 public:
  static std::shared_ptr<AutomaticTeamNamer> New(AutomaticTeamNamerDeps deps);
  AutomaticTeamNamer(const AutomaticTeamNamer&) = delete;
  AutomaticTeamNamer& operator=(const AutomaticTeamNamer&) = delete;

  // Names a team still carrying its placeholder from the text of the message just delivered to it,
  // in a managed job of its own, at most one per conversation at a time; returns at once and never
  // fails.
  void Schedule(std::string_view conversation_id, std::string_view text);

 private:
  explicit AutomaticTeamNamer(AutomaticTeamNamerDeps deps) : deps_(std::move(deps)) {}

  // The naming job: a name from the model, then stored while the name is still pending.
  base::Status nameTeam(const base::Context& ctx, const std::string& conversation_id,
                        const std::string& task);
  base::Status storeName(const base::Context& ctx, const std::string& conversation_id,
                         const std::string& generated);
  base::Result<std::string> generateName(const base::Context& ctx, std::string_view text);
  base::Result<std::string> availableName(const base::Context& ctx, std::string_view name,
                                          const domain::Conversation& conversation);

  const AutomaticTeamNamerDeps deps_;
  // The conversations whose naming job runs; held only for the set's own changes.
  std::mutex mu_;
  std::set<std::string, std::less<>> naming_;
};

}  // namespace velmar::api::conversations
