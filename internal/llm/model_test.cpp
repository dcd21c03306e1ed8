/*
 * Covers the context hooks, FailStream and the JSON form of chunks, without a real provider. The
 * hook tests report through the same Observe functions that provider clients use.
 */
#include "internal/llm/model.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "internal/base/json.h"

namespace velmar::llm {
namespace {

TEST(ObservationHooks, ContextWithoutHooksMakesEveryObserveANoOp) {
  const base::Context ctx = base::Context::Background();
  EXPECT_FALSE(ObservesRequests(ctx));
  ObserveRequest(ctx, base::Json::object());
  ObserveOutput(ctx, kChunkText);
  ObserveResponseModel(ctx, "m");
}

TEST(ObservationHooks, FailingHooksDoNotStopTheCall) {
  int outputs = 0;
  std::vector<std::string> models;
  ObservationHooks hooks;
  hooks.RequestStarted = [](const base::Json&) { throw std::runtime_error("hook broke"); };
  hooks.OutputReceived = [&](std::string_view) {
    ++outputs;
    // An int is no std::exception, so only a catch-all handler can stop it.
    throw 42;
  };
  hooks.ResponseModel = [&](std::string_view m) { models.emplace_back(m); };
  const base::Context ctx = WithObservationHooks(base::Context::Background(), hooks);
  EXPECT_TRUE(ObservesRequests(ctx));
  ObserveRequest(ctx, base::Json::object());
  ObserveOutput(ctx, kChunkText);
  ObserveOutput(ctx, kChunkThinking);
  ObserveResponseModel(ctx, "");  // an empty name is not reported
  ObserveResponseModel(ctx, "gpt-x");
  // The counter rises before the throw, so 2 shows that the first failure did not keep the hook
  // from being called again.
  EXPECT_EQ(outputs, 2);
  EXPECT_EQ(models, std::vector<std::string>{"gpt-x"});
}

// Offers no Failer, so the cast in FailStream gives null.
class PlainStream : public Stream {
 public:
  base::Result<Chunk> Recv() override { return base::Fail(kEndOfStream); }
  base::Status Close() override { return base::Ok(); }
};

// Inherits from both interfaces, which lets FailStream get from the Stream reference to Fail.
class FailableStream : public PlainStream, public Failer {
 public:
  void Fail(const base::Error& reason) override { reason_ = reason.Text(); }
  std::string reason_;
};

TEST(FailStream, OnlyStreamsThatOfferIt) {
  PlainStream plain;
  EXPECT_FALSE(FailStream(plain, base::Error::New("idle")));
  FailableStream failable;
  EXPECT_TRUE(FailStream(failable, base::Error::New("idle")));
  EXPECT_EQ(failable.reason_, "idle");
}

// Fields marked kEmpty vanish when empty: the "done" chunk shows no text, toolCall or metadata,
// and the tool call shows no usage.
TEST(Chunk, JsonForm) {
  Chunk c;
  c.Type = std::string(kChunkDone);
  c.Usage = {{"prompt_tokens", 3}};
  EXPECT_EQ(base::ToJsonText(c), R"({"type":"done","usage":{"prompt_tokens":3}})");
  Chunk call;
  call.Type = std::string(kChunkToolCall);
  call.ToolCall = domain::ToolCall{.ID = "c1", .Name = "read", .Arguments = {{"path", "a"}}};
  EXPECT_EQ(base::ToJsonText(call),
            R"({"type":"tool_call","toolCall":{"id":"c1","name":"read","arguments":{"path":"a"}}})");
}

}  // namespace
}  // namespace velmar::llm
