/*
 * Checks how a Registry merges, orders and filters what its registered contributors supply, and
 * how it words their errors. Small fakes play the contributors: a test sets their answers,
 * registers them, then calls the registry and compares the result. Tests keep their own shared
 * pointer to a fake, so they can change its tools or failure after registration and ask the same
 * registry again. Registration order matters throughout: tools, context, processors, stream
 * filters and Start follow it, while Close runs backwards. Error texts are compared in full, so
 * rewording one in the registry means changing it here.
 */
#include "internal/extensions/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/extensions/memory_records.h"

namespace velmar::extensions {
namespace {

using ::testing::ElementsAre;

// Only the name matters here; Execute returns an empty result because no test runs a tool.
class NamedTool final : public toolapi::Tool {
 public:
  explicit NamedTool(std::string name) : name_(std::move(name)) {}
  base::Result<domain::ToolResult> Execute(const base::Context&, const toolapi::Execution&) const override {
    return domain::ToolResult{};
  }
  toolapi::Spec Spec() const override { return {.Name = name_}; }

 private:
  std::string name_;
};

// The name is kept exactly as given, spaces included, which lets a test check that the registry
// trims it.
std::shared_ptr<const toolapi::Tool> Tool(std::string name) {
  return std::make_shared<NamedTool>(std::move(name));
}

// A contributor with no capability.
class Plain : public Contributor {
 public:
  explicit Plain(std::string id) : id_(std::move(id)) {}
  std::string ID() const override { return id_; }

 private:
  std::string id_;
};

// A contributor of every capability but memory, each answer set by the test.
class Fake final : public ContextContributor,
                   public ThreadContextContributor,
                   public SkillContributor,
                   public ToolContributor,
                   public AssistantResponseProcessor,
                   public ServiceContributor {
 public:
  explicit Fake(std::string id) : id_(std::move(id)) {}
  std::string ID() const override { return id_; }

  base::Result<std::vector<ContextContribution>> ContributeContext(const base::Context&,
                                                                   const ContextRequest&) override {
    // A set failure wins over the contributions already in place.
    if (failure) return base::Fail(*failure);
    return contributions;
  }
  base::Result<std::vector<ContextContribution>> ContributeThreadContext(const base::Context& ctx,
                                                                         const ContextRequest& request) override {
    // Same answer as ContributeContext, so any difference between the error texts of the two calls
    // comes from the registry.
    return ContributeContext(ctx, request);
  }
  base::Result<std::vector<resources::SkillEntry>> ContributeSkills(const base::Context&,
                                                                    const ContextRequest&) override {
    if (failure) return base::Fail(*failure);
    return skills;
  }
  // Depends on both agent and name: p1 gets "t1" but not "off", and p2 gets nothing. A blank name
  // passes for p1, so its absence from the enabled names is the registry's doing.
  bool ToolEnabled(const base::Context&, const ContextRequest& request, std::string_view name) override {
    return request.Agent.ID == "p1" && name != "off";
  }
  // Returns a copy of the current list, so a tool pushed after registration shows up in the next
  // registry call.
  toolapi::ToolList Tools() override { return tools; }
  base::Result<std::string> ProcessAssistantResponse(const base::Context&,
                                                     const AssistantResponseRequest& request) override {
    if (failure) return base::Fail(*failure);
    // Appends to the text it was handed, so the order of the suffixes shows the order in which the
    // processors ran.
    return request.Text + suffix;
  }
  void Start(const base::Context&) override { (*journal).push_back("start " + id_); }
  base::Status Close() override {
    (*journal).push_back("close " + id_);
    if (close_error) return base::Fail(*close_error);
    return base::Ok();
  }

  // When set, the context, skill and response calls fail with this error; the tool calls, Start
  // and Close ignore it.
  std::optional<base::Error> failure;
  std::vector<ContextContribution> contributions;
  std::vector<resources::SkillEntry> skills;
  toolapi::ToolList tools;
  std::string suffix;
  std::optional<std::string> close_error;
  // Not owned. It must point to a live vector before Start or Close is called, as both write
  // through it.
  std::vector<std::string>* journal = nullptr;

 private:
  std::string id_;
};

TEST(Registry, RegistrationRefusesNullBlankAndTakenIDs) {
  Registry registry;
  // Turns the outcome into text, so one comparison covers both acceptance and the exact reason for
  // a refusal.
  auto refused = [&](std::shared_ptr<Contributor> c) {
    auto st = registry.Register(std::move(c));
    return st ? std::string("accepted") : st.error().Text();
  };
  EXPECT_EQ(refused(nullptr), "扩展不能为空");
  EXPECT_EQ(refused(std::make_shared<Plain>(" \t")), "扩展 ID 不能为空");
  EXPECT_EQ(refused(std::make_shared<Plain>("x")), "accepted");
  // IDs are trimmed before they are compared, so " x " collides with "x" and the message shows the
  // trimmed form.
  EXPECT_EQ(refused(std::make_shared<Plain>(" x ")), "扩展 \"x\" 已注册");
  EXPECT_EQ(refused(std::make_shared<Plain>("y")), "accepted");
}

TEST(Registry, ToolsComeInContributorOrderAndANameMayBeSuppliedOnce) {
  Registry registry;
  auto a = std::make_shared<Fake>("a");
  auto b = std::make_shared<Fake>("b");
  // The null entry must be skipped without an error. "off" is a normal tool that Tools lists but
  // ToolEnabled rejects.
  a->tools = {Tool("t1"), nullptr, Tool("off")};
  b->tools = {Tool("t2")};
  ASSERT_TRUE(registry.Register(a));
  // A contributor without tools sits between the two to show that it neither adds an entry nor
  // disturbs the order.
  ASSERT_TRUE(registry.Register(std::make_shared<Plain>("plain")));
  ASSERT_TRUE(registry.Register(b));
  auto tools = registry.Tools();
  ASSERT_TRUE(tools) << tools.error().Text();
  std::vector<std::string> names;
  for (const auto& t : *tools) names.push_back(t->Spec().Name);
  EXPECT_THAT(names, ElementsAre("t1", "off", "t2"));

  base::Context ctx;
  EXPECT_THAT(registry.EnabledToolNames(ctx, {.Agent = {.ID = "p1"}}), ElementsAre("t1", "t2"));
  EXPECT_TRUE(registry.EnabledToolNames(ctx, {.Agent = {.ID = "p2"}}).empty());

  // Trimmed, this name equals the "t1" of a, so the whole Tools call fails, and the error names
  // the earlier contributor first.
  b->tools.push_back(Tool(" t1 "));
  auto twice = registry.Tools();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Text(), "扩展工具 \"t1\" 同时由 a 和 b 提供");

  // Replaces the list, which also removes the duplicate, so the blank name is the only thing left
  // to complain about.
  b->tools = {Tool("  ")};
  auto blank = registry.Tools();
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "扩展 b 提供了空名称工具");
  // Blank names raise nothing where only enabled names are asked for.
  EXPECT_THAT(registry.EnabledToolNames(ctx, {.Agent = {.ID = "p1"}}), ElementsAre("t1"));
}

TEST(Registry, ASkillOfferedTwiceKeepsTheFirst) {
  Registry registry;
  auto a = std::make_shared<Fake>("a");
  auto b = std::make_shared<Fake>("b");
  // The first name must come back trimmed and the blank one must vanish, which leaves a single
  // skill from a.
  a->skills = {{.Name = " memory:notes ", .Source = "a"}, {.Name = "  "}};
  // "memory:notes" matches the trimmed name from a and is dropped without an error, unlike a
  // duplicate tool name. With "draw" added, two skills remain.
  b->skills = {{.Name = "memory:notes", .Source = "b"}, {.Name = "draw", .Source = "b"}};
  ASSERT_TRUE(registry.Register(a));
  ASSERT_TRUE(registry.Register(b));
  base::Context ctx;
  auto skills = registry.ContributeSkills(ctx, {});
  ASSERT_TRUE(skills) << skills.error().Text();
  ASSERT_EQ(skills->size(), 2u);
  EXPECT_EQ((*skills)[0].Name, "memory:notes");
  EXPECT_EQ((*skills)[0].Source, "a");
  EXPECT_EQ((*skills)[1].Name, "draw");

  // Now b fails while a still answers: the call must return the error and not the skills of a
  // alone.
  const base::Error cause = base::Error::New("folder gone");
  b->failure = cause;
  auto failed = registry.ContributeSkills(ctx, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "扩展 b 组装 Skill 失败: folder gone");
  // The prefix must wrap the cause, not just copy its text, so that callers can still test for it.
  EXPECT_TRUE(base::Is(failed.error(), cause));
}

TEST(Registry, ContributionsAreTrimmedAndBlankOnesDropped) {
  Registry registry;
  auto a = std::make_shared<Fake>("a");
  auto b = std::make_shared<Fake>("b");
  // Only the first entry survives, with title and body trimmed; the second has no title and the
  // third has a blank body.
  a->contributions = {{" memory_summary ", "\n摘要\n"}, {"", "无名"}, {"empty", "  "}};
  b->contributions = {{"board", "看板"}};
  ASSERT_TRUE(registry.Register(a));
  ASSERT_TRUE(registry.Register(b));
  base::Context ctx;
  const std::vector<ContextContribution> want = {{"memory_summary", "摘要"}, {"board", "看板"}};
  auto context = registry.ContributeContext(ctx, {});
  ASSERT_TRUE(context);
  EXPECT_EQ(*context, want);
  auto thread = registry.ContributeThreadContext(ctx, {});
  ASSERT_TRUE(thread);
  EXPECT_EQ(*thread, want);

  const base::Error cause = base::Error::New("db locked");
  b->failure = cause;
  auto failed = registry.ContributeContext(ctx, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "扩展 b 组装上下文失败: db locked");
  EXPECT_TRUE(base::Is(failed.error(), cause));
  // The cause is the same as above, but the text says thread context, so a log reader can tell
  // which call failed.
  auto thread_failed = registry.ContributeThreadContext(ctx, {});
  ASSERT_FALSE(thread_failed);
  EXPECT_EQ(thread_failed.error().Text(), "扩展 b 组装线程上下文失败: db locked");
}

TEST(Registry, WithoutContributorsEveryCapabilityAnswersNothing) {
  Registry registry;
  ASSERT_TRUE(registry.Register(std::make_shared<Plain>("plain")));
  base::Context ctx;
  auto context = registry.ContributeContext(ctx, {});
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->empty());
  // With no processor registered the text must come back unchanged, not empty.
  auto text = registry.ProcessAssistantResponse(ctx, {.Text = "原文"});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "原文");
  // Null means there is nothing to filter, so a caller has to check the result before pushing
  // text.
  EXPECT_EQ(registry.NewAssistantStreamFilter({}), nullptr);
  EXPECT_TRUE(registry.Close());
  EXPECT_EQ(registry.MemoryInspector(), nullptr);
}

TEST(Registry, EachProcessorSeesThePreviousOnesOutput) {
  Registry registry;
  auto a = std::make_shared<Fake>("a");
  auto b = std::make_shared<Fake>("b");
  a->suffix = "+a";
  b->suffix = "+b";
  ASSERT_TRUE(registry.Register(a));
  ASSERT_TRUE(registry.Register(b));
  base::Context ctx;
  // The text goes from "答" to "答+a" to "答+a+b"; had both processors seen the original, one suffix
  // would be lost.
  auto text = registry.ProcessAssistantResponse(ctx, {.Text = "答", .Final = true});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "答+a+b");

  // The failure of a ends the chain, and no partly processed text is returned.
  a->failure = base::Error::New("bad cite");
  auto failed = registry.ProcessAssistantResponse(ctx, {.Text = "答"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "扩展 a 处理最终响应失败: bad cite");
}

// Holds back a "<" until its ">" arrives (or the stream ends).
class TagHolder final : public AssistantStreamFilter {
 public:
  // Text builds up in held_ across calls, so a tag split over several pieces is released whole.
  std::string Push(std::string_view text) override {
    held_ += text;
    // Looking for the last "<" is enough to find a tag still open at the end: for "x<a>y<b" it is
    // at 5, so "x<a>y" goes out and "<b" stays.
    const size_t open = held_.rfind('<');
    // The search for ">" starts at the "<", so an earlier ">" does not count as its end. With no
    // open tag the cut is the full length and nothing is held.
    const size_t cut = open != std::string::npos && held_.find('>', open) == std::string::npos ? open : held_.size();
    std::string out = held_.substr(0, cut);
    held_.erase(0, cut);
    return out;
  }
  // Returns the rest and leaves held_ empty, so a second call would give nothing.
  std::string Finish() override { return std::exchange(held_, ""); }

 private:
  std::string held_;
};

// Brackets every non-empty piece it passes on and ends with a mark.
class Bracketer final : public AssistantStreamFilter {
 public:
  // Each pair of brackets marks one non-empty push, which makes visible how the chain split the
  // text. Empty input stays empty.
  std::string Push(std::string_view text) override { return text.empty() ? "" : "[" + std::string(text) + "]"; }
  std::string Finish() override { return "|end"; }
};

// Contributes a new Filter on each request, or null when offer is false, which stands for a
// contributor that declines this stream.
template <class Filter>
class FilterOffer final : public AssistantStreamContributor {
 public:
  explicit FilterOffer(std::string id, bool offer = true) : id_(std::move(id)), offer_(offer) {}
  std::string ID() const override { return id_; }
  std::unique_ptr<AssistantStreamFilter> NewAssistantStreamFilter(const AssistantStreamRequest&) override {
    return offer_ ? std::make_unique<Filter>() : nullptr;
  }

 private:
  std::string id_;
  bool offer_;
};

TEST(Registry, AFilterChainReleasesHeldBackTextThroughTheLaterFiltersAtFinish) {
  Registry registry;
  ASSERT_TRUE(registry.Register(std::make_shared<FilterOffer<TagHolder>>("holder")));
  // This one declines, so it must be left out of the chain; otherwise the output would carry a
  // second pair of brackets.
  ASSERT_TRUE(registry.Register(std::make_shared<FilterOffer<Bracketer>>("none", false)));
  ASSERT_TRUE(registry.Register(std::make_shared<FilterOffer<Bracketer>>("brackets")));
  auto chain = registry.NewAssistantStreamFilter({});
  ASSERT_NE(chain, nullptr);
  // The holder passes on "你好 " and keeps "<cite", so the brackets close around the first part
  // alone.
  EXPECT_EQ(chain->Push("你好 <cite"), "[你好 ]");
  // The tag is still open, so the holder releases nothing and no empty brackets may appear.
  EXPECT_EQ(chain->Push(" id=1"), "");
  // The end of the holder gives "<cite id=1", which must go through the bracketer's Push before
  // that filter's own Finish adds "|end".
  EXPECT_EQ(chain->Finish(), "[<cite id=1]|end");
}

TEST(Registry, StartGoesInOrderAndCloseInReverseReportingEveryFailureSorted) {
  // Declared before the registry and the fakes, so it is destroyed after them and their raw
  // pointers stay valid.
  std::vector<std::string> journal;
  Registry registry;
  auto a = std::make_shared<Fake>("a");
  auto b = std::make_shared<Fake>("b");
  auto c = std::make_shared<Fake>("c");
  for (auto* f : {a.get(), b.get(), c.get()}) f->journal = &journal;
  a->close_error = "e1";
  b->close_error = "e2";
  ASSERT_TRUE(registry.Register(a));
  ASSERT_TRUE(registry.Register(b));
  ASSERT_TRUE(registry.Register(c));
  registry.Start(base::Context{});
  auto closed = registry.Close();
  ASSERT_FALSE(closed);
  // Closing runs from c to a, so e2 occurs before e1; the message is sorted by ID instead. It also
  // shows that the failure of b does not keep a from being closed.
  EXPECT_EQ(closed.error().Text(), "关闭扩展失败: a: e1; b: e2");
  EXPECT_THAT(journal, ElementsAre("start a", "start b", "start c", "close c", "close b", "close a"));
}

// Offers two memory capabilities in one object, with a single ID override serving both bases. The
// answers are fixed, and only Enabled and the ID are checked.
class Memory final : public MemoryInspectionContributor, public MemoryExtractionContributor {
 public:
  explicit Memory(std::string id) : id_(std::move(id)) {}
  std::string ID() const override { return id_; }
  base::Result<MemoryInspectionOverview> InspectMemory(const base::Context&) override {
    return MemoryInspectionOverview{.Enabled = true};
  }
  base::Result<std::vector<MemoryInspectionFile>> ListMemoryFiles(const base::Context&) override {
    return std::vector<MemoryInspectionFile>{};
  }
  base::Result<std::string> ReadMemoryFile(const base::Context&, std::string_view) override { return ""; }
  base::Result<std::vector<MemoryInspectionMatch>> SearchMemoryFiles(const base::Context&, std::string_view,
                                                                     std::string_view, int) override {
    return std::vector<MemoryInspectionMatch>{};
  }
  base::Result<MemoryExtractionStart> StartMemoryExtraction(const base::Context&) override {
    return MemoryExtractionStart{.Started = true};
  }

 private:
  std::string id_;
};

TEST(Registry, MemoryCapabilitiesComeFromTheFirstContributorOfferingThem) {
  Registry registry;
  auto first = std::make_shared<Memory>("first");
  // Registered first but without memory, so the lookup must pass over it and not just take the
  // first contributor.
  ASSERT_TRUE(registry.Register(std::make_shared<Plain>("plain")));
  ASSERT_TRUE(registry.Register(first));
  ASSERT_TRUE(registry.Register(std::make_shared<Memory>("second")));
  auto inspector = registry.MemoryInspector();
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->ID(), "first");
  auto overview = inspector->InspectMemory(base::Context{});
  ASSERT_TRUE(overview);
  EXPECT_TRUE(overview->Enabled);
  ASSERT_NE(registry.MemoryExtractor(), nullptr);
  EXPECT_EQ(registry.MemoryExtractor()->ID(), "first");
  // Neither registered type offers this third capability, so the lookup gives null even though
  // other memory capabilities exist.
  EXPECT_EQ(registry.MemoryAgentInspector(), nullptr);
}

}  // namespace
}  // namespace velmar::extensions
