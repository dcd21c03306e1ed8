// The desktop pet's page as velmar-pet serves it, in chromium against the running velmar and the
// scriptable model server: what the chairman sees of the assistant, the bubbles, the reply form and
// voice input, the drag and the reports of the page's interactive areas.
#include <gtest/gtest.h>

#include <fstream>

#include "cmd/velmar-pet/pet_page.h"
#include "internal/base/json.h"
#include "tests/e2e/browser_script.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

TEST(PetPageInChromium, EveryCaseHolds) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());
  testsupport::TempDir home;
  const int port = testsupport::FreeLoopbackPort();
  const std::string page = home.File("pet.html");
  std::ofstream(page) << pet::PetHTML("http://127.0.0.1:" + std::to_string(port) + "/");

  const std::string output = testing::RunBrowserScript(
      "pet_page.mjs", {page, std::to_string(port), VELMAR_BINARY, VELMAR_MODEL_SERVER}, home, 280s);
  const base::Json result = testing::BrowserResult(output);
  ASSERT_TRUE(result.is_object()) << output;
  for (const char* name : {"officeAssistant", "mainProgramAway", "eventWithoutOverview", "bubbles", "scale",
                           "interactiveAreas", "calls", "reply", "drag", "voiceResult", "voiceEmptyAndFailures",
                           "voiceCancelled"}) {
    EXPECT_EQ(result.value(name, std::string("missing")), "ok") << name;
  }
}

}  // namespace
}  // namespace velmar
