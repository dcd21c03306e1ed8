/*
 * Exercises error values and the result macros built on them. The error tests build short cause
 * chains from the sentinels below and check that identity, payload and kind are each found by
 * walking the chain. The result tests send failures through small helper functions and check that
 * the error arrives unchanged and that nothing after the failing step runs.
 */
#include "internal/base/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/base/result.h"

namespace velmar::base {
namespace {

const Error kNotFound = Error::Sentinel("not found");
// Has the same text as kNotFound on purpose: it gets its own node, so any comparison by text would
// show up as a false match.
const Error kOtherNotFound = Error::Sentinel("not found");
const Error kConflict = Error::Sentinel("conflict");

struct PermissionRequired {
  std::string tool;
};
struct UserCode {
  int code;
};

TEST(ErrorTest, SentinelsCompareByIdentityThroughWrapping) {
  const Error wrapped = Error::Wrap("读取员工 e1 的独立运行配置", kNotFound);
  const Error twice = Error::Wrap("load", wrapped);

  EXPECT_EQ(wrapped.Text(), "读取员工 e1 的独立运行配置: not found");
  EXPECT_EQ(twice.Text(), "load: 读取员工 e1 的独立运行配置: not found");
  EXPECT_TRUE(Is(twice, kNotFound));
  EXPECT_TRUE(Is(twice, wrapped));
  EXPECT_TRUE(Is(kNotFound, kNotFound));
  // The walk goes only from wrapper to cause, so the inner error never reaches the outer one.
  EXPECT_FALSE(Is(wrapped, twice)) << "a cause is not its wrapper";
  EXPECT_FALSE(Is(twice, kConflict));
  // Same text, different sentinel.
  EXPECT_FALSE(Is(kNotFound, kOtherNotFound));
  EXPECT_FALSE(Is(twice, kOtherNotFound));
  EXPECT_FALSE(Is(Error::New("not found"), kNotFound));
}

TEST(ErrorTest, CopiesKeepIdentity) {
  const Error copy = kNotFound;
  Error assigned = kConflict;
  // Assignment makes assigned share kNotFound's node in place of kConflict's, which is why
  // identity survives two copies.
  assigned = copy;
  EXPECT_TRUE(Is(assigned, kNotFound));
  EXPECT_TRUE(Is(Error::Wrap("x", assigned), kNotFound));
}

TEST(ErrorTest, WrapWithTextKeepsCauseButUsesGivenText) {
  const Error err = Error::WrapWithText("员工不存在 (not found)", kNotFound);
  EXPECT_EQ(err.Text(), "员工不存在 (not found)");
  EXPECT_TRUE(Is(err, kNotFound));
  ASSERT_TRUE(err.Cause().has_value());
  EXPECT_TRUE(Is(*err.Cause(), kNotFound));
  // A sentinel is made without a cause, so it ends the chain and Cause returns nothing.
  EXPECT_FALSE(kNotFound.Cause().has_value());
}

TEST(ErrorTest, AsFindsPayloadThroughWrapping) {
  const Error perm = Error::WithPayload("permission required", PermissionRequired{"shell"});
  // Neither wrapper has a payload, so As passes two empty nodes before it reaches perm.
  const Error wrapped = Error::Wrap("run tool", Error::Wrap("batch", perm));

  const PermissionRequired* p = As<PermissionRequired>(wrapped);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tool, "shell");
  // A payload of another type is skipped rather than converted, and the walk ends in nullptr.
  EXPECT_EQ(As<UserCode>(wrapped), nullptr);
  EXPECT_EQ(As<PermissionRequired>(kNotFound), nullptr);
  EXPECT_EQ(wrapped.Text(), "run tool: batch: permission required");
}

TEST(ErrorTest, PayloadWithCauseKeepsBoth) {
  const Error err = Error::WithPayload("bad input", UserCode{42}, kConflict);
  // The chain is outer (7), mid (no payload), err (42), kConflict. As stops at the first match, so
  // outer gives 7, and 42 is seen only when starting from err.
  const Error outer = Error::WithPayload("outer", UserCode{7}, Error::Wrap("mid", err));
  EXPECT_TRUE(Is(outer, kConflict));
  ASSERT_NE(As<UserCode>(outer), nullptr);
  EXPECT_EQ(As<UserCode>(outer)->code, 7) << "the nearest payload wins";
  EXPECT_EQ(As<UserCode>(err)->code, 42);
}

TEST(ErrorTest, KindIsTheOutermostGivenAlongTheChain) {
  const Error missing = Error::Sentinel("missing", ErrorKind::kNotFound);
  // This is the file's own sentinel, made without a kind; its name has no bearing on
  // ErrorKind::kNotFound.
  EXPECT_EQ(kNotFound.Kind(), ErrorKind::kUnknown) << "no kind given";
  EXPECT_EQ(Error::Wrap("read", missing).Kind(), ErrorKind::kNotFound);
  EXPECT_EQ(Error::Wrap("read", Error::WrapWithText("x", missing)).Kind(), ErrorKind::kNotFound);

  // The chain now holds two kinds, kInvalidArgument outside and kNotFound inside. Kind stops at
  // the outer one, while Is still walks down to missing.
  const Error refused = Error::WithKind(ErrorKind::kInvalidArgument, Error::Wrap("read", missing));
  EXPECT_EQ(refused.Text(), "read: missing");
  EXPECT_TRUE(Is(refused, missing));
  EXPECT_EQ(KindOf(Error::Wrap("handler", refused)), ErrorKind::kInvalidArgument);
  EXPECT_EQ(Error::New("busy", ErrorKind::kUnavailable).Kind(), ErrorKind::kUnavailable);
}

TEST(ErrorTest, APayloadMayCarryAKindOfItsOwn) {
  const Error missing = Error::Sentinel("missing", ErrorKind::kNotFound);
  const Error limited = Error::WithPayload("额度已用完", UserCode{429}, ErrorKind::kResourceExhausted);
  EXPECT_EQ(limited.Kind(), ErrorKind::kResourceExhausted);
  EXPECT_EQ(As<UserCode>(limited)->code, 429);
  EXPECT_FALSE(limited.Cause());

  // The cause comes before the kind in this overload; leaving the kind out keeps kUnknown, which
  // Kind skips on its way to the cause.
  const Error relabelled =
      Error::WithPayload("请先登录", UserCode{401}, missing, ErrorKind::kUnauthenticated);
  EXPECT_EQ(relabelled.Kind(), ErrorKind::kUnauthenticated) << "its own kind wins over the cause's";
  EXPECT_TRUE(Is(relabelled, missing));
  EXPECT_EQ(Error::WithPayload("读取失败", UserCode{1}, missing).Kind(), ErrorKind::kNotFound)
      << "without a kind of its own, the cause's";
}

// Functions in the shapes callers write, to check the propagation macros.
Result<int> ParsePositive(int v) {
  // Negative input fails with a wrapped sentinel and zero with plain text, so tests can tell which
  // failure came through and cover both forms of Fail.
  if (v < 0) return Fail(Error::Wrap("parse", kConflict));
  if (v == 0) return Fail("zero");
  return v;
}

// Counts the steps reached: calls rises once before the first check and once more only if that
// check passes.
Status CheckTwice(int v, int* calls) {
  ++*calls;
  VELMAR_TRY(ParsePositive(v));
  ++*calls;
  VELMAR_TRY(Ok());
  return Ok();
}

Result<std::string> Describe(int v) {
  VELMAR_ASSIGN_OR_RETURN(int n, ParsePositive(v));
  // Uses n from the line above, so the macro has to declare its variable in the enclosing scope.
  VELMAR_ASSIGN_OR_RETURN(const int doubled, ParsePositive(n * 2));
  std::string out;
  // Here the target is a variable that already exists, so the macro must also accept plain
  // assignment.
  VELMAR_ASSIGN_OR_RETURN(out, Result<std::string>(std::to_string(doubled)));
  return "n=" + out;
}

TEST(ResultTest, TryPropagatesErrorAndStops) {
  int calls = 0;
  const Status st = CheckTwice(-1, &calls);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(Is(st.error(), kConflict));
  EXPECT_EQ(st.error().Text(), "parse: conflict");
  // One, not two: the failed check returned before the second increment.
  EXPECT_EQ(calls, 1);

  calls = 0;
  EXPECT_TRUE(CheckTwice(3, &calls).has_value());
  EXPECT_EQ(calls, 2);
}

TEST(ResultTest, AssignOrReturnPropagatesAndAssigns) {
  const Result<std::string> ok = Describe(4);
  ASSERT_TRUE(ok.has_value());
  // 4 passes the first parse, is doubled to 8, passes the second and is appended to "n=".
  EXPECT_EQ(*ok, "n=8");

  const Result<std::string> neg = Describe(-4);
  ASSERT_FALSE(neg.has_value());
  EXPECT_TRUE(Is(neg.error(), kConflict));

  const Result<std::string> zero = Describe(0);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().Text(), "zero");
}

// A unique_ptr cannot be copied, so this compiles only if the macro moves the value out of the
// result.
TEST(ResultTest, MoveOnlyValuesPropagate) {
  auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return Fail(kNotFound);
    return std::make_unique<int>(5);
  };
  auto use = [&](bool ok) -> Result<int> {
    VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<int> p, make(ok));
    return *p + 1;
  };
  // make yields 5 and use adds 1.
  EXPECT_EQ(use(true).value(), 6);
  ASSERT_FALSE(use(false).has_value());
  EXPECT_TRUE(Is(use(false).error(), kNotFound));
}

}  // namespace
}  // namespace velmar::base
