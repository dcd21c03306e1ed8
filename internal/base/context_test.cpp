/*
 * Exercises contexts from creation to end: cancellation, deadlines, values, callbacks and what
 * they leave on the heap. Most tests build a small chain, end one link and check the error seen
 * from the others. Deadlines run on the system clock with short time-outs, or on a ManualClock
 * where the exact instant matters. The replaced operator new and delete count blocks for the whole
 * program, so the allocation tests compare two readings rather than absolute values.
 */
#include "internal/base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Counts the heap blocks made and alive in this program, so a test can show what a context costs
// and that a long-lived context does not keep anything for children and registrations that are gone.
namespace {
// This count only grows, while the live count below also falls on delete: one measures what an
// operation costs, the other what is kept. Both are atomic because other threads allocate too.
std::atomic<long> g_allocations{0};
std::atomic<long> g_live_allocations{0};
}  // namespace

// GCC at -O3 inlines these into a test's deallocations and then takes the free below for one of a
// block from operator new: the pair is this replacement's own, malloc and free, and matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // malloc may return null for zero bytes, but operator new must return a non-null pointer, so a
  // request for 0 asks for 1.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_live_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
// The array and sized forms forward to the two plain ones, so a block is counted once whichever
// form is used.
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live_allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
#pragma GCC diagnostic pop

namespace velmar::base {
namespace {

using namespace std::chrono_literals;

// Keys are compared by address, so the equal contents of these two do not matter.
const int kKeyA = 0;
const int kKeyB = 0;

TEST(ContextTest, ErrorTexts) {
  EXPECT_EQ(kCanceled.Text(), "context canceled");
  EXPECT_EQ(kDeadlineExceeded.Text(), "context deadline exceeded");
  EXPECT_FALSE(Is(kCanceled, kDeadlineExceeded));
}

TEST(ContextTest, BackgroundNeverEnds) {
  const Context bg = Context::Background();
  EXPECT_FALSE(bg.Err().has_value());
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Deadline().has_value());
  bool ran = false;
  {
    // The registration is empty, as no node in this chain can end, so the callback is dropped
    // without being stored.
    auto reg = bg.OnDone([&] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(bg.WaitFor(1ms));
  EXPECT_FALSE(Context{}.Done());
}

TEST(ContextTest, CancelEndsOnceAndIsHarmlessTwice) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int runs = 0;
  auto reg = ctx.OnDone([&] { ++runs; });
  EXPECT_FALSE(ctx.Done());
  cancel();
  cancel();
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_TRUE(Is(*ctx.Err(), kCanceled));
  EXPECT_EQ(runs, 1);
  // Returns at once: the context has ended, so OnDone runs the wake-up before the wait begins.
  EXPECT_FALSE(ctx.WaitFor(1h));
}

TEST(ContextTest, CancelOutlivingContextIsHarmless) {
  CancelFunc cancel;
  {
    auto [ctx, c] = WithCancel(Context::Background());
    // The copy holds only a weak reference, so the node is destroyed at the end of this block.
    cancel = c;
  }
  // The test for set compares ownership, not life: an expired reference still differs from one
  // that never had an owner.
  EXPECT_TRUE(cancel) << "a cancel whose context is gone is still set";
  cancel();
}

TEST(ContextTest, EmptyCancelDoesNothing) {
  for (const CancelFunc& cancel : {CancelFunc(), CancelFunc(nullptr)}) {
    EXPECT_FALSE(cancel);
    cancel();
  }
  auto [ctx, cancel] = WithCancel(Context::Background());
  CancelFunc copy = cancel;
  EXPECT_TRUE(copy);
  // Emptying one copy leaves the node and the other handles alone, so ctx stays live.
  copy = nullptr;
  EXPECT_FALSE(copy);
  copy();
  EXPECT_FALSE(ctx.Done());
}

// A context per request: the node is its one block, and its cancel is copied and kept without one.
TEST(ContextTest, CancelAllocatesNothing) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  { auto [first, cancel_first] = WithCancel(parent); }  // gives the parent's list of children its room
  // Read after the first child has come and gone: removing it from the parent's list leaves the
  // vector's capacity, so listing the next child needs no new block.
  const long before = g_allocations.load();
  {
    auto [child, cancel_child] = WithCancel(parent);
    const CancelFunc kept = cancel_child;
    CancelFunc moved = std::move(cancel_child);
    moved();
    EXPECT_TRUE(child.Done());
    kept();
  }
  // The one block is the child's node, which make_shared places together with its reference
  // counts. Copying, moving and calling the cancel add none.
  EXPECT_EQ(g_allocations.load() - before, 1);
}

TEST(ContextTest, ChildEndsWithParentsError) {
  struct Case {
    const char* name;
    bool deadline;
  };
  for (const Case& c : {Case{"cancel", false}, Case{"deadline", true}}) {
    SCOPED_TRACE(c.name);
    auto [parent, cancel_parent] =
        c.deadline ? WithTimeout(Context::Background(), 1ms) : WithCancel(Context::Background());
    // A value node between parent and child must not break the chain.
    auto [child, cancel_child] = WithCancel(WithValue(parent, &kKeyA, 1));
    auto [grandchild, cancel_grandchild] = WithCancel(child);
    if (!c.deadline) cancel_parent();
    // Waiting on the last link is enough for the checks below: Cancel records a node's own error
    // before it passes the error to its children, so parent and child have ended by the time
    // grandchild wakes.
    grandchild.Wait();
    const Error want = c.deadline ? kDeadlineExceeded : kCanceled;
    ASSERT_TRUE(parent.Done());
    EXPECT_TRUE(Is(*child.Err(), want));
    EXPECT_TRUE(Is(*grandchild.Err(), want));
    // A value node has no end of its own; Err walks up to the nearest node that can end and
    // reports that one's error.
    EXPECT_TRUE(Is(*WithValue(grandchild, &kKeyB, 2).Err(), want));
  }
}

TEST(ContextTest, CancellingChildLeavesParentLive) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [sibling, cancel_sibling] = WithCancel(parent);
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(sibling.Done());
  // The parent still lists the cancelled child and calls Cancel on it too, which returns at once
  // because its error is already set.
  cancel_parent();
  EXPECT_TRUE(sibling.Done());
  EXPECT_TRUE(Is(*child.Err(), kCanceled));
}

TEST(ContextTest, ChildOfEndedParentIsBornEnded) {
  // A negative time-out puts the deadline in the past, so the context ends inside WithDeadline and
  // no timer is armed.
  auto [parent, cancel] = WithTimeout(Context::Background(), -1s);
  EXPECT_TRUE(Is(*parent.Err(), kDeadlineExceeded));
  // The new node finds the parent's error under the parent's lock, so it is not listed there but
  // ended directly with the same error.
  auto [child, cancel_child] = WithCancel(parent);
  ASSERT_TRUE(child.Done());
  EXPECT_TRUE(Is(*child.Err(), kDeadlineExceeded));
}

TEST(ContextTest, TimeoutEndsWithDeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 2ms);
  ASSERT_TRUE(ctx.Deadline().has_value());
  ctx.Wait();
  EXPECT_TRUE(Is(*ctx.Err(), kDeadlineExceeded));
  cancel();  // after the deadline, cancel keeps the first error
  EXPECT_TRUE(Is(*ctx.Err(), kDeadlineExceeded));
}

TEST(ContextTest, ADeadlineOnAnInjectedClockEndsWhenTheClockReachesIt) {
  const Time start = Time::FromUnix(1'700'000'000, 0, 8 * 3600);
  // This clock moves only when the test advances it, so the checks on both sides of the deadline
  // do not depend on real time.
  ManualClock clock(start);
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5min, clock);
  ASSERT_TRUE(ctx.Deadline().has_value());
  EXPECT_EQ(*ctx.Deadline(), start.Add(5min));
  auto [child, cancel_child] = WithCancel(WithValue(ctx, &kKeyA, 1));
  // One hour is later than the inherited five minutes, so this node arms nothing on the clock and
  // ends only through ctx.
  auto [later, cancel_later] = WithTimeout(ctx, 1h, clock);
  EXPECT_EQ(*later.Deadline(), start.Add(5min)) << "a child never outlives its parent's deadline";
  int fired = 0;
  auto reg = ctx.OnDone([&] { ++fired; });

  // One nanosecond short of the deadline: the context must still be live.
  clock.Advance(5min - 1ns);
  EXPECT_FALSE(ctx.Err().has_value());
  EXPECT_FALSE(later.Done());
  EXPECT_EQ(fired, 0);

  // Advance returns after the deadline's callback has run, and Cancel reaches the children in the
  // same call, so no wait is needed before the checks.
  clock.Advance(1ns);
  EXPECT_EQ(fired, 1) << "the move that reaches the deadline ends the context";
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_TRUE(Is(*ctx.Err(), kDeadlineExceeded));
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(Is(*child.Err(), kDeadlineExceeded));
  EXPECT_TRUE(Is(*later.Err(), kDeadlineExceeded));
  EXPECT_FALSE(ctx.WaitFor(1h));

  // A registration after the lapse runs at once.
  auto [other, cancel_other] = WithTimeout(Context::Background(), 1s, clock);
  // The clock stood at start plus 5 minutes when other got its 1 second, so a move of 2 seconds
  // passes its deadline.
  clock.Advance(2s);
  bool at_once = false;
  auto reg_other = other.OnDone([&] { at_once = true; });
  EXPECT_TRUE(at_once);
  // The clock is now 5 minutes and 2 seconds past start.
  auto [past, cancel_past] = WithDeadline(Context::Background(), start, clock);
  EXPECT_TRUE(Is(*past.Err(), kDeadlineExceeded)) << "a deadline already passed ends the context at once";
}

TEST(ContextTest, CancelBeforeDeadlineWins) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
  // The first error stays. Cancel also disarms the clock's entry, so the hour-long timer does not
  // linger.
  cancel();
  EXPECT_TRUE(Is(*ctx.Err(), kCanceled));
}

TEST(ContextTest, ChildDeadlineNeverExceedsParents) {
  auto [parent, cancel] = WithTimeout(Context::Background(), 1h);
  const auto parent_deadline = *parent.Deadline();

  // A child starts with its parent's deadline and replaces it only by a sooner one: 10 hours loses
  // to the parent's 1 hour, while the 1 minute below wins.
  auto [later, cancel_later] = WithTimeout(parent, 10h);
  EXPECT_EQ(*later.Deadline(), parent_deadline);
  auto [plain, cancel_plain] = WithCancel(WithValue(parent, &kKeyA, 1));
  EXPECT_EQ(*plain.Deadline(), parent_deadline);
  auto [sooner, cancel_sooner] = WithTimeout(parent, 1min);
  EXPECT_LT(*sooner.Deadline(), parent_deadline);
  EXPECT_EQ(*WithValue(sooner, &kKeyB, 2).Deadline(), *sooner.Deadline());

  // The parent's deadline still ends the child that asked for a later one.
  auto [short_parent, cancel_short] = WithTimeout(Context::Background(), 1ms);
  auto [long_child, cancel_long] = WithTimeout(short_parent, 1h);
  // long_child has no timer of its own, so only the end of short_parent can wake this wait.
  long_child.Wait();
  EXPECT_TRUE(Is(*long_child.Err(), kDeadlineExceeded));
}

TEST(ContextTest, ValuesWalkAncestors) {
  auto [base_ctx, cancel] = WithCancel(WithValue(Context::Background(), &kKeyA, std::string("a")));
  // The lookup goes from the newest link upwards, so this second value under kKeyA hides the first
  // for ctx, while base_ctx still finds its own.
  const Context ctx = WithValue(WithValue(base_ctx, &kKeyB, 7), &kKeyA, std::string("shadow"));

  ASSERT_NE(ctx.Value<std::string>(&kKeyA), nullptr);
  EXPECT_EQ(*ctx.Value<std::string>(&kKeyA), "shadow");
  EXPECT_EQ(*base_ctx.Value<std::string>(&kKeyA), "a");
  ASSERT_NE(ctx.Value<int>(&kKeyB), nullptr);
  EXPECT_EQ(*ctx.Value<int>(&kKeyB), 7);
  // The search stops at the nearest node with the key and then compares types. It does not go on
  // to look for an ancestor with a matching type.
  EXPECT_EQ(ctx.Value<std::string>(&kKeyB), nullptr) << "wrong type";
  EXPECT_EQ(base_ctx.Value<int>(&kKeyB), nullptr) << "a parent does not see its child's values";
  EXPECT_EQ(Context::Background().Value<int>(&kKeyB), nullptr);
  // Distinct keys with equal contents are distinct.
  EXPECT_NE(static_cast<const void*>(&kKeyA), static_cast<const void*>(&kKeyB));
}

TEST(ContextTest, WithoutCancelKeepsValuesButNeverEnds) {
  auto [parent, cancel] = WithTimeout(WithValue(Context::Background(), &kKeyA, 5), 1h);
  // A detached node stops the search for a node that can end, but the search for values passes
  // through it to the parent.
  const Context detached = WithoutCancel(parent);
  bool ran = false;
  // Nothing above the detached node counts as an end, so this registration is empty and cancelling
  // the parent cannot reach it.
  auto reg = detached.OnDone([&] { ran = true; });
  cancel();

  ASSERT_TRUE(parent.Done());
  EXPECT_FALSE(detached.Done());
  EXPECT_FALSE(detached.Deadline().has_value());
  EXPECT_FALSE(ran);
  ASSERT_NE(detached.Value<int>(&kKeyA), nullptr);
  EXPECT_EQ(*detached.Value<int>(&kKeyA), 5);
  EXPECT_TRUE(detached.WaitFor(1ms));

  // A child of the detached context is cancellable on its own and still sees the values.
  auto [child, cancel_child] = WithCancel(WithValue(detached, &kKeyB, 6));
  EXPECT_FALSE(child.Done());
  // The value is found through the detached node and the already cancelled parent: ending a
  // context does not drop its values.
  EXPECT_EQ(*child.Value<int>(&kKeyA), 5);
  cancel_child();
  EXPECT_TRUE(Is(*child.Err(), kCanceled));
}

TEST(ContextTest, OnDoneRunsAtOnceWhenAlreadyEnded) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  std::thread::id ran_on;
  int runs = 0;
  // The callback runs inside OnDone, before reg is initialised, so a callback must not rely on its
  // own registration.
  auto reg = ctx.OnDone([&] {
    ++runs;
    ran_on = std::this_thread::get_id();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(ContextTest, DestroyedRegistrationNeverRuns) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int kept = 0, dropped = 0, replaced = 0;
  Context::Registration keep = ctx.OnDone([&] { ++kept; });
  {
    auto gone = ctx.OnDone([&] { ++dropped; });
  }
  Context::Registration moved_to;
  {
    Context::Registration first = ctx.OnDone([&] { ++replaced; });
    // The state moves to moved_to and first is left empty, so the destructor of first disarms
    // nothing.
    moved_to = std::move(first);  // the move keeps it armed
  }
  Context::Registration reassigned = ctx.OnDone([&] { ++dropped; });
  // The right side is registered before the assignment disarms the old callback, so for a moment
  // both are armed.
  reassigned = ctx.OnDone([&] { ++kept; });  // disarms the earlier one
  cancel();
  // One run comes from keep and one from the callback now held by reassigned.
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(replaced, 1);
}

TEST(ContextTest, OnDoneRunsExactlyOnceUnderConcurrentCancels) {
  for (int round = 0; round < 50; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int> runs{0};
    auto reg = ctx.OnDone([&] { runs.fetch_add(1); });
    // The barrier holds all 8 threads until the last arrives, so their cancels overlap as closely
    // as possible. The first to take the node's lock sets the error and takes the callbacks; the
    // others find the error set and return.
    std::barrier start(8);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, cancel = cancel] {
        start.arrive_and_wait();
        cancel();
      });
    }
    // Clearing the vector joins the threads, so the count is final when it is read.
    threads.clear();
    EXPECT_EQ(runs.load(), 1);
  }
}

TEST(ContextTest, RegistrationDestructorWaitsForRunningCallback) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<bool> started{false}, finished{false};
  // Held by pointer so that the test can destroy the registration while its callback is still
  // running.
  auto reg = std::make_unique<Context::Registration>(ctx.OnDone([&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  }));
  std::jthread canceller([cancel = cancel] { cancel(); });
  while (!started) std::this_thread::yield();
  // The callback has set started, so its state is marked as running on the other thread; the
  // destructor blocks until that mark is cleared, about 50 ms later.
  reg.reset();
  EXPECT_TRUE(finished) << "the callback outlived its registration";
}

TEST(ContextTest, WaitForWakesEarlyOnCancel) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(5ms);
    cancel();
  });
  // Correct in either order: if the cancel came before the registration, OnDone would run the
  // wake-up at once.
  EXPECT_FALSE(ctx.WaitFor(1h));
  EXPECT_TRUE(ctx.Done());

  auto [live, cancel_live] = WithCancel(Context::Background());
  EXPECT_TRUE(live.WaitFor(1ms));
}

TEST(ContextTest, CancelFromManyThreadsWhileChildrenComeAndGo) {
  // Exercise the races between a parent ending and children registering and unregistering.
  for (int round = 0; round < 20; ++round) {
    auto [parent, cancel] = WithCancel(Context::Background());
    std::atomic<int> ended{0};
    std::vector<std::jthread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&, parent = parent] {
        for (int i = 0; i < 200; ++i) {
          auto [child, cancel_child] = WithTimeout(parent, 1h);
          // Locals are destroyed in reverse order, so reg is disarmed before child goes. Its
          // destructor waits for a callback running on another thread, so none is left using ended
          // after the loop step.
          auto reg = child.OnDone([&] { ended.fetch_add(1); });
          // Every third child is cancelled by its own handle; the others are dropped live or ended
          // by the parent, which mixes the ways a node leaves the parent's list.
          if (i % 3 == 0) cancel_child();
        }
      });
    }
    // Gives the workers time to get going, so that the cancel can land among children being made
    // and destroyed.
    std::this_thread::sleep_for(1ms);
    cancel();
    // Joins the workers before ended, which they use by reference, goes out of scope.
    workers.clear();
    EXPECT_TRUE(parent.Done());
  }
}

// A parent that lives long and sees many short-lived children and registrations must not keep
// anything for them once they are gone.
TEST(ContextTest, LongLivedParentDoesNotAccumulate) {
  auto [parent, cancel] = WithCancel(Context::Background());
  const Context valued = WithValue(parent, &kKeyA, 1);
  std::atomic<int> stray{0};

  // Warm up lazily created process state (the deadline thread) before counting.
  { auto [c, cc] = WithTimeout(parent, 1h); }

  // Counts live blocks, not allocations: the loop may allocate freely as long as everything is
  // given back.
  const long before = g_live_allocations.load();
  for (int i = 0; i < 100'000; ++i) {
    switch (i % 4) {
      case 0: {
        auto [child, cancel_child] = WithCancel(valued);
        break;
      }
      case 1: {
        auto [child, cancel_child] = WithTimeout(parent, 1h);
        // Cancelling disarms the deadline at once; in the next case the node's destructor has to
        // do it.
        cancel_child();
        break;
      }
      case 2: {
        auto [child, cancel_child] = WithTimeout(valued, 1h);  // dropped without cancel
        break;
      }
      default: {
        // Dropping reg removes its state from the list of the node that can end, found through the
        // value node.
        auto reg = valued.OnDone([&] { stray.fetch_add(1); });
        break;
      }
    }
  }
  const long grown = g_live_allocations.load() - before;
  // Each case runs 25,000 times, so even one block kept per round in a single case would far
  // exceed 100. The margin leaves room for blocks that do not grow with the rounds.
  EXPECT_LT(grown, 100) << "blocks kept for children and registrations that are gone";

  cancel();
  // The registrations were all gone before the cancel, so no callback may have run.
  EXPECT_EQ(stray.load(), 0);
}

}  // namespace
}  // namespace velmar::base
