/*
 * Checks that the npm packages are there, runs a script under node as a child process and takes
 * the JSON result out of what it printed. A test uses the three functions in that order and hands
 * the text from the run to the parser.
 */
#include "tests/e2e/browser_script.h"

#include <filesystem>

#include "tests/support/process.h"

namespace velmar::testing {

::testing::AssertionResult BrowserPeersInstalled() {
  if (!std::filesystem::exists(VELMAR_BROWSER_DIR "/node_modules/playwright-core")) {
    return ::testing::AssertionFailure() << "run scripts/install-deps.sh to install the browser test peers";
  }
  return ::testing::AssertionSuccess();
}

std::string RunBrowserScript(std::string_view script, const std::vector<std::string>& args,
                             const testsupport::TempDir& home, std::chrono::seconds timeout) {
  std::vector<std::string> argv = {VELMAR_BROWSER_DIR "/" + std::string(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = std::filesystem::path(script).stem().string() + ".log";
  auto child = testsupport::ChildProcess::Start(
      VELMAR_NODE, argv,
      {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}, {"TMPDIR", home.path().string()}},
      home.File(log));
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().Text());
  // EXPECT notes the failure and goes on, so this return keeps the lines below from using a child
  // that never started.
  if (!child) return "";
  EXPECT_EQ(child->Wait(timeout), 0) << child->Output();
  return child->Output();
}

base::Json BrowserResult(const std::string& output) {
  const size_t at = output.rfind("RESULT ");
  EXPECT_NE(at, std::string::npos) << output;
  if (at == std::string::npos) return nullptr;
  // 7 is the length of "RESULT ". Without a line break after it, the rest of the output is taken.
  auto result = base::ParseJson(output.substr(at + 7, output.find('\n', at) - at - 7));
  EXPECT_TRUE(result.has_value()) << output;
  return result ? *result : nullptr;
}

}  // namespace velmar::testing
