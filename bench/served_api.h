// ServedAPI: the program's local API as start-up assembles it (the store, the messaging core, the run
// engine, the run tracker, the gateway and every route group), served over loopback HTTP, for the
// benchmarks that send what a user sends. The engine's notice sink counts each finished run once the
// program's notice service has taken its notice, so a benchmark can wait for runs to end as a user
// sees them end.
//
// Ownership: owns the store (opened in the given folder), the engine, the assembly and the server;
// the folder must outlive it. Thread-safety: WaitFinished and the HTTP clients may run on any thread.
// Errors: a failure to set up ends the process with a message on stderr (benchmarks only).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "bench/die.h"
#include "internal/assembly/local_api.h"
#include "internal/events/memory_bus.h"
#include "internal/httpserver/server.h"
#include "internal/llm/model.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "internal/toolapi/registry.h"
#include "tests/support/temp_dir.h"

namespace velmar::bench {

class ServedAPI {
 public:
  // The engine's tools, made over the store (empty: none).
  using ToolsOf = std::function<toolapi::ToolList(const std::shared_ptr<store::SQLiteStore>&)>;

  // Opens state.db and config.yaml in dir; fill (may be empty) stores what the benchmark needs before
  // the assembly starts. The engine reaches its model through model (null: the configured client
  // over the store's settings) and runs the tools that tools makes.
  ServedAPI(const testsupport::TempDir& dir, std::shared_ptr<llm::Client> model, const ToolsOf& tools,
            const std::function<void(store::SQLiteStore&)>& fill = {});
  ~ServedAPI();
  ServedAPI(const ServedAPI&) = delete;
  ServedAPI& operator=(const ServedAPI&) = delete;

  store::SQLiteStore& Store() { return *state_; }
  // "127.0.0.1:port"
  const std::string& Addr() const { return addr_; }
  // Waits until n runs have finished since the start, and fails the process when one did not
  // complete.
  void WaitFinished(int n);

 private:
  class FinishedRuns;

  std::shared_ptr<store::SQLiteStore> state_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  std::shared_ptr<FinishedRuns> finished_;
  resources::SkillEnvironment skills_;
  std::ostringstream discarded_;
  std::shared_ptr<runtime::Runtime> engine_;
  std::unique_ptr<assembly::LocalAPI> api_;
  std::unique_ptr<httpserver::Server> server_;
  std::string addr_;
  std::thread serving_;
};

}  // namespace velmar::bench
