// RunMap: a value per run in progress, keyed by run ID, shared by every run of the engine and by the
// tool tasks of a batch; each run touches only its own key.
//
// Thread-safety: every operation may be called from any thread; the lock is held only for the map
// operation itself.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmar::runtime {

template <class V>
class RunMap {
 public:
  void Store(std::string_view run_id, V value) {
    std::lock_guard lock(mu_);
    values_.insert_or_assign(std::string(run_id), std::move(value));
  }
  std::optional<V> Load(std::string_view run_id) const {
    std::lock_guard lock(mu_);
    auto it = values_.find(std::string(run_id));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // The value of run_id, stored first as value when there is none.
  V LoadOrStore(std::string_view run_id, V value) {
    std::lock_guard lock(mu_);
    return values_.try_emplace(std::string(run_id), std::move(value)).first->second;
  }
  void Delete(std::string_view run_id) {
    std::lock_guard lock(mu_);
    values_.erase(std::string(run_id));
  }

 private:
  mutable std::mutex mu_;  // guards values_
  std::unordered_map<std::string, V> values_;
};

}  // namespace velmar::runtime
