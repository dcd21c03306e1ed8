#include "internal/longmemory/lease_owner.h"

#include <unistd.h>

#include "internal/domain/id.h"
#include "internal/logging/attr.h"
#include "internal/longmemory/store.h"
#include "internal/platform/process_identity.h"

namespace velmar::longmemory {

std::string newLeaseOwner() {
  std::string owner = domain::NewID("memory-worker");
  if (const std::string process = platform::ProcessIdentity(::getpid()); !process.empty()) {
    owner += "@" + process;
  }
  return owner;
}

bool leaseOwnerGone(std::string_view owner) {
  const size_t at = owner.rfind('@');
  return at != std::string_view::npos && platform::ProcessIdentityGone(owner.substr(at + 1));
}

void releaseAbandonedLeases(Store& store, const logging::Logger& logger, base::Time now) {
  auto repaired = store.ReleaseAbandonedLeases(base::Context::Background(), leaseOwnerGone, now);
  if (!repaired) {
    logger.Warn("释放已退出进程的长期记忆租约失败", logging::ErrorAttr(repaired.error()));
    return;
  }
  for (const std::string& owner : repaired->ReleasedOwners) {
    logger.Info("已释放已退出进程的长期记忆租约", {{"owner", owner}});
  }
  for (const std::string& job : repaired->FailedJobs) {
    logger.Info("已结束中断的长期记忆任务", {{"job_id", job}});
  }
}

}  // namespace velmar::longmemory
