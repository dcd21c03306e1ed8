// Signed plugin packages for tests, built the way a publisher builds them: files on disk, a
// checksum list, a signature made by the openssl CLI with an Ed25519 key made by it too, and the
// zip program packing the folder (folder entries, execute bits and symbolic links kept). Names no
// zip program writes ("../x", "a//b") are added afterwards with libzip.
//
// A test's publisher key is made in the test's own folder and never leaves it; the program trusts
// it only because the test hands its public half to the plugin service it builds.
// Errors: a failed tool run comes back with its output. Thread-safety: one thread at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/base/result.h"

namespace velmar::testsupport {

class TestPublisher {
 public:
  // A new Ed25519 key in the folder dir.
  static base::Result<TestPublisher> Create(const std::string& dir);
  // The 32 bytes of the public key.
  const std::string& PublicKey() const { return public_key_; }
  // The base64 text of the key's signature over the file's bytes.
  base::Result<std::string> Sign(const std::string& path) const;

 private:
  std::string key_path_;
  std::string public_key_;
};

struct PackageFile {
  std::string Content;
  mode_t Mode = 0644;
};

struct PluginPackage {
  std::string Root = "acme/";                 // the package root inside the archive; "" for the archive root
  std::map<std::string, PackageFile> Files;   // relative to the root, the manifest included
  std::map<std::string, PackageFile> Beside;  // archive paths outside the root
  std::map<std::string, std::string> Symlinks;  // relative path → link target
  std::vector<std::string> Unlisted;            // files the checksum list leaves out
  // Changes the checksum list before it is signed.
  std::function<void(base::Json& checksums)> EditChecksums;
  // Changes what the package holds as "checksums.json" after it was signed.
  std::function<void(std::string& checksums)> AfterSigning;
  std::string SignatureSuffix;  // appended to the signature text
};

// The fixture plugin: root "acme/", manifest name " acme-tools ", its ".mcp.json" server "srv"
// running "./bin/server" (a script that starts the command line given), skill "skills/pdf", signed
// under the key ID "acme-test-1".
PluginPackage AcmePlugin(const std::string& server_command_line);

// The package's bytes; work_dir is a fresh folder the build may fill.
base::Result<std::string> BuildPluginPackage(const PluginPackage& package, const TestPublisher& publisher,
                                             const std::string& work_dir);

// The archive with further entries (name, content) added as written.
base::Result<std::string> AddZipEntries(const std::string& archive,
                                        const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace velmar::testsupport
