// Context: cancellation, deadline and request-scoped values carried through every long operation.
//
// A Context is a cheap shared handle. Derived contexts end when their parent ends; cancelling a
// derived context never touches its parent. `Err()` is empty while the context is live, then the
// sentinel kCanceled ("context canceled", kind kCanceled) or kDeadlineExceeded ("context deadline
// exceeded", kind kDeadlineExceeded).
// `WithoutCancel` keeps the parent's values but never ends: final writes after a cancellation use it.
//
// Blocking waits must wake when their context ends: use `OnDone` to register a wake-up (it runs at
// once if the context has already ended), a Clock's WaitUntil/WaitFor (clock.h) to wait for a time,
// or `Wait` to wait for the end alone.
//
// Deadlines are times of a base::Clock (SystemClock() unless one is given), and the context ends
// when that clock reaches its deadline: on the system clock a process-wide timer thread ends it
// (measured on the monotonic clock, so a change of the wall clock does not move it); on a test's
// ManualClock the move that reaches the deadline ends it, before the move returns. The clock must
// outlive the contexts made with it.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "internal/base/clock.h"
#include "internal/base/error.h"
#include "internal/base/time.h"

namespace velmar::base {

extern const Error kCanceled;
extern const Error kDeadlineExceeded;

class CancelFunc;

class Context {
 public:
  // The root context: never ends, holds no values. Context{} is the same.
  static Context Background();

  // The error the context ended with, or nullopt while it is live.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  // The time by which the context ends, on the clock it was made with.
  std::optional<Time> Deadline() const;

  // A registration that keeps a callback armed; destroying it disarms the callback (and waits
  // for it to finish if it is running on another thread).
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();

   private:
    friend class Context;
    struct State;
    std::shared_ptr<State> state_;
  };
  // Runs fn once when the context ends (on the cancelling thread), or at once on this thread if it
  // has ended already. A context that can never end returns an empty registration.
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

  // Sleeps until d has passed on the machine's clock (true) or the context ends (false). Code a test
  // must be able to move waits on an injected Clock instead.
  bool WaitFor(Duration d) const;
  // Sleeps until the context ends.
  void Wait() const;

  // The value stored under key by this context or an ancestor, or nullptr; also nullptr when the
  // nearest value under key was stored as another type.
  template <class T>
  const T* Value(const void* key) const {
    const ValueNode* v = FindValue(key);
    return v != nullptr && v->type == &kTypeTag<T> ? &static_cast<const ValueOf<T>*>(v)->value : nullptr;
  }

  // One link of a context's chain, shared by every context derived from it: a value, a node that
  // can end (context.cpp), or a detached node, behind which the ends of the ancestors stop.
  struct Node {
    enum class Kind : unsigned char { kCancel, kValue, kDetached };
    Node(Kind k, std::shared_ptr<Node> p) : kind(k), parent(std::move(p)) {}
    const Kind kind;
    const std::shared_ptr<Node> parent;
  };
  struct CancelNode;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Time deadline, const Clock& clock);
  template <class T>
  friend Context WithValue(const Context& parent, const void* key, T&& value);
  friend Context WithoutCancel(const Context& parent);

  // The value sits in its node: a value costs one allocation, and finding it no type erasure.
  template <class T>
  static constexpr char kTypeTag = 0;
  struct ValueNode : Node {
    ValueNode(std::shared_ptr<Node> p, const void* k, const void* t)
        : Node(Kind::kValue, std::move(p)), key(k), type(t) {}
    const void* const key;
    const void* const type;  // &kTypeTag of the stored type
  };
  template <class T>
  struct ValueOf final : ValueNode {
    template <class V>
    ValueOf(std::shared_ptr<Node> p, const void* k, V&& v)
        : ValueNode(std::move(p), k, &kTypeTag<T>), value(std::forward<V>(v)) {}
    const T value;
  };

  const ValueNode* FindValue(const void* key) const;

  std::shared_ptr<Node> impl_;
};

// Ends the context WithCancel, WithDeadline or WithTimeout made along with it, with kCanceled.
// Calling it again, once the context has ended or once nothing holds the context any more does
// nothing; so does calling an empty one (made by default or from nullptr). A small value that holds
// a weak reference to the context's state: making, copying and keeping one allocates nothing,
// which a context per request relies on.
class CancelFunc {
 public:
  CancelFunc() = default;
  CancelFunc(std::nullptr_t) {}  // NOLINT: empty, as with a function
  void operator()() const;
  // False for an empty one; a cancel whose context is gone still counts.
  explicit operator bool() const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  explicit CancelFunc(std::weak_ptr<Context::CancelNode> node) : node_(std::move(node)) {}
  std::weak_ptr<Context::CancelNode> node_;
};

// A child that ends when cancel is called or the parent ends. cancel may be called any number of
// times, from any thread.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A child that also ends when clock reaches deadline (or the parent's deadline, if that is sooner).
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Time deadline,
                                            const Clock& clock = SystemClock());
// WithDeadline at clock.Now() + timeout.
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout,
                                           const Clock& clock = SystemClock());
// A child that carries value under key, read back as Value<T> of its decayed type T (a text given
// as a literal is a const char*). The value is moved or copied once, into the child.
template <class T>
Context WithValue(const Context& parent, const void* key, T&& value) {
  Context ctx;
  ctx.impl_ = std::make_shared<Context::ValueOf<std::decay_t<T>>>(parent.impl_, key, std::forward<T>(value));
  return ctx;
}
Context WithoutCancel(const Context& parent);

}  // namespace velmar::base
