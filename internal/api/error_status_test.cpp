/*
 * Checks the status table kind by kind, then how a kind passes through wrapping or is overridden,
 * then which statuses the predefined store and context errors lead to. The last test sends errors
 * through writeError into a recorder and reads back status, header and body, so no server is
 * needed.
 */
#include "internal/api/error_status.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/api/json_response.h"
#include "internal/base/context.h"
#include "internal/store/errors.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

using enum base::ErrorKind;

TEST(ErrorStatusTest, EachKindHasItsStatusAndWrappingKeepsIt) {
  struct Case {
    base::ErrorKind kind;
    int status;
  };
  const Case cases[] = {
      {kUnknown, 500},          {kInvalidArgument, 400},   {kNotFound, 404},
      {kAlreadyExists, 409},    {kConflict, 409},          {kFailedPrecondition, 409},
      {kPermissionDenied, 403}, {kUnauthenticated, 401},   {kResourceExhausted, 429},
      {kPayloadTooLarge, 413},  {kUnsupportedMediaType, 415}, {kCanceled, 499},
      {kDeadlineExceeded, 504}, {kUnavailable, 503},       {kInternal, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(HTTPStatus(c.kind), c.status);
    // The same kind in four forms: bare, wrapped twice, given another text, and carrying a
    // payload. Kind must come through each of them unchanged.
    const base::Error sentinel = base::Error::Sentinel("failure", c.kind);
    const base::Error wrapped = base::Error::Wrap("outer", base::Error::Wrap("inner", sentinel));
    const base::Error retexted = base::Error::WrapWithText("another text", sentinel);
    const base::Error with_payload = base::Error::WithPayload("payload", 7, sentinel);
    for (const base::Error& err : {sentinel, wrapped, retexted, with_payload}) {
      EXPECT_EQ(err.Kind(), c.kind) << err.Text();
      EXPECT_EQ(errorStatus(err), c.status) << err.Text();
    }
  }
}

TEST(ErrorStatusTest, AGivenKindOverridesTheKindsItWraps) {
  // ErrNotFound alone would give 404. The kind set outside it wins with 400, while base::Is still
  // finds the sentinel in the chain and the text stays that of the wrapped error.
  const base::Error err = base::Error::WithKind(kInvalidArgument, base::Error::Wrap("decode", store::ErrNotFound));
  EXPECT_EQ(err.Text(), "decode: not found");
  EXPECT_TRUE(base::Is(err, store::ErrNotFound));
  EXPECT_EQ(errorStatus(err), 400);
  // A further wrap takes the nearest kind below it, not the innermost one, so the answer stays
  // 400.
  EXPECT_EQ(errorStatus(base::Error::Wrap("again", err)), 400);
}

TEST(ErrorStatusTest, StoreAndContextErrorsAnswerWithTheirStatus) {
  struct Case {
    const base::Error& err;
    int status;
  };
  // The base:: prefix matters here: base::kCanceled is an error object, while the bare kCanceled
  // is the enumerator of the same name brought in by using enum. The last entry has no kind and so
  // falls to 500.
  const Case cases[] = {
      {store::ErrNotFound, 404},
      {store::ErrAlreadyExists, 409},
      {store::ErrConflict, 409},
      {store::ErrTurnNotCancelled, 409},
      {store::ErrTurnNotHuman, 409},
      {store::ErrTurnNotLatest, 409},
      {store::ErrNoRows, 404},
      {store::ErrSocialAttachmentNotFound, 404},
      {store::ErrTooManySocialAttachments, 400},
      {store::ErrDuplicateSocialAttachment, 400},
      {store::ErrSocialAttachmentUnavailable, 400},
      {store::ErrSocialAttachmentNotUsable, 400},
      {store::ErrSocialAttachmentsTooLarge, 400},
      {base::kCanceled, 499},
      {base::kDeadlineExceeded, 504},
      {base::Error::New("disk I/O error"), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err.Text());
    EXPECT_EQ(errorStatus(base::Error::Wrap("读取会话 c1", c.err)), c.status);
  }
}

TEST(WriteErrorTest, TakesTheStatusFromTheKind) {
  testsupport::ResponseRecorder w;
  writeError(w, base::Error::Wrap("读取会话 c1", store::ErrNotFound));
  EXPECT_EQ(w.Code(), 404);
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "application/json");
  EXPECT_EQ(w.Body(), "{\"error\":\"读取会话 c1: not found\"}\n");

  testsupport::ResponseRecorder fixed;
  writeError(fixed, 400, store::ErrNotFound);
  EXPECT_EQ(fixed.Code(), 400) << "a status given by the caller wins";
}

}  // namespace
}  // namespace velmar::api
