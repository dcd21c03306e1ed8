/*
 * Builds signed plugin packages as zip archives for tests, including deliberately altered ones.
 * TestPublisher creates an Ed25519 key pair with the openssl program and signs files with it.
 * BuildPluginPackage lays the files out in a staging directory, writes their checksums, signs the
 * checksum file and zips the result, with the package's hooks applied between these steps.
 * AddZipEntries then adds entries to finished archive bytes through libzip, which allows names
 * that need not exist as files on disk.
 */
#include "tests/support/plugin_package.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar::testsupport {
namespace {

namespace fs = std::filesystem;

// Output goes to a log inside dir, which is removed after success and left in place after a
// failure.
base::Status run(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  const std::string log = (fs::path(dir) / ".tool-output").string();
  VELMAR_ASSIGN_OR_RETURN(ChildProcess child,
                          ChildProcess::Start(program, args, {{"PATH", "/usr/bin:/bin"}}, log, dir));
  const std::optional<int> code = child.Wait(std::chrono::minutes(1));
  // Wait gives no value when there is no exit code, and an empty optional also compares unequal to
  // 0, so that case fails here too.
  if (code != 0) return base::Fail(program + " failed: " + child.Output());
  // With an error_code, a failed removal does not throw.
  std::error_code ignored;
  fs::remove(log, ignored);
  return base::Ok();
}

base::Status writeFile(const fs::path& path, std::string_view content, mode_t mode) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the content is written before
  // the mode changes. chmod sets the exact mode, whatever the umask.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  if (::chmod(path.c_str(), mode) != 0) return base::Fail("chmod " + path.string());
  return base::Ok();
}

// A file that cannot be opened reads as an empty string, so callers that care must check the
// content.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

base::Result<TestPublisher> TestPublisher::Create(const std::string& dir) {
  TestPublisher publisher;
  publisher.key_path_ = (fs::path(dir) / "publisher.pem").string();
  VELMAR_TRY(run("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", publisher.key_path_}, dir));
  const std::string der = (fs::path(dir) / "publisher.pub.der").string();
  VELMAR_TRY(run("/usr/bin/openssl",
                 {"pkey", "-in", publisher.key_path_, "-pubout", "-outform", "DER", "-out", der}, dir));
  const std::string encoded = readAll(der);
  // The DER form is a 12-byte prefix followed by the 32-byte raw Ed25519 key, 44 bytes in all, so
  // the tail is the key. The check also keeps the subtraction from wrapping around.
  if (encoded.size() < 32) return base::Fail("short public key");
  publisher.public_key_ = encoded.substr(encoded.size() - 32);
  return publisher;
}

// The intermediate files have fixed names beside the key and are overwritten by each call, so
// calls sharing a directory must not overlap. With -rawin openssl takes the file itself as the
// message, not a digest of it. The result is the 64-byte signature as 88 base64 characters on one
// line.
base::Result<std::string> TestPublisher::Sign(const std::string& path) const {
  const fs::path dir = fs::path(key_path_).parent_path();
  const std::string signature = (dir / "signature.bin").string();
  VELMAR_TRY(run("/usr/bin/openssl",
                 {"pkeyutl", "-sign", "-rawin", "-inkey", key_path_, "-in", path, "-out", signature},
                 dir.string()));
  const std::string text = (dir / "signature.b64").string();
  VELMAR_TRY(run("/usr/bin/openssl", {"base64", "-A", "-in", signature, "-out", text}, dir.string()));
  return std::string(base::TrimSpace(readAll(text)));
}

// The command line is pasted into a shell script as it stands, so the shell splits and expands it
// and the caller must do any quoting. exec replaces the shell, so the server keeps the script's
// process id.
PluginPackage AcmePlugin(const std::string& server_command_line) {
  PluginPackage package;
  package.Files[".codex-plugin/plugin.json"] = {R"({
  "name": " acme-tools ",
  "version": "1.0.0",
  "description": "Acme 的工具",
  "author": {"name": "Acme"},
  "skills": "./skills/",
  "mcpServers": "./.mcp.json",
  "velmar": {"platforms": ["linux-amd64", "windows-amd64"], "permissions": ["network"],
             "approvalMode": "plugin-grant", "publisherKeyId": "acme-test-1"}
})"};
  package.Files[".mcp.json"] = {
      R"({"mcpServers": {"srv": {"command": "./bin/server", "env": {"ACME_MODE": "test", "PLUGIN_ROOT": "mine"}}}})"};
  // The shell adds PWD of its own; the server sees what velmar gave the script.
  package.Files["bin/server"] = {"#!/bin/sh\nunset PWD\nexec " + server_command_line + "\n", 0755};
  package.Files["skills/pdf/SKILL.md"] = {"---\nname: pdf\ndescription: 读写 PDF\n---\n读写 PDF 文件。\n"};
  return package;
}

base::Result<std::string> BuildPluginPackage(const PluginPackage& package, const TestPublisher& publisher,
                                             const std::string& work_dir) {
  const fs::path stage = fs::path(work_dir) / "stage";
  // Everything in stage ends up in the archive, so leftovers of an earlier build in the same
  // work_dir must go first.
  fs::remove_all(stage);
  const fs::path root = stage / package.Root;
  fs::create_directories(root);
  base::Json listed = base::Json::array();
  for (const auto& [path, file] : package.Files) {
    VELMAR_TRY(writeFile(root / path, file.Content, file.Mode));
    // An unlisted file is already written at this point, so it is in the package but missing from
    // checksums.json.
    if (std::find(package.Unlisted.begin(), package.Unlisted.end(), path) != package.Unlisted.end()) continue;
    listed.push_back({{"path", path}, {"sha256", base::HexEncode(base::SHA256(file.Content))}});
  }
  // Links are packed without a checksum entry.
  for (const auto& [path, target] : package.Symlinks) {
    fs::create_directories((root / path).parent_path());
    fs::create_symlink(target, root / path);
  }
  // These files land next to the package root, not inside it, and are not listed either.
  for (const auto& [path, file] : package.Beside)
    VELMAR_TRY(writeFile(stage / path, file.Content, file.Mode));
  base::Json checksums = {{"algorithm", "sha256"}, {"files", listed}};
  // Edits made here come before signing, so the signature matches the edited checksums.
  if (package.EditChecksums) package.EditChecksums(checksums);
  const std::string checksum_text = checksums.dump(2);
  VELMAR_TRY(writeFile(root / "checksums.json", checksum_text, 0644));
  VELMAR_ASSIGN_OR_RETURN(std::string signature, publisher.Sign((root / "checksums.json").string()));
  VELMAR_TRY(writeFile(root / "signature.ed25519", signature + package.SignatureSuffix, 0644));
  if (package.AfterSigning) {
    // The signature file is left alone, so it still covers the earlier text and no longer fits
    // once the hook changes anything.
    std::string changed = checksum_text;
    package.AfterSigning(changed);
    VELMAR_TRY(writeFile(root / "checksums.json", changed, 0644));
  }
  const std::string zip_path = (fs::path(work_dir) / "package.zip").string();
  // zip adds to an archive that already exists, so an old one would carry its entries into this
  // package.
  fs::remove(zip_path);
  // -y stores symbolic links as links; without it zip would pack the files they point to.
  std::vector<std::string> args = {"-q", "-r", "-y", zip_path};
  // Names are relative to stage, where zip runs, so archive paths begin at the package root. They
  // are collected before run creates its log there, which keeps the log out of the archive.
  for (const auto& entry : fs::directory_iterator(stage)) args.push_back(entry.path().filename().string());
  VELMAR_TRY(run("/usr/bin/zip", args, stage.string()));
  return readAll(zip_path);
}

base::Result<std::string> AddZipEntries(const std::string& archive,
                                        const std::vector<std::pair<std::string, std::string>>& entries) {
  TempDir dir;
  const std::string path = dir.File("package.zip");
  std::ofstream(path, std::ios::binary) << archive;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &error);
  if (zip == nullptr) return base::Fail("zip_open failed");
  for (const auto& [name, content] : entries) {
    // The last argument, 0, leaves the buffer with the caller. libzip reads it only in zip_close,
    // so entries must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    // Without the overwrite flag, a name already in the archive makes the call fail.
    if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // A successful zip_file_add takes over the source, so it is freed here only when adding
      // failed.
      if (source != nullptr) zip_source_free(source);
      zip_discard(zip);
      return base::Fail("zip_file_add " + name);
    }
  }
  // The changes reach the file only in zip_close, so the archive is read back after it.
  if (zip_close(zip) != 0) return base::Fail("zip_close failed");
  return readAll(path);
}

}  // namespace velmar::testsupport
