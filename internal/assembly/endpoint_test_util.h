// What the endpoint tests share: the assembled local API over a real state.db behind its
// handler on a real loopback socket, a workspace folder of its own, the answers as JSON, and
// checks on the processes a request started.
//
// Every test binary that links endpoint_test_util.cpp runs with a sandboxed environment, set
// before any test starts a thread: HOME is an empty folder of its own (git, shells and dialogs
// find no set-up of the machine's and never touch the real home), git reads no system
// configuration, and the temporary folder (TMPDIR) is a fresh one that the tests can look into.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::assembly::testing {

// The temporary folder of the sandbox.
const std::filesystem::path& SandboxTempDir();

void WriteFile(const std::filesystem::path& path, const std::string& content);

// The text escaped for a query parameter.
std::string Escape(std::string_view text);

// {"workspace_path": ws}
base::Json Workspace(const std::filesystem::path& ws);

struct Answer {
  int status = 0;
  std::string body;
  base::Json json;
  std::string contentType;
  std::string Error() const {
    return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : "";
  }
};

class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Serves the local API assembled from options over the fixture's store, in place of the one
  // SetUp serves.
  void Serve(LocalAPIOptions options);

  // One request on a connection of its own; a body is sent as JSON unless headers say otherwise.
  Answer Call(std::string_view method, const std::string& target, const std::string& body = "",
              std::vector<std::pair<std::string, std::string>> headers = {});
  Answer Get(const std::string& target) { return Call("GET", target); }
  Answer Post(const std::string& route, const base::Json& body) {
    return Call("POST", route, base::EncodeJson(body));
  }

  testsupport::TempDir state_;
  testsupport::TempDir work_;
  std::filesystem::path ws_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::unique_ptr<assembly::LocalAPI> server_;
  std::unique_ptr<testsupport::LoopbackServer> http_;
};

// Whether every one of the processes has ended (or is a zombie: this machine's first process does
// not collect orphans) within a few seconds; a kill takes effect a moment after it is sent.
bool AllGoneSoon(const std::vector<pid_t>& pids);

}  // namespace velmar::assembly::testing
