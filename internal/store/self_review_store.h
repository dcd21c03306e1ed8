// The store view of the self-review log (self_review.cpp).
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::store {

// ---- Side interface of the self-review log ----
//
// A conversation's self-reviews are kept in "self-review-" + conversation ID + ".md" in the folder
// of the settings file (the working folder when the store has none).
class SelfReviewStore {
 public:
  virtual ~SelfReviewStore() = default;

  // Appends one section ("## Self Review " + the local time at second precision + two line feeds +
  // the trimmed text + two line feeds) and returns the file's path; a file that is missing or empty
  // first gets the heading "# Self Review" and an empty line. Appends to one file are serialised
  // (also across processes), so two first reviews give one heading and both sections. A blank text
  // writes nothing and returns an empty path. Errors: the conversation's (ErrNotFound included), a
  // conversation ID that cannot name a file in that folder (one holding "/", "\" or NUL), and the
  // operating system's, naming the path.
  virtual base::Result<std::string> AppendSelfReview(const base::Context& ctx,
                                                     std::string_view conversation_id,
                                                     std::string_view text) = 0;

 protected:
  SelfReviewStore() = default;
  SelfReviewStore(const SelfReviewStore&) = default;
  SelfReviewStore& operator=(const SelfReviewStore&) = default;
};

}  // namespace velmar::store
