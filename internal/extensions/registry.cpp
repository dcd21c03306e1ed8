/*
 * Keeps contributors in registration order and answers each query by copying that list, casting
 * every entry to the wanted capability and calling those that match. Context, skill and tool
 * queries merge the answers, response processing feeds each answer to the next processor, and
 * stream filters are joined into one chain that the caller then drives. A contributor's error ends
 * a merging or processing call at once and discards what was gathered, while closing carries on
 * and reports the failures together.
 */
#include "internal/extensions/registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "internal/base/text.h"

namespace velmar::extensions {
namespace {

// The filters of one model call, one after the other.
class FilterChain final : public AssistantStreamFilter {
 public:
  // Takes ownership of the filters. None may be null, since they are called without a check;
  // NewAssistantStreamFilter leaves nulls out before building the chain.
  explicit FilterChain(std::vector<std::unique_ptr<AssistantStreamFilter>> filters) : filters_(std::move(filters)) {}

  std::string Push(std::string_view text) override { return PushFrom(0, text); }

  std::string Finish() override {
    std::string out;
    // Goes front to back, so a filter is finished only after it has received the leftovers of
    // those before it. With two filters, the first one's leftover goes through the second's Push
    // (start index 1), then the second's own leftover is added as it is, because start index 2 is
    // past the end.
    for (size_t i = 0; i < filters_.size(); ++i) out += PushFrom(i + 1, filters_[i]->Finish());
    return out;
  }

 private:
  // text through the filters from index first on.
  std::string PushFrom(size_t first, std::string_view text) {
    std::string out(text);
    // A filter is called even when the one before it returned nothing, so Push must cope with
    // empty text. The view of out stays valid during the call, as out is replaced only after Push
    // returns.
    for (size_t i = first; i < filters_.size(); ++i) out = filters_[i]->Push(out);
    return out;
  }

  std::vector<std::unique_ptr<AssistantStreamFilter>> filters_;
};

// The contributions with both name and text non-blank, trimmed.
void KeepNonBlank(const std::vector<ContextContribution>& given, std::vector<ContextContribution>& kept) {
  for (const ContextContribution& c : given) {
    // The views point into c, so they are copied into new strings before being kept.
    const std::string_view name = base::TrimSpace(c.Name);
    const std::string_view text = base::TrimSpace(c.Text);
    if (!name.empty() && !text.empty()) kept.push_back({std::string(name), std::string(text)});
  }
}

// Asks every contributor through ask, failing with "扩展 <id> <failure>: <cause>".
template <class Capability, class Ask>
base::Result<std::vector<ContextContribution>> Collect(const std::vector<std::shared_ptr<Capability>>& contributors,
                                                       std::string_view failure, Ask ask) {
  std::vector<ContextContribution> kept;
  for (const auto& contributor : contributors) {
    auto given = ask(*contributor);
    // The first failure ends the loop: later contributors are not asked, and the blocks already in
    // kept are dropped.
    if (!given) return base::Fail(base::Error::Wrap("扩展 " + contributor->ID() + " " + std::string(failure), given.error()));
    KeepNonBlank(*given, kept);
  }
  return kept;
}

}  // namespace

template <class Capability>
std::vector<std::shared_ptr<Capability>> Registry::Implementing() const {
  // The copied shared pointers keep the contributors alive and let their code run after the lock
  // is released.
  std::vector<std::shared_ptr<Contributor>> snapshot;
  {
    std::shared_lock lock(mu_);
    snapshot = contributors_;
  }
  std::vector<std::shared_ptr<Capability>> implementing;
  for (const auto& contributor : snapshot) {
    // The cast must be dynamic: Contributor is a virtual base, from which a static cast down is
    // not allowed. An object with several capabilities turns up in the list of each.
    if (auto capability = std::dynamic_pointer_cast<Capability>(contributor)) implementing.push_back(std::move(capability));
  }
  return implementing;
}

template <class Capability>
std::shared_ptr<Capability> Registry::First() const {
  auto implementing = Implementing<Capability>();
  return implementing.empty() ? nullptr : implementing.front();
}

base::Status Registry::Register(std::shared_ptr<Contributor> contributor) {
  if (!contributor) return base::Fail("扩展不能为空");
  // The ID is read before the lock is taken, so no contributor code runs while mu_ is held.
  const std::string id(base::TrimSpace(contributor->ID()));
  if (id.empty()) return base::Fail("扩展 ID 不能为空");
  std::unique_lock lock(mu_);
  // The check and the insertion are one step under the exclusive lock, so of two threads
  // registering the same ID just one succeeds. A refused contributor leaves both containers as
  // they were.
  if (!ids_.insert(id).second) return base::Fail("扩展 " + base::Quote(id) + " 已注册");
  contributors_.push_back(std::move(contributor));
  return base::Ok();
}

base::Result<toolapi::ToolList> Registry::Tools() const {
  toolapi::ToolList out;
  std::map<std::string, std::string, std::less<>> supplier;  // tool name -> contributor ID
  for (const auto& contributor : Implementing<ToolContributor>()) {
    for (auto& tool : contributor->Tools()) {
      if (!tool) continue;
      const std::string name(base::TrimSpace(tool->Spec().Name));
      if (name.empty()) return base::Fail("扩展 " + contributor->ID() + " 提供了空名称工具");
      // try_emplace leaves an existing entry alone, so it->second still names the first supplier
      // for the message. "t" and " t " collide, and so does a name that one contributor gives
      // twice, in which case both IDs in the message are the same.
      auto [it, fresh] = supplier.try_emplace(name, contributor->ID());
      if (!fresh) {
        return base::Fail("扩展工具 " + base::Quote(name) + " 同时由 " + it->second + " 和 " + contributor->ID() + " 提供");
      }
      out.push_back(std::move(tool));
    }
  }
  return out;
}

std::set<std::string> Registry::EnabledToolNames(const base::Context& ctx, const ContextRequest& request) const {
  std::set<std::string> enabled;
  for (const auto& contributor : Implementing<ToolContributor>()) {
    // Tools is asked again on each query, so a contributor should keep returning the same names as
    // at start-up for the two lists to match.
    for (const auto& tool : contributor->Tools()) {
      if (!tool) continue;
      const std::string name(base::TrimSpace(tool->Spec().Name));
      // The contributor is asked with the trimmed name. If two supply the same name, one yes is
      // enough to enable it.
      if (!name.empty() && contributor->ToolEnabled(ctx, request, name)) enabled.insert(name);
    }
  }
  return enabled;
}

base::Result<std::vector<resources::SkillEntry>> Registry::ContributeSkills(const base::Context& ctx,
                                                                           const ContextRequest& request) const {
  std::vector<resources::SkillEntry> out;
  std::unordered_set<std::string> taken;
  for (const auto& contributor : Implementing<SkillContributor>()) {
    auto skills = contributor->ContributeSkills(ctx, request);
    if (!skills) return base::Fail(base::Error::Wrap("扩展 " + contributor->ID() + " 组装 Skill 失败", skills.error()));
    for (resources::SkillEntry& skill : *skills) {
      skill.Name = std::string(base::TrimSpace(skill.Name));
      // The blank test comes first, so an empty name never enters taken. As names are trimmed
      // beforehand, " plan " after "plan" counts as a duplicate.
      if (skill.Name.empty() || !taken.insert(skill.Name).second) continue;
      out.push_back(std::move(skill));
    }
  }
  return out;
}

base::Result<std::vector<ContextContribution>> Registry::ContributeContext(const base::Context& ctx,
                                                                          const ContextRequest& request) const {
  // The lambda may capture by reference because Collect calls it before returning and does not
  // store it.
  return Collect(Implementing<ContextContributor>(), "组装上下文失败",
                 [&](ContextContributor& c) { return c.ContributeContext(ctx, request); });
}

base::Result<std::vector<ContextContribution>> Registry::ContributeThreadContext(const base::Context& ctx,
                                                                                const ContextRequest& request) const {
  return Collect(Implementing<ThreadContextContributor>(), "组装线程上下文失败",
                 [&](ThreadContextContributor& c) { return c.ContributeThreadContext(ctx, request); });
}

std::unique_ptr<AssistantStreamFilter> Registry::NewAssistantStreamFilter(const AssistantStreamRequest& request) const {
  std::vector<std::unique_ptr<AssistantStreamFilter>> filters;
  for (const auto& contributor : Implementing<AssistantStreamContributor>()) {
    if (auto filter = contributor->NewAssistantStreamFilter(request)) filters.push_back(std::move(filter));
  }
  // Null tells the caller that there is nothing to filter, so it must be checked before Push or
  // Finish.
  if (filters.empty()) return nullptr;
  return std::make_unique<FilterChain>(std::move(filters));
}

base::Result<std::string> Registry::ProcessAssistantResponse(const base::Context& ctx,
                                                             AssistantResponseRequest request) const {
  for (const auto& processor : Implementing<AssistantResponseProcessor>()) {
    auto text = processor->ProcessAssistantResponse(ctx, request);
    if (!text) return base::Fail(base::Error::Wrap("扩展 " + processor->ID() + " 处理最终响应失败", text.error()));
    // request is this call's own copy, so the text can be replaced for the next processor without
    // touching the caller's; the other fields stay the same for all of them.
    request.Text = std::move(*text);
  }
  // The explicit move is needed because a member of a parameter is not moved from automatically on
  // return.
  return std::move(request.Text);
}

void Registry::Start(const base::Context& ctx) const {
  for (const auto& service : Implementing<ServiceContributor>()) service->Start(ctx);
}

base::Status Registry::Close() const {
  auto services = Implementing<ServiceContributor>();
  std::vector<std::string> failures;
  // Reverse order closes a service before those registered ahead of it, which it may depend on.
  for (auto it = services.rbegin(); it != services.rend(); ++it) {
    if (auto st = (*it)->Close(); !st) failures.push_back((*it)->ID() + ": " + st.error().Text());
  }
  if (failures.empty()) return base::Ok();
  // Sorting makes the message independent of closing order: failures met as "b: y", then "a: x",
  // are reported as "a: x; b: y".
  std::sort(failures.begin(), failures.end());
  std::string joined;
  for (const std::string& failure : failures) joined += (joined.empty() ? "" : "; ") + failure;
  return base::Fail("关闭扩展失败: " + joined);
}

// The shared pointer keeps the contributor alive for the caller; it is null when no registered
// contributor has the capability, so check it before use.
std::shared_ptr<MemoryInspectionContributor> Registry::MemoryInspector() const {
  return First<MemoryInspectionContributor>();
}

std::shared_ptr<MemoryExtractionContributor> Registry::MemoryExtractor() const {
  return First<MemoryExtractionContributor>();
}

std::shared_ptr<MemoryAgentInspectionContributor> Registry::MemoryAgentInspector() const {
  return First<MemoryAgentInspectionContributor>();
}

}  // namespace velmar::extensions
