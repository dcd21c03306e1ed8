// What the e2e tests of the cloud node, the Weixin channel and the online social account set up
// around the running program: the environment that points it at a loopback stand-in of the cloud
// and keeps every other request on the machine, a node credential as an earlier version wrote it,
// and the cloud's answer to a sign-in.
//
// Thread-safety: plain functions; WriteEarlierNodeCredential may race only with readers of the file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "internal/base/json.h"
#include "tests/support/stub_server.h"

namespace velmar::testsupport {

using ProgramEnv = std::map<std::string, std::string>;

// Every outside request but a loopback one goes to a dead proxy.
ProgramEnv OfflineEnv();

// Where the program under home keeps its node credential (VELMAR_CLOUD_NODE_PATH).
std::filesystem::path NodeCredentialPath(const std::filesystem::path& home);

// OfflineEnv with the cloud at server_url and the node credential at NodeCredentialPath(home).
ProgramEnv CloudEnv(std::string_view server_url, const std::filesystem::path& home);

// The credential of node "node-1" of "测试公司" bound to server_url, in the older form that holds
// the secret itself, written whole (a rename), so that a program watching the file reads it once.
void WriteEarlierNodeCredential(const std::filesystem::path& path, std::string_view server_url,
                                std::string_view node_secret);

// The cloud's answer to a sign-in: user, profile and the token pair in the cloud's envelope.
StubAnswer SignedIn(int status, std::string_view access, std::string_view refresh,
                    const base::Json& user = {{"id", "user-1"}},
                    const base::Json& profile = base::Json::object());

}  // namespace velmar::testsupport
