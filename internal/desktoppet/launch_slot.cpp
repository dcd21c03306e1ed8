#include "internal/desktoppet/launch_slot.h"

namespace velmar::desktoppet {

bool LaunchSlot::Reserve(const std::shared_ptr<PetLife>& life) {
  std::lock_guard lock(mu_);
  if (held_ && !held_->Ended()) return false;
  held_ = life;
  return true;
}

void LaunchSlot::Clear(const std::shared_ptr<PetLife>& life) {
  std::lock_guard lock(mu_);
  if (held_ == life) held_.reset();
}

}  // namespace velmar::desktoppet
