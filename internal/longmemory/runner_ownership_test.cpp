// The run engine serves as phase two's runner while it holds the manager among its extensions, as
// the program assembles them: once their owner lets both go, neither may keep the other alive.
#include <gtest/gtest.h>

#include <memory>

#include "internal/extensions/registry.h"
#include "internal/longmemory/manager_test_util.h"
#include "internal/runtime/runtime.h"
#include "internal/toolapi/registry.h"

namespace velmar::longmemory {
namespace {

using RunnerOwnershipTest = testing::ManagerFixture;

TEST_F(RunnerOwnershipTest, TheManagerAndTheEngineItsRunnerAreFreedWhenTheirOwnerDropsThem) {
  Make();
  auto registry = std::make_shared<extensions::Registry>();
  ASSERT_TRUE(registry->Register(manager_));
  auto engine = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{
      .LLM = client_,
      .Tools = std::make_shared<const toolapi::StaticRegistry>(toolapi::NewStaticRegistry({})),
      .Stores = runtime::RuntimeStores::Of(store_),
      .Extensions = registry,
      .Clock = &clock_});
  manager_->SetInternalAgentRunner(engine);

  const std::weak_ptr<Manager> manager = manager_;
  const std::weak_ptr<runtime::Runtime> runner = engine;
  ASSERT_TRUE(registry->Close());
  manager_.reset();
  registry.reset();
  engine.reset();
  EXPECT_TRUE(manager.expired());
  EXPECT_TRUE(runner.expired());
}

}  // namespace
}  // namespace velmar::longmemory
