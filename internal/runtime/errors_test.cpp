#include "internal/runtime/errors.h"

#include <gtest/gtest.h>

#include "internal/base/context.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/span_outcome.h"

namespace velmar::runtime {
namespace {

TEST(CancellationTest, CancelledAndExpiredContextsThroughWrapping) {
  EXPECT_TRUE(isContextCancelled(base::kCanceled));
  EXPECT_TRUE(isContextCancelled(base::Error::Wrap("stream read", base::kDeadlineExceeded)));
  EXPECT_FALSE(isContextCancelled(ErrModelStreamIdle));
  EXPECT_FALSE(isContextCancelled(base::Error::New("context canceled")));  // the text alone is not enough
}

TEST(OutcomeTest, SpansEndByTheKindOfError) {
  EXPECT_EQ(observedOutcome(std::nullopt), (Outcome{"succeeded", ""}));
  EXPECT_EQ(observedOutcome(base::kCanceled), (Outcome{"cancelled", "cancelled"}));
  EXPECT_EQ(observedOutcome(base::Error::Wrap("x", base::kDeadlineExceeded)), (Outcome{"cancelled", "timeout"}));
  EXPECT_EQ(observedOutcome(ErrModelStreamIdle), (Outcome{"cancelled", "timeout"}));
  EXPECT_EQ(observedOutcome(base::Error::New("boom")), (Outcome{"failed", "internal"}));
}

TEST(PermissionModeTest, OnlyDefaultStaysDefault) {
  const struct {
    const char* mode;
    const char* want;
  } cases[] = {{"default", "default"},   {"  default\t", "default"}, {"", "full_access"},
               {"Default", "full_access"}, {"DEFAULT", "full_access"}, {"full_access", "full_access"},
               {"ask", "full_access"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeToolPermissionMode(c.mode), c.want) << c.mode;
}

TEST(RunDurationTest, FromTheStartOrTheCreation) {
  domain::Run run;
  run.CreatedAt = base::Time::FromUnix(1000, 0);
  EXPECT_EQ(runDurationMilliseconds(run), 0);
  run.FinishedAt = base::Time::FromUnix(1002, 500'000'000);
  EXPECT_EQ(runDurationMilliseconds(run), 2500);  // never started: counted from its creation
  run.StartedAt = base::Time::FromUnix(1001, 0);
  EXPECT_EQ(runDurationMilliseconds(run), 1500);
}

TEST(RetryJitterTest, StaysWithinItsBounds) {
  using std::chrono::seconds;
  EXPECT_EQ(randomModelRetryJitter(seconds(4), seconds(4)), seconds(4));
  EXPECT_EQ(randomModelRetryJitter(seconds(5), seconds(4)), seconds(5));
  for (int i = 0; i < 200; ++i) {
    const base::Duration d = randomModelRetryJitter(seconds(2), seconds(4));
    EXPECT_GE(d, seconds(2));
    EXPECT_LE(d, seconds(4));
  }
}

}  // namespace
}  // namespace velmar::runtime
