/*
 * Turns a team's first task into a short name with one model call and swaps it for the
 * placeholder. Schedule filters out calls that cannot lead to a name, reserves the conversation's
 * ID in naming_ and hands the tracker a job. The job runs nameTeam, which calls generateName and
 * then storeName under one time limit; the pending name source is tested before the job, after the
 * model answered and again inside the store's update. naming_ is shared by callers and jobs and
 * guarded by mu_, and an ID must leave it when its job ends or does not start.
 */
#include "internal/api/conversations/automatic_team_name.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/domain/event.h"
#include "internal/domain/id.h"
#include "internal/llm/answer_text.h"
#include "internal/observability/service.h"
#include "internal/store/conversation_store.h"
#include "internal/store/settings_store.h"

namespace velmar::api::conversations {
namespace {

constexpr base::Duration kNamingTimeout = std::chrono::seconds(30);
const base::Error kErrNoDefaultModel =
    base::Error::Sentinel("没有可用的默认模型", base::ErrorKind::kFailedPrecondition);
const base::Error kErrEmptyName =
    base::Error::Sentinel("模型生成的团队名称为空", base::ErrorKind::kUnavailable);
const base::Error kErrNoLongerPending =
    base::Error::Sentinel("team name no longer pending", base::ErrorKind::kConflict);

// The quotes, brackets and punctuation a model likes to put around a name.
constexpr std::u32string_view kNameWrapping = U"\"'“”‘’《》【】[]。！!，,：:；;";

bool isNameWrapping(char32_t rune) { return kNameWrapping.find(rune) != std::u32string_view::npos; }

// text without the wrapping characters at either end.
std::string_view stripWrapping(std::string_view text) {
  // Each pass takes one character off the front or, if the front holds none to take, off the back,
  // until neither end matches: “星辰项目组”。 loses “, then 。, then ”.
  for (bool changed = true; changed && !text.empty();) {
    changed = false;
    char32_t rune = 0;
    const size_t first = base::utf8::DecodeRune(text, 0, rune);
    if (first > 0 && isNameWrapping(rune)) {
      text.remove_prefix(first);
      changed = true;
      // Going round again retests for empty text, so text.size() - 1 below cannot wrap when the
      // last character was just removed.
      continue;
    }
    const size_t last_start = base::utf8::CharacterBoundary(text, text.size() - 1);
    const size_t last = base::utf8::DecodeRune(text, last_start, rune);
    // The suffix goes only if the decoded character ends exactly at the end of text, so
    // remove_suffix cannot take bytes that were not tested.
    if (last > 0 && last_start + last == text.size() && isNameWrapping(rune)) {
      text.remove_suffix(last);
      changed = true;
    }
  }
  return text;
}

domain::Message namingMessage(std::string id, std::string_view role, std::string text, base::Time at) {
  return {.ID = std::move(id),
          .Role = std::string(role),
          .Content = {{.Type = std::string(domain::kContentText), .Text = std::move(text)}},
          .CreatedAt = at};
}

bool pendingName(const domain::Conversation& conversation) {
  return conversation.NameSource == domain::kNameSourceAutoPending;
}

}  // namespace

base::Result<std::string> normalizeAutomaticTeamName(std::string_view raw) {
  std::string_view name = base::TrimSpace(raw);
  // The first trim has already dropped leading newlines, so the first line is not an empty one;
  // without a line break find_first_of gives npos and the name stays whole.
  name = name.substr(0, name.find_first_of("\r\n"));
  name = base::TrimSpace(stripWrapping(base::TrimSpace(name)));
  // Counts characters, not bytes, so a Chinese name gets the same room as a Latin one. The cut can
  // leave a space at the end, hence the last trim: 19 characters, a space and one more are cut to
  // 20 and end up as 19.
  name = base::TrimSpace(name.substr(0, base::utf8::CharacterPrefixLength(name, kAutomaticTeamNameCharacters)));
  if (name.empty()) return base::Fail(kErrEmptyName);
  return std::string(name);
}

std::string freeTeamName(std::string_view name, const domain::Conversation& team,
                         const std::vector<domain::Conversation>& conversations) {
  const std::string_view workspace = base::TrimSpace(team.WorkspacePath);
  std::set<std::string, std::less<>> taken;
  for (const domain::Conversation& other : conversations) {
    if (other.ID == team.ID || other.Kind == domain::kConversationKindCompany) continue;
    // Two teams without a folder both compare as empty, so they compete for names like teams in
    // one folder.
    if (base::TrimSpace(other.WorkspacePath) != workspace) continue;
    taken.emplace(base::TrimSpace(other.Team.Name));
  }
  if (!taken.contains(name)) return std::string(name);
  // Ends because taken is finite: with "星辰" and "星辰 2" taken, n = 3 is free. The suffix is added
  // after the length cut, so a 20-character name can grow to 22.
  for (int n = 2;; ++n) {
    std::string candidate = std::string(name) + " " + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

std::shared_ptr<AutomaticTeamNamer> AutomaticTeamNamer::New(AutomaticTeamNamerDeps deps) {
  if (deps.Clock == nullptr) deps.Clock = &base::SystemClock();
  // make_shared cannot reach the private constructor; the namer must live in a shared_ptr for
  // shared_from_this in Schedule.
  return std::shared_ptr<AutomaticTeamNamer>(new AutomaticTeamNamer(std::move(deps)));
}

void AutomaticTeamNamer::Schedule(std::string_view conversation_id, std::string_view text) {
  const std::string task(base::TrimSpace(text));
  if (!deps_.Model || conversation_id.empty() || task.empty()) return;
  auto conversation = deps_.Conversations->GetConversation(base::Context::Background(), conversation_id);
  if (!conversation || !pendingName(*conversation)) return;
  const std::string id(conversation_id);
  {
    // The lock ends before the tracker is called, because the job locks mu_ itself when it
    // finishes. A failed insert means that a job for this conversation is already under way.
    std::lock_guard lock(mu_);
    if (!naming_.insert(id).second) return;
  }
  // The job keeps the namer alive through self and owns copies of the ID and the task, since the
  // caller's views may be gone by the time it runs.
  const bool started = deps_.Tracker->StartManagedRun(
      domain::NewID("job-team-name"), "", [self = shared_from_this(), id, task](const base::Context& ctx) {
        (void)self->nameTeam(ctx, id, task);
        std::lock_guard lock(self->mu_);
        self->naming_.erase(id);
      });
  // The lambda will not run, so the ID is released here; left in the set, it would block naming
  // for this conversation for the namer's lifetime.
  if (!started) {
    std::lock_guard lock(mu_);
    naming_.erase(id);
  }
}

base::Status AutomaticTeamNamer::nameTeam(const base::Context& job_ctx, const std::string& conversation_id,
                                          const std::string& task) {
  auto [ctx, cancel] = base::WithTimeout(job_ctx, kNamingTimeout, *deps_.Clock);
  const base::Result<std::string> generated = generateName(ctx, task);
  if (!generated) {
    cancel();
    return base::Fail(generated.error());
  }
  base::Status named = storeName(ctx, conversation_id, *generated);
  cancel();
  return named;
}

base::Status AutomaticTeamNamer::storeName(const base::Context& ctx, const std::string& conversation_id,
                                           const std::string& generated) {
  // Read afresh, because the name or folder may have changed while the model was answering.
  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation conversation,
                          deps_.Conversations->GetConversation(ctx, conversation_id));
  if (!pendingName(conversation)) return base::Ok();
  VELMAR_ASSIGN_OR_RETURN(const std::string name, availableName(ctx, generated, conversation));
  // The pending test and the write are one step, so a rename by the chairman in between wins.
  domain::Conversation named;
  VELMAR_TRY(deps_.Conversations->UpdateConversationParticipants(
      ctx, conversation_id, [&](domain::Conversation c) -> base::Result<domain::Conversation> {
        // Failing here abandons the write and leaves storeName through VELMAR_TRY, so no event is
        // published for a name that was not stored.
        if (!pendingName(c)) return base::Fail(kErrNoLongerPending);
        c.Title = name;
        c.Team.Name = name;
        c.NameSource = std::string(domain::kNameSourceAutoGenerated);
        c.UpdatedAt = deps_.Clock->Now().UTC();
        named = c;
        return c;
      }));
  if (!deps_.Events) return base::Ok();
  return deps_.Events->PublishLive(
      ctx, {.ID = domain::NewID("evt"),
            .Type = std::string(domain::kEventConversationUpdated),
            .RunID = domain::NewID("auto_name"),
            .ConversationID = conversation_id,
            .Payload = base::ToAnyJson(base::Json{{"conversation", base::ToJson(named)}}),
            .CreatedAt = named.UpdatedAt});
}

base::Result<std::string> AutomaticTeamNamer::generateName(const base::Context& ctx, std::string_view text) {
  const base::Context call = observability::WithPurpose(ctx, "team_name");
  // Asked at each naming, so a changed engine default takes effect without a new namer; an unset
  // function counts as an empty answer.
  std::string model(base::TrimSpace(deps_.DefaultModel ? deps_.DefaultModel() : std::string()));
  if (model.empty()) {
    VELMAR_ASSIGN_OR_RETURN(const domain::Settings settings, deps_.Settings->GetSettings(call));
    model = std::string(base::TrimSpace(settings.Model.DefaultModel));
  }
  if (model.empty()) return base::Fail(kErrNoDefaultModel);
  const std::string_view task = base::TrimSpace(text);
  const base::Time now = deps_.Clock->Now().UTC();
  const llm::Request request{
      .Model = model,
      .Messages = {namingMessage("automatic-team-name-system", domain::kRoleSystem,
                                 std::string(kAutomaticTeamNamePrompt), now),
                   namingMessage("automatic-team-name-user", domain::kRoleUser,
                                 std::string(task.substr(0, base::utf8::CharacterPrefixLength(
                                                                task, kAutomaticTeamNameTaskCharacters))),
                                 now)}};
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<llm::Stream> stream, deps_.Model->Stream(call, request));
  // The result is held while the stream is closed and tested afterwards, so the stream is closed
  // on a read error too.
  base::Result<std::string> answer = llm::ReadAnswerText(*stream);
  (void)stream->Close();
  if (!answer) return base::Fail(answer.error());
  return normalizeAutomaticTeamName(*answer);
}

base::Result<std::string> AutomaticTeamNamer::availableName(const base::Context& ctx, std::string_view name,
                                                            const domain::Conversation& conversation) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> conversations,
                          deps_.Conversations->ListConversations(ctx));
  return freeTeamName(name, conversation, conversations);
}

}  // namespace velmar::api::conversations
