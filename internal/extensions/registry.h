// The extension registry: the contributors (contributor.h) in registration order, and each
// capability offered as one call that asks every contributor implementing it, in that order.
//
// Start-up builds the registry empty, registers the program's contributors, reads Tools once for
// the tool registry, calls Start near its end and Close at shutdown. Nothing is ever unregistered.
//
// Registration: IDs are compared trimmed; a second contributor with an ID already registered is
// refused ("扩展 "x" 已注册"), and so are a null contributor ("扩展不能为空") and a blank ID
// ("扩展 ID 不能为空").
//
// Errors: a contributor's failure comes back wrapped with its ID ("扩展 a 组装上下文失败: <cause>"
// and the like), so the cause stays detectable with base::Is.
//
// Thread-safety: every operation may be called from any thread. Queries copy the contributor list
// under a read lock and call the contributors with no lock held, so a slow contributor delays only
// its caller.
#pragma once

#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/extensions/contributor.h"

namespace velmar::extensions {

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  base::Status Register(std::shared_ptr<Contributor> contributor);

  // The tools of every ToolContributor, in contributor order, then in each one's order; null
  // entries skipped. Fails on a blank tool name ("扩展 a 提供了空名称工具") and on a name two
  // contributors supply ("扩展工具 "t" 同时由 a 和 b 提供"), names compared trimmed.
  base::Result<toolapi::ToolList> Tools() const;

  // The trimmed, non-blank names of the contributed tools whose contributor enables them for the
  // request. Duplicates and blank names are no error here.
  std::set<std::string> EnabledToolNames(const base::Context& ctx, const ContextRequest& request) const;

  // The skills of every SkillContributor with trimmed names; a blank name, or one already given in
  // this call, is skipped (the first contributor wins).
  base::Result<std::vector<resources::SkillEntry>> ContributeSkills(const base::Context& ctx,
                                                                    const ContextRequest& request) const;

  // The contributions of every ContextContributor (ThreadContextContributor), in order, with name
  // and text trimmed; a contribution with a blank name or text is dropped. One failure fails the
  // whole call with no contributions.
  base::Result<std::vector<ContextContribution>> ContributeContext(const base::Context& ctx,
                                                                   const ContextRequest& request) const;
  base::Result<std::vector<ContextContribution>> ContributeThreadContext(const base::Context& ctx,
                                                                         const ContextRequest& request) const;

  // One filter chaining the filters of every AssistantStreamContributor, or null when none offers
  // one. Push passes the text through each filter in turn; Finish takes each filter's held-back
  // text through the later filters' Push.
  std::unique_ptr<AssistantStreamFilter> NewAssistantStreamFilter(const AssistantStreamRequest& request) const;

  // The text passed through every AssistantResponseProcessor in turn, each seeing the previous
  // one's output; unchanged without processors.
  base::Result<std::string> ProcessAssistantResponse(const base::Context& ctx,
                                                     AssistantResponseRequest request) const;

  // Starts every ServiceContributor, in registration order.
  void Start(const base::Context& ctx) const;
  // Closes every ServiceContributor in reverse registration order, all of them whatever fails;
  // the failures, "id: text" each, sorted and joined by "; ", give "关闭扩展失败: ...".
  base::Status Close() const;

  // The first contributor implementing the memory capability, or null.
  std::shared_ptr<MemoryInspectionContributor> MemoryInspector() const;
  std::shared_ptr<MemoryExtractionContributor> MemoryExtractor() const;
  std::shared_ptr<MemoryAgentInspectionContributor> MemoryAgentInspector() const;

 private:
  // The registered contributors implementing Capability, in registration order.
  template <class Capability>
  std::vector<std::shared_ptr<Capability>> Implementing() const;
  template <class Capability>
  std::shared_ptr<Capability> First() const;

  mutable std::shared_mutex mu_;  // guards contributors_ and ids_
  std::vector<std::shared_ptr<Contributor>> contributors_;
  std::set<std::string, std::less<>> ids_;  // trimmed
};

}  // namespace velmar::extensions
