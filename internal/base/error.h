// Error values shared by every package.
//
// An Error is a cheap, immutable value: copies share one node. It holds its text, an optional
// cause (the error it wraps) and an optional typed payload. Sentinels are errors made once with
// `Sentinel` and compared by identity with `Is`, which walks the cause chain; wrapping keeps the
// identity of everything wrapped. `As<T>` finds the first payload of type T in the chain.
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

class Error {
 public:
  // A plain error with the given text.
  static Error New(std::string text) { return Error(std::make_shared<const Node>(Node{std::move(text), {}, {}})); }
  // A sentinel: a package-level error value compared by identity ("not found").
  static Error Sentinel(std::string text) { return New(std::move(text)); }
  // An error carrying a typed payload (a permission request, a user-facing code), optionally
  // wrapping a cause.
  template <class T>
  static Error WithPayload(std::string text, T payload) {
    return Error(std::make_shared<const Node>(Node{std::move(text), {}, std::any(std::move(payload))}));
  }
  template <class T>
  static Error WithPayload(std::string text, T payload, const Error& cause) {
    return Error(std::make_shared<const Node>(Node{std::move(text), cause.node_, std::any(std::move(payload))}));
  }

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
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

inline bool Is(const Error& err, const Error& target) { return err.Is(target); }

template <class T>
const T* As(const Error& err) {
  return err.As<T>();
}

}  // namespace velmar::base
