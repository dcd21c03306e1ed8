// Error values shared by every package.
//
// An Error is a cheap, immutable value: copies share one node. It holds its text, an optional
// cause (the error it wraps) and an optional typed payload. Sentinels are errors made once with
// `Sentinel` and compared by identity with `Is`, which walks the cause chain; wrapping keeps the
// identity of everything wrapped. `As<T>` finds the first payload of type T in the chain.
//
// An error may carry a kind (ErrorKind): what sort of failure it is, whatever its text, so that
// outside codes (HTTP statuses, retry decisions) are chosen from one table rather than by each
// caller. A sentinel is given its kind where it is made; `Kind()` is the kind of the outermost
// error in the chain that has one, so wrapping keeps the kind of what it wraps.
//
// Thread-safety: Error values are immutable and may be shared and copied across threads freely.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmar::base {

// What sort of failure an error is. kUnknown: none was given (an internal failure as far as an
// outside code is concerned).
enum class ErrorKind {
  kUnknown,
  kInternal,              // a fault of this program or its set-up (a missing dependency), not the caller's
  kInvalidArgument,       // the request itself is wrong; repeating it fails again
  kNotFound,              // what it names does not exist
  kAlreadyExists,         // what it would create exists
  kConflict,              // a concurrent change came first (a stale revision); re-read and retry
  kFailedPrecondition,    // the current state does not allow it (not the latest, not cancelled)
  kPermissionDenied,      // the caller may not do it
  kUnauthenticated,       // no valid sign-in or key
  kResourceExhausted,     // a quota or rate limit; retry later
  kPayloadTooLarge,       // a body, upload or value over its limit
  kUnsupportedMediaType,  // a body of a type the receiver does not take
  kCanceled,              // the caller gave up
  kDeadlineExceeded,      // the time allowed ran out
  kUnavailable,           // a service or dependency cannot serve now; retry later
};

class Error {
 public:
  // A plain error with the given text, and optionally a kind.
  static Error New(std::string text, ErrorKind kind = ErrorKind::kUnknown) {
    return Error(std::make_shared<const Node>(Node{std::move(text), {}, {}, kind}));
  }
  // A sentinel: a package-level error value compared by identity ("not found").
  static Error Sentinel(std::string text, ErrorKind kind = ErrorKind::kUnknown) {
    return New(std::move(text), kind);
  }
  // An error carrying a typed payload (a permission request, a user-facing code), optionally
  // with a kind or wrapping a cause.
  template <class T>
  static Error WithPayload(std::string text, T payload, ErrorKind kind = ErrorKind::kUnknown) {
    return Error(std::make_shared<const Node>(Node{std::move(text), {}, std::any(std::move(payload)), kind}));
  }
  template <class T>
  static Error WithPayload(std::string text, T payload, const Error& cause,
                           ErrorKind kind = ErrorKind::kUnknown) {
    return Error(
        std::make_shared<const Node>(Node{std::move(text), cause.node_, std::any(std::move(payload)), kind}));
  }
  // cause with its text unchanged and the given kind, which takes precedence over the kinds it
  // wraps; Is still finds cause and everything it wraps.
  static Error WithKind(ErrorKind kind, const Error& cause);

  // "context: " + cause text, keeping the cause's identity.
  static Error Wrap(std::string_view context, const Error& cause);
  // An error with the given full text that wraps cause (for texts of another form than
  // "context: cause").
  static Error WrapWithText(std::string text, const Error& cause);

  const std::string& Text() const { return node_->text; }
  // The wrapped error, if any.
  std::optional<Error> Cause() const;

  // True when this error or any error it wraps is `target` (the same value, not equal text).
  bool Is(const Error& target) const;

  // The kind of the outermost error in the chain that has one; kUnknown when none has.
  ErrorKind Kind() const;

  // The first payload of type T in the chain, or nullptr.
  template <class T>
  const T* As() const {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
      if (const T* p = std::any_cast<T>(&n->payload)) return p;
    }
    return nullptr;
  }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    std::any payload;
    ErrorKind kind = ErrorKind::kUnknown;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

inline bool Is(const Error& err, const Error& target) { return err.Is(target); }
inline ErrorKind KindOf(const Error& err) { return err.Kind(); }

template <class T>
const T* As(const Error& err) {
  return err.As<T>();
}

}  // namespace velmar::base
