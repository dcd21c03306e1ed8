// LaunchSlot: the one desktop pet a main program may have. A start reserves the slot with a token
// of its own and holds it until the start fails or the started child has exited; the token's end
// is the one signal that this pet is gone.
//
// Thread-safety: every call may come from any thread; one lock serialises Reserve and Clear.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace velmar::desktoppet {

// One start and the child it started. Ended once, when the start failed or the child exited.
class PetLife {
 public:
  void End() { ended_.store(true); }
  bool Ended() const { return ended_.load(); }

 private:
  std::atomic<bool> ended_{false};
};

class LaunchSlot {
 public:
  // Takes the slot for life, unless the life holding it has not ended (false, nothing changes). A
  // held life that has ended is forgotten first.
  bool Reserve(const std::shared_ptr<PetLife>& life);
  // Forgets the held life when it is this one; a newer reservation is left alone.
  void Clear(const std::shared_ptr<PetLife>& life);

 private:
  std::mutex mu_;  // guards held_
  std::shared_ptr<PetLife> held_;
};

}  // namespace velmar::desktoppet
