/*
 * Reduces a mode to one of two constants, so the returned view does not depend on the caller's
 * text staying alive.
 */
#include "internal/toolapi/permission_mode.h"

#include "internal/base/text.h"

namespace velmar::toolapi {

std::string_view NormalizeToolPermissionMode(std::string_view mode) {
  return base::TrimSpace(mode) == kToolPermissionDefault ? kToolPermissionDefault : kToolPermissionFullAccess;
}

bool IsFullAccess(std::string_view mode) {
  return NormalizeToolPermissionMode(mode) == kToolPermissionFullAccess;
}

}  // namespace velmar::toolapi
