// Browser scripts: the Playwright programs of tests/e2e/browser, run with node to drive Debian's
// chromium, and what they print back to the test.
//
// A script gets its arguments after its own path, HOME and TMPDIR in the test's temporary folder
// (chromium's profile and any program the script starts stay inside it) and PATH /usr/bin:/bin;
// its output goes to "<script>.log" in that folder. A script that reports a JSON result prints it
// on a line "RESULT {...}".
//
// Failures (a script that cannot start, runs too long or exits with another code, a missing or
// malformed RESULT line) are reported as non-fatal gtest failures carrying the script's output;
// the caller asserts on what it gets back.
//
// Thread-safety: for the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/temp_dir.h"

namespace velmar::testing {

// Whether scripts/install-deps.sh installed the scripts' npm packages (playwright-core).
::testing::AssertionResult BrowserPeersInstalled();

// Runs script (a file name in tests/e2e/browser) with args and waits, at most timeout, for it to
// exit with 0. What it printed ("" when it could not be started).
std::string RunBrowserScript(std::string_view script, const std::vector<std::string>& args,
                             const testsupport::TempDir& home, std::chrono::seconds timeout);

// The JSON on the last "RESULT " line of output; null when there is none or it does not parse.
base::Json BrowserResult(const std::string& output);

}  // namespace velmar::testing
