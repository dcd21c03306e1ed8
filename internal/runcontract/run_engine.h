// RunEngine: the one call through which the rest of the system runs an agent on a turn. The agent
// runtime implements it; the gateway's fallback start and the run tracker hold it.
//
// Thread-safety: implementations accept concurrent calls for different runs.
#pragma once

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/run.h"
#include "internal/runcontract/run_input.h"

namespace velmar::runcontract {

class RunEngine {
 public:
  virtual ~RunEngine() = default;

  // Runs the input's run to its end on the calling thread and returns the run as it ended. Without
  // an error the engine has stored the run's final state; with one the stored run may still be
  // unfinished (the caller finishes it), and a cancelled ctx shows as an error that is or wraps
  // base::kCanceled. A run ID without a stored run gets its record created first.
  virtual base::Result<domain::Run> Run(const base::Context& ctx, const RunInput& input) = 0;

 protected:
  RunEngine() = default;
  RunEngine(const RunEngine&) = default;
  RunEngine& operator=(const RunEngine&) = default;
};

}  // namespace velmar::runcontract
