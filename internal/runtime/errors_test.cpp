/*
 * Tests how errors are classified, and two helpers for run duration and retry delay. The same
 * error can be judged by identity in one place and by kind in another, so several cases pair a
 * context's own error with another error of the same kind.
 */
#include "internal/runtime/errors.h"

#include <gtest/gtest.h>

#include "internal/base/context.h"
#include "internal/llm/content_refusal.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/span_outcome.h"

namespace velmar::runtime {
namespace {

TEST(CancellationTest, CancelledAndExpiredContextsThroughWrapping) {
  EXPECT_TRUE(isContextCancelled(base::kCanceled));
  EXPECT_TRUE(isContextCancelled(base::Error::Wrap("stream read", base::kDeadlineExceeded)));
  // Same kind as an expired deadline, yet no context ended.
  EXPECT_FALSE(isContextCancelled(ErrModelStreamIdle));
  EXPECT_FALSE(isContextCancelled(base::Error::New("context canceled")));  // the text alone is not enough
}

TEST(ModelRetryTest, TheFailuresKindDecidesWhetherTheCallIsMadeAgain) {
  using enum base::ErrorKind;
  // These errors are newly made and wrap no sentinel, so the kind alone decides. kDeadlineExceeded
  // is therefore retried here, while base::kDeadlineExceeded itself is final in the second table.
  const struct {
    base::ErrorKind kind;
    bool retried;
  } kinds[] = {
      {kUnknown, true},           {kInternal, true},          {kNotFound, true},
      {kAlreadyExists, true},     {kConflict, true},          {kFailedPrecondition, true},
      {kPermissionDenied, true},  {kUnauthenticated, true},   {kResourceExhausted, true},
      {kPayloadTooLarge, true},   {kUnsupportedMediaType, true}, {kDeadlineExceeded, true},
      {kUnavailable, true},       {kCanceled, false},         {kInvalidArgument, true},
  };
  for (const auto& c : kinds) {
    EXPECT_EQ(retriesModelFailure(base::Error::New("model call failed", c.kind)), c.retried)
        << static_cast<int>(c.kind);
    // Wrapping must not change the answer; for kCanceled this means that the kind has to be
    // visible through the wrapper.
    EXPECT_EQ(retriesModelFailure(base::Error::Wrap("model turn", base::Error::New("failed", c.kind))), c.retried)
        << "wrapped " << static_cast<int>(c.kind);
  }

  // Here identity or text decides. The refusal known only by its text has no marker to match, so
  // it depends on llm::IsContentRefusalText.
  const struct {
    const char* name;
    base::Error err;
    bool retried;
  } failures[] = {
      {"the run's context ended", base::Error::Wrap("Post \"url\"", base::kCanceled), false},
      {"the run's deadline passed", base::Error::Wrap("Post \"url\"", base::kDeadlineExceeded), false},
      {"the content was refused",
       base::Error::WrapWithText("openai request failed: status=400 body=content_filter", llm::ErrContentRefused),
       false},
      {"a refusal only the provider's text tells", base::Error::New("codex: Moderation failed"), false},
      {"the stream fell silent", ErrModelStreamIdle, true},
      {"a failure without a kind", base::Error::New("openai request failed: status=500 body=boom"), true},
  };
  for (const auto& c : failures) EXPECT_EQ(retriesModelFailure(c.err), c.retried) << c.name;
}

TEST(OutcomeTest, SpansEndByTheKindOfError) {
  EXPECT_EQ(observedOutcome(std::nullopt), (Outcome{"succeeded", ""}));
  EXPECT_EQ(observedOutcome(base::kCanceled), (Outcome{"cancelled", "cancelled"}));
  EXPECT_EQ(observedOutcome(base::Error::Wrap("x", base::kDeadlineExceeded)), (Outcome{"cancelled", "timeout"}));
  // Unlike isContextCancelled, the outcome counts a silent stream as a timeout, the same as an
  // expired deadline.
  EXPECT_EQ(observedOutcome(ErrModelStreamIdle), (Outcome{"cancelled", "timeout"}));
  EXPECT_EQ(observedOutcome(base::Error::New("boom")), (Outcome{"failed", "internal"}));
}

TEST(RunDurationTest, FromTheStartOrTheCreation) {
  domain::Run run;
  run.CreatedAt = base::Time::FromUnix(1000, 0);
  // A run without a finish time has a duration of 0.
  EXPECT_EQ(runDurationMilliseconds(run), 0);
  run.FinishedAt = base::Time::FromUnix(1002, 500'000'000);
  EXPECT_EQ(runDurationMilliseconds(run), 2500);  // never started: counted from its creation
  run.StartedAt = base::Time::FromUnix(1001, 0);
  // Once a start time is set it takes precedence over the creation: 1002.5 s - 1001 s = 1500 ms.
  EXPECT_EQ(runDurationMilliseconds(run), 1500);
}

TEST(RetryJitterTest, StaysWithinItsBounds) {
  using std::chrono::seconds;
  // Equal bounds leave a single possible delay, and a lower bound above the upper one is returned
  // as it is.
  EXPECT_EQ(randomModelRetryJitter(seconds(4), seconds(4)), seconds(4));
  EXPECT_EQ(randomModelRetryJitter(seconds(5), seconds(4)), seconds(5));
  // The delay is random, so many draws are checked against the bounds, both of which are allowed
  // values.
  for (int i = 0; i < 200; ++i) {
    const base::Duration d = randomModelRetryJitter(seconds(2), seconds(4));
    EXPECT_GE(d, seconds(2));
    EXPECT_LE(d, seconds(4));
  }
}

}  // namespace
}  // namespace velmar::runtime
