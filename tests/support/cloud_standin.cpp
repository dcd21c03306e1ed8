/*
 * Builds the environment maps, the credential file and the sign-in answer the tests need, with
 * CloudEnv layering the cloud's settings over OfflineEnv.
 */
#include "tests/support/cloud_standin.h"

#include <fstream>

namespace velmar::testsupport {

ProgramEnv OfflineEnv() {
  return {{"HTTP_PROXY", "http://127.0.0.1:9"},
          {"HTTPS_PROXY", "http://127.0.0.1:9"},
          {"NO_PROXY", "127.0.0.1,localhost"}};
}

std::filesystem::path NodeCredentialPath(const std::filesystem::path& home) {
  return home / "cloud" / "cloud-node.json";
}

ProgramEnv CloudEnv(std::string_view server_url, const std::filesystem::path& home) {
  ProgramEnv env = OfflineEnv();
  env["VELMAR_CLOUD_SERVER_URL"] = server_url;
  env["VELMAR_CLOUD_NODE_PATH"] = NodeCredentialPath(home).string();
  return env;
}

void WriteEarlierNodeCredential(const std::filesystem::path& path, std::string_view server_url,
                                std::string_view node_secret) {
  std::filesystem::create_directories(path.parent_path());
  const base::Json credential = {{"version", 1},
                                 {"serverUrl", server_url},
                                 {"nodeSecret", node_secret},
                                 {"company", {{"id", "company-1"}, {"name", "测试公司"}}},
                                 {"node",
                                  {{"id", "node-1"},
                                   {"companyId", "company-1"},
                                   {"displayName", "desk"},
                                   {"platform", "linux-amd64"},
                                   {"appVersion", ""},
                                   {"status", "active"}}},
                                 {"createdAt", "2026-03-01T10:00:00Z"}};
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the target in one step.
  const std::filesystem::path temporary = path.string() + ".writing";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename publishes it.
  std::ofstream(temporary) << base::EncodeJson(credential) << "\n";
  std::filesystem::rename(temporary, path);
}

// The status does not change the body: an error status still carries the user, the profile and
// both tokens under "data".
StubAnswer SignedIn(int status, std::string_view access, std::string_view refresh, const base::Json& user,
                    const base::Json& profile) {
  const base::Json data = {{"user", user},
                           {"profile", profile},
                           {"tokens", {{"access_token", access}, {"refresh_token", refresh}}}};
  return StubAnswer::Body(status, base::EncodeJson(base::Json{{"data", data}}));
}

}  // namespace velmar::testsupport
