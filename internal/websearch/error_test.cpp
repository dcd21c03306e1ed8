/*
 * Pins down what callers may rely on in a search error: its text, its kind, and the message shown
 * to the user. The errors are built with NewError directly, so no request is involved.
 */
#include "internal/websearch/error.h"

#include <gtest/gtest.h>

namespace velmar::websearch {
namespace {

TEST(WebSearchError, TextIsTheCausesOrTheCode) {
  const base::Error cause = base::Error::New("搜索服务返回 HTTP 429");
  const base::Error err = NewError(kErrorRateLimited, 429, cause);
  EXPECT_EQ(err.Text(), "搜索服务返回 HTTP 429");
  // The cause must stay in the chain as itself; copying just its text would fail here.
  EXPECT_TRUE(err.Is(cause));
  ASSERT_NE(AsError(err), nullptr);
  EXPECT_EQ(AsError(err)->Status, 429);

  EXPECT_EQ(NewError(kErrorInvalidReply, 200, std::nullopt).Text(), "invalid_reply");

  // Found through wrapping, as callers receive it.
  const base::Error wrapped = base::Error::Wrap("搜索", err);
  ASSERT_NE(AsError(wrapped), nullptr);
  EXPECT_EQ(AsError(wrapped)->Code, kErrorRateLimited);
  EXPECT_EQ(AsError(base::Error::New("other")), nullptr);
}

TEST(WebSearchError, KindIsTheCausesOrTheCodes) {
  using enum base::ErrorKind;
  // A cause made without a kind leaves the choice to the code, as in the 401 row. The "timeout"
  // row has a cause with its own kind, which wins over the code's kUnavailable. An unfamiliar code
  // without a cause stays kUnknown.
  const struct {
    base::Error err;
    base::ErrorKind kind;
  } cases[] = {
      {NewError(kErrorNotConfigured, 0, base::Error::New("缺少搜索服务 API Key")), kFailedPrecondition},
      {NewError(kErrorUnauthorized, 401, base::Error::New("搜索服务返回 HTTP 401")), kUnauthenticated},
      {NewError(kErrorRateLimited, 429, std::nullopt), kResourceExhausted},
      {NewError(kErrorUnavailable, 0, base::Error::New("timeout", kDeadlineExceeded)), kDeadlineExceeded},
      {NewError(kErrorUnavailable, 502, base::Error::New("搜索服务返回 HTTP 502")), kUnavailable},
      {NewError(kErrorInvalidReply, 200, base::Error::New("parse error")), kUnavailable},
      {NewError("something_new", 0, std::nullopt), kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Kind(), c.kind) << c.err.Text();
}

TEST(UserMessage, OneMessagePerCode) {
  struct Case {
    base::Error err;
    const char* want;
  };
  // The first row has no Error in its chain and gets the generic message. "something_new" does
  // have one, so it shares the message of "unavailable" instead. The wrapped row shows that the
  // code is found beneath another error.
  const Case cases[] = {
      {base::Error::New("搜索关键词不能为空"), "联网搜索暂时不可用，请稍后重试。"},
      {NewError(kErrorRateLimited, 429, std::nullopt), "搜索服务额度已用完或请求过于频繁，请稍后重试。"},
      {NewError(kErrorUnauthorized, 403, std::nullopt), "搜索服务 API Key 无效，请检查联网搜索设置。"},
      {NewError(kErrorInvalidReply, 200, std::nullopt), "搜索服务返回了无法识别的数据，请稍后重试。"},
      {NewError(kErrorNotConfigured, 0, std::nullopt), "请先在“设置 → 公司网络 → 联网搜索”中配置搜索服务。"},
      {NewError(kErrorUnavailable, 500, std::nullopt), "搜索服务暂时无响应，请稍后重试。"},
      {NewError("something_new", 0, std::nullopt), "搜索服务暂时无响应，请稍后重试。"},
      {base::Error::Wrap("outer", NewError(kErrorUnauthorized, 401, std::nullopt)),
       "搜索服务 API Key 无效，请检查联网搜索设置。"},
  };
  for (const Case& c : cases) EXPECT_EQ(UserMessage(c.err), c.want) << c.err.Text();
}

}  // namespace
}  // namespace velmar::websearch
