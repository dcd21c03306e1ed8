// Channel<T>: a bounded queue between tasks, standing for a Go channel.
//
// Send blocks while the channel is full and fails when it is closed, or when its context ends before
// there is room; TrySend
// never blocks (a full channel drops the value and says so). Receive blocks until a value arrives,
// the channel is closed and drained, or the context ends. Close is idempotent. Capacity 0 is
// treated as 1.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "internal/base/context.h"

namespace velmar::base {

template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // False when the channel is full or closed.
  bool TrySend(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }

  // False when the channel was closed or ctx ended before there was room.
  bool Send(const Context& ctx, T value) {
    auto wake = ctx.OnDone([this] { Wake(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || queue_.size() < capacity_ || ctx.Done(); });
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }

  // The next value; nullopt once the channel is closed and empty, or when ctx ends first.
  std::optional<T> Receive(const Context& ctx = Context::Background()) {
    auto wake = ctx.OnDone([this] { Wake(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty() || closed_ || ctx.Done(); });
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    cv_.notify_all();
    return v;
  }

  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    cv_.notify_all();
    return v;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  void Wake() {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }

  const size_t capacity_;
  mutable std::mutex mu_;  // guards queue_ and closed_
  std::condition_variable cv_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace velmar::base
