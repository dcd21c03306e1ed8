#include "internal/base/context.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmar::base {

const Error kCanceled = Error::Sentinel("context canceled", ErrorKind::kCanceled);
const Error kDeadlineExceeded = Error::Sentinel("context deadline exceeded", ErrorKind::kDeadlineExceeded);

struct Context::Registration::State {
  std::mutex mu;
  std::condition_variable cv;
  std::function<void()> fn;
  bool done = false;  // fired or disarmed
  bool running = false;
  std::thread::id runner;
  std::weak_ptr<Context::CancelNode> owner;

  void Fire() {
    std::function<void()> f;
    {
      std::lock_guard lock(mu);
      if (done) return;
      running = true;
      runner = std::this_thread::get_id();
      f = std::move(fn);
    }
    f();
    std::lock_guard lock(mu);
    running = false;
    done = true;
    cv.notify_all();
  }
};

// A node that can end. mu guards err, callbacks and children.
struct Context::CancelNode : Context::Node {
  std::mutex mu;
  std::optional<Error> err;
  // Set once err is: Err on a live context, asked at every step of many loops, takes no lock.
  std::atomic<bool> ended{false};
  std::vector<std::shared_ptr<Registration::State>> callbacks;
  // The nodes derived from this one that end with it. A child is listed here rather than through
  // a registration of its own: deriving one (a context per request) then costs no callback and
  // no registration state. The pointer identifies the child when it removes itself; it is used
  // only through the weak reference, which fails once the child is being destroyed.
  struct Child {
    CancelNode* node;
    std::weak_ptr<CancelNode> ref;
  };
  std::vector<Child> children;
  // The deadline this node reports (its own or its parent's).
  std::optional<Time> deadline;
  // The clock's entry that ends this node at its own deadline, while it is armed (guarded by mu):
  // ending or dropping the node disarms it, so short-lived contexts with long time-outs leave
  // nothing behind.
  const Clock* deadline_clock = nullptr;
  uint64_t deadline_id = 0;
  CancelNode* parent_node = nullptr;  // the nearest ancestor that can end, while it lists this node

  explicit CancelNode(std::shared_ptr<Node> p) : Node(Kind::kCancel, std::move(p)) {}
  ~CancelNode();

  void Cancel(const Error& e);
  // Asks clock to end this node at deadline; the clock's id for DisarmDeadline.
  static uint64_t ArmDeadline(const Clock& clock, Time deadline, std::weak_ptr<CancelNode> node) {
    return clock.ArmDeadline(deadline, [node = std::move(node)] {
      if (auto n = node.lock()) n->Cancel(kDeadlineExceeded);
    });
  }
  static void DisarmDeadline(const Clock& clock, uint64_t id) { clock.DisarmDeadline(id); }

  void Remove(const Registration::State* s) {
    std::lock_guard lock(mu);
    std::erase_if(callbacks, [s](const auto& p) { return p.get() == s; });
  }
};

namespace {

// The nearest node that can end, or nullptr when the context can never end.
Context::CancelNode* endingNode(Context::Node* n) {
  while (n != nullptr && n->kind == Context::Node::Kind::kValue) n = n->parent.get();
  if (n == nullptr || n->kind == Context::Node::Kind::kDetached) return nullptr;
  return static_cast<Context::CancelNode*>(n);
}

bool IsSystemClock(const Clock& clock) { return &clock == &SystemClock(); }

// The clock's current time. For the system clock without looking up the local offset, which takes
// a process-wide lock: a deadline's offset is never shown, only its instant compared.
Time NowOn(const Clock& clock) {
  return IsSystemClock(clock) ? Time::FromSys(std::chrono::system_clock::now()) : clock.Now();
}

}  // namespace

Context::CancelNode::~CancelNode() {
  if (deadline_id != 0) DisarmDeadline(*deadline_clock, deadline_id);
  // The parent outlives this node (the chain holds it); it may be ending right now, in which case
  // it no longer lists this node or skips it, as its weak reference already fails.
  if (parent_node != nullptr) {
    std::lock_guard lock(parent_node->mu);
    std::erase_if(parent_node->children, [this](const Child& c) { return c.node == this; });
  }
}

void Context::CancelNode::Cancel(const Error& e) {
  std::vector<std::shared_ptr<Registration::State>> fire;
  std::vector<std::shared_ptr<CancelNode>> ending;
  uint64_t armed = 0;
  {
    std::lock_guard lock(mu);
    if (err) return;
    err = e;
    ended.store(true, std::memory_order_release);
    fire.swap(callbacks);
    ending.reserve(children.size());
    for (const Child& c : children) {
      if (auto child = c.ref.lock()) ending.push_back(std::move(child));
    }
    children.clear();
    armed = std::exchange(deadline_id, 0);
  }
  if (armed != 0) DisarmDeadline(*deadline_clock, armed);
  for (auto& s : fire) s->Fire();
  // Outside the lock: a child whose last reference is the one taken here is destroyed below and
  // takes this node's lock to unlist itself.
  for (auto& child : ending) child->Cancel(e);
}

namespace {

std::shared_ptr<Context::CancelNode> NewCancelNode(const std::shared_ptr<Context::Node>& parent_impl) {
  auto node = std::make_shared<Context::CancelNode>(parent_impl);
  Context::CancelNode* p = endingNode(parent_impl.get());
  if (p == nullptr) return node;
  std::optional<Error> ended;
  {
    std::lock_guard lock(p->mu);
    node->deadline = p->deadline;
    ended = p->err;
    if (!ended) {
      p->children.push_back({node.get(), node});
      node->parent_node = p;
    }
  }
  if (ended) node->Cancel(*ended);
  return node;
}

}  // namespace

Context Context::Background() { return Context(); }

std::optional<Error> Context::Err() const {
  CancelNode* n = endingNode(impl_.get());
  if (n == nullptr || !n->ended.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(n->mu);
  return n->err;
}

std::optional<Time> Context::Deadline() const {
  CancelNode* n = endingNode(impl_.get());
  if (n == nullptr) return std::nullopt;
  std::lock_guard lock(n->mu);
  return n->deadline;
}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Registration old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Context::Registration::~Registration() {
  if (!state_) return;
  {
    std::unique_lock lock(state_->mu);
    if (state_->running && state_->runner != std::this_thread::get_id()) {
      state_->cv.wait(lock, [this] { return !state_->running; });
    }
    state_->done = true;
    state_->fn = nullptr;
  }
  if (auto owner = state_->owner.lock()) owner->Remove(state_.get());
}

Context::Registration Context::OnDone(std::function<void()> fn) const {
  Registration reg;
  CancelNode* n = endingNode(impl_.get());
  if (n == nullptr) return reg;
  auto state = std::make_shared<Registration::State>();
  state->fn = std::move(fn);
  {
    std::lock_guard lock(n->mu);
    if (!n->err) {
      // The owner is the cancel node itself; find its shared_ptr through the chain.
      std::shared_ptr<Node> owner = impl_;
      while (owner.get() != n) owner = owner->parent;
      state->owner = std::static_pointer_cast<CancelNode>(owner);
      n->callbacks.push_back(state);
      reg.state_ = std::move(state);
      return reg;
    }
  }
  state->Fire();
  return reg;
}

bool Context::WaitFor(Duration d) const {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  Registration reg = OnDone([&] {
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait_for(lock, d, [&] { return ended; });
  return !ended;
}

void Context::Wait() const {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  if (endingNode(impl_.get()) == nullptr) {
    // A context that never ends: sleep for good, as the caller asked.
    std::unique_lock lock(mu);
    cv.wait(lock, [] { return false; });
  }
  Registration reg = OnDone([&] {
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return ended; });
}

const Context::ValueNode* Context::FindValue(const void* key) const {
  for (const Node* n = impl_.get(); n != nullptr; n = n->parent.get()) {
    if (n->kind != Node::Kind::kValue) continue;
    const auto* v = static_cast<const ValueNode*>(n);
    if (v->key == key) return v;
  }
  return nullptr;
}

void CancelFunc::operator()() const {
  if (auto n = node_.lock()) n->Cancel(kCanceled);
}

CancelFunc::operator bool() const {
  // Empty when it shares ownership with nothing: an expired reference still has its owner.
  const std::weak_ptr<Context::CancelNode> empty;
  return node_.owner_before(empty) || empty.owner_before(node_);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto node = NewCancelNode(parent.impl_);
  CancelFunc cancel(node);
  Context ctx;
  ctx.impl_ = std::move(node);
  return {std::move(ctx), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Time deadline, const Clock& clock) {
  auto [ctx, cancel] = WithCancel(parent);
  auto& node = static_cast<Context::CancelNode&>(*ctx.impl_);
  {
    std::lock_guard lock(node.mu);
    if (node.deadline && !deadline.Before(*node.deadline)) return {ctx, cancel};
    node.deadline = deadline;
  }
  if (!NowOn(clock).Before(deadline)) {
    node.Cancel(kDeadlineExceeded);
    return {ctx, cancel};
  }
  // Armed without the node's lock: a clock whose time has come fires on this thread.
  const uint64_t id = Context::CancelNode::ArmDeadline(
      clock, deadline, std::static_pointer_cast<Context::CancelNode>(ctx.impl_));
  bool ended;
  {
    std::lock_guard lock(node.mu);
    ended = node.err.has_value();
    if (!ended) {
      node.deadline_clock = &clock;
      node.deadline_id = id;
    }
  }
  if (ended) Context::CancelNode::DisarmDeadline(clock, id);
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout, const Clock& clock) {
  return WithDeadline(parent, NowOn(clock).Add(timeout), clock);
}

Context WithoutCancel(const Context& parent) {
  Context ctx;
  ctx.impl_ = std::make_shared<Context::Node>(Context::Node::Kind::kDetached, parent.impl_);
  return ctx;
}

}  // namespace velmar::base
