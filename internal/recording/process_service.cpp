#include "internal/recording/process_service.h"

#include <mutex>

namespace velmar::recording {
namespace {

std::mutex made_mu;  // guards made
Service* made = nullptr;

}  // namespace

Service& ProcessService() {
  std::lock_guard lock(made_mu);
  // Never destroyed: the program's shutdown step ends its work while the store is still open.
  if (made == nullptr) made = new Service(std::make_shared<FFmpegRecorder>());
  return *made;
}

void ShutdownProcessService() {
  Service* service = nullptr;
  {
    std::lock_guard lock(made_mu);
    service = made;
  }
  if (service != nullptr) service->Shutdown();
}

}  // namespace velmar::recording
