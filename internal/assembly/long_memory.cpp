/*
 * Supplies the long-term memory manager with its fixed settings and its view of the state store.
 * Callers choose only the model name; every other limit is set here, so changing one affects every
 * manager built through NewLongMemory.
 */
#include "internal/assembly/long_memory.h"

namespace velmar::assembly {

using namespace std::chrono_literals;

longmemory::Config LongMemoryConfig(std::string model_name) {
  // The values depend on one another: the 90-second heartbeat fits 40 times into the one-hour
  // phase 2 lease. The retention of 720h is 30 days.
  return {.IdleAfter = 6h,
          .ScanInterval = 5min,
          .LeaseDuration = 20min,
          .Phase2LeaseDuration = 1h,
          .Phase2Heartbeat = 90s,
          .Phase2RetryDelay = 1h,
          .MaxPhase1AttemptsPerScan = 2,
          .MaxRawMemories = 256,
          .UnusedRetention = 720h,
          .ExtractionTimeout = 3min,
          .Phase1BatchTokens = 60000,
          .ModelName = std::move(model_name),
          .ReasoningEffort = "low"};
}

base::Result<std::shared_ptr<longmemory::Manager>> NewLongMemory(
    const std::string& state_folder, const std::shared_ptr<store::Store>& store,
    std::shared_ptr<llm::Client> model_client, logging::Logger logger, std::string model_name,
    const base::Clock& clock, observability::Service* observer) {
  return longmemory::Manager::NewManager(state_folder, longmemory::Source::Of(store), std::move(model_client),
                                         std::move(logger), LongMemoryConfig(std::move(model_name)), clock,
                                         observer);
}

}  // namespace velmar::assembly
