// The long-term memory manager as start-up builds it: over the state folder, reading the state
// store, calling models through the configured client, with the program's fixed configuration,
// recording the spans of its jobs in the observability service.
//
// Ownership: the manager shares the store and the model client; the clock and the observability
// service (null records no span) must outlive it.
// Errors: NewManager's (longmemory/manager.h), unchanged. Thread-safety: see the manager.
#pragma once

#include <memory>
#include <string>

#include "internal/base/clock.h"
#include "internal/base/result.h"
#include "internal/llm/model.h"
#include "internal/logging/logger.h"
#include "internal/longmemory/manager.h"
#include "internal/observability/service.h"
#include "internal/store/store.h"

namespace velmar::assembly {

// The program's configuration of long-term memory; model_name is its last model fallback.
longmemory::Config LongMemoryConfig(std::string model_name);

base::Result<std::shared_ptr<longmemory::Manager>> NewLongMemory(
    const std::string& state_folder, const std::shared_ptr<store::Store>& store,
    std::shared_ptr<llm::Client> model_client, logging::Logger logger, std::string model_name,
    const base::Clock& clock, observability::Service* observer);

}  // namespace velmar::assembly
