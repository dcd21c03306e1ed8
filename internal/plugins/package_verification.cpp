/*
 * Decides whether a zip archive is a package signed by a trusted publisher, and if so hands back
 * its file table. verifyPackage drives the steps: manifestFromZip finds the manifest and with it
 * the root folder, collectZipFiles maps the files below that root, verifySignedChecksums checks
 * the signature over the checksum list, and verifyChecksums compares the files with that list. The
 * order matters: the root is needed to find the list, and the list must be signed before its
 * digests count. The first failure ends the work, and no state is kept between calls.
 */
#include "internal/plugins/package_verification.h"

#include <optional>
#include <unordered_map>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/platform/build_target.h"
#include "internal/plugins/package_paths.h"
#include "internal/plugins/plugin_error.h"

namespace velmar::plugins {
namespace {

constexpr std::string_view kManifestPath = ".codex-plugin/plugin.json";
constexpr std::string_view kChecksumsPath = "checksums.json";
constexpr std::string_view kSignaturePath = "signature.ed25519";
constexpr size_t kRootFileReadLimit = 1'048'576;
constexpr size_t kDigestLength = 64;

struct ChecksumManifest {
  std::string Algorithm;
  std::vector<ChecksumFile> Files;
};

}  // namespace

// Argument-dependent lookup searches the namespace of the type. ChecksumFile belongs to
// velmar::plugins, so this overload stands outside the unnamed namespace, while the one for
// ChecksumManifest stands inside it.
constexpr auto JsonFields(std::type_identity<ChecksumFile>) {
  using base::JsonField;
  return std::tuple{JsonField("path", &ChecksumFile::Path), JsonField("sha256", &ChecksumFile::SHA256)};
}

namespace {

constexpr auto JsonFields(std::type_identity<ChecksumManifest>) {
  using base::JsonField;
  return std::tuple{JsonField("algorithm", &ChecksumManifest::Algorithm),
                    JsonField("files", &ChecksumManifest::Files)};
}

// Neither file can be covered by the list: it cannot hold its own digest, and the signature is
// made over the finished list.
bool reservedPath(std::string_view path) { return path == kChecksumsPath || path == kSignaturePath; }

std::string sha256Hex(std::string_view bytes) { return base::HexEncode(base::SHA256(bytes)); }

}  // namespace

std::string currentPlatform() {
  return std::string(platform::kBuildSystem) + "-" + std::string(platform::kBuildArchitecture);
}

base::Result<VerifiedPackage> verifyRawPackage(std::string_view bytes, const TrustedKeys& trusted,
                                               bool demand_platform) {
  if (bytes.empty() || bytes.size() > kMaxPackageBytes)
    return base::Fail(packageError("插件包为空或超过 64MB"));
  VELMAR_ASSIGN_OR_RETURN(auto archive, ZipArchive::Open(bytes));
  return verifyPackage(std::move(archive), trusted, demand_platform);
}

base::Result<ManifestEntry> manifestFromZip(const ZipArchive& archive) {
  std::optional<ZipEntry> manifest_entry;
  std::string manifest_name;
  for (uint64_t i = 0; i < archive.Size(); ++i) {
    VELMAR_ASSIGN_OR_RETURN(ZipEntry entry, archive.Entry(i));
    VELMAR_ASSIGN_OR_RETURN(std::string name, safeZipEntryPath(entry.Name));
    // The slash put before the path keeps "x.codex-plugin/plugin.json" from matching. A manifest
    // at any depth counts, so a second one nested deeper is refused as well.
    if (name != kManifestPath && !name.ends_with("/" + std::string(kManifestPath))) continue;
    if (manifest_entry) return base::Fail(packageError("插件包包含多个 plugin.json"));
    manifest_entry = std::move(entry);
    manifest_name = std::move(name);
  }
  if (!manifest_entry) return base::Fail(packageError("插件包缺少 .codex-plugin/plugin.json"));
  VELMAR_ASSIGN_OR_RETURN(std::string bytes, archive.Read(*manifest_entry, kManifestReadLimit));
  VELMAR_ASSIGN_OR_RETURN(Manifest manifest, parseManifest(bytes));
  // With "acme/.codex-plugin/plugin.json", 30 characters less the 25 of kManifestPath leave
  // "acme/"; a manifest at the top leaves an empty prefix.
  return ManifestEntry{.RootPrefix = manifest_name.substr(0, manifest_name.size() - kManifestPath.size()),
                       .Manifest = std::move(manifest)};
}

base::Result<std::optional<std::string>> relativeZipPath(std::string_view name,
                                                         std::string_view root_prefix) {
  VELMAR_ASSIGN_OR_RETURN(std::string cleaned, safeZipEntryPath(name));
  std::string_view relative = cleaned;
  if (!root_prefix.empty()) {
    // Cleaning removed the final slash, so the root folder "acme/" arrives as "acme" and must be
    // met before the prefix test, which would refuse it. "acme/bin/x" becomes "bin/x", and
    // "acme2/x" fails the prefix.
    if (relative == root_prefix.substr(0, root_prefix.size() - 1)) return std::optional<std::string>();
    if (!relative.starts_with(root_prefix)) return base::Fail(packageError("插件包包含根目录外的文件"));
    relative.remove_prefix(root_prefix.size());
  }
  VELMAR_ASSIGN_OR_RETURN(std::string path, cleanPackagePath(relative));
  return std::optional<std::string>(std::move(path));
}

base::Result<std::map<std::string, ZipEntry>> collectZipFiles(const ZipArchive& archive,
                                                              std::string_view root_prefix) {
  std::map<std::string, ZipEntry> files;
  uint64_t total = 0;
  for (uint64_t i = 0; i < archive.Size(); ++i) {
    VELMAR_ASSIGN_OR_RETURN(ZipEntry entry, archive.Entry(i));
    VELMAR_ASSIGN_OR_RETURN(std::optional<std::string> relative, relativeZipPath(entry.Name, root_prefix));
    // The path rules have run by now, so a folder outside the root is refused rather than skipped.
    if (!relative || entry.IsFolder()) continue;
    if (entry.IsSymlink()) return base::Fail(packageError("插件包不能包含符号链接"));
    // total never exceeds the limit, so the subtraction cannot wrap, whereas adding a huge
    // declared size could. With 60,000,000 bytes counted, 7,108,864 remain, and an entry declaring
    // 8,000,000 is refused.
    if (entry.DeclaredSize > kMaxPackageBytes - total) return base::Fail(packageError("插件解压后超过 64MB"));
    // Names are compared after cleaning, so "a//b" and "a/b" collide.
    if (files.contains(*relative)) return base::Fail(packageError("插件包包含重复文件"));
    total += entry.DeclaredSize;
    files.emplace(std::move(*relative), std::move(entry));
  }
  if (!files.contains(std::string(kManifestPath)))
    return base::Fail(packageError("插件包缺少 .codex-plugin/plugin.json"));
  return files;
}

base::Status verifyChecksums(const ZipArchive& archive, const std::map<std::string, ZipEntry>& files,
                             const std::vector<ChecksumFile>& listed) {
  std::unordered_map<std::string, std::string> expected;
  for (const ChecksumFile& file : listed) {
    auto path = cleanPackagePath(file.Path);
    // Listed paths are cleaned to the form of the keys in files, so "a/./b" and "a/b" count as one
    // path listed twice.
    if (!path || reservedPath(*path) || expected.contains(*path)) {
      return base::Fail(packageError("插件校验清单包含无效路径"));
    }
    // Only the length is checked here; a text that is not hex cannot equal a computed digest
    // later.
    if (file.SHA256.size() != kDigestLength) return base::Fail(packageError("插件校验值格式无效"));
    expected.emplace(std::move(*path), base::ToLowerASCII(file.SHA256));
  }
  for (const auto& [path, entry] : files) {
    if (reservedPath(path)) continue;
    auto listing = expected.find(path);
    if (listing == expected.end()) return base::Fail(packageError("插件包包含未签名文件"));
    auto content = archive.Read(entry, kMaxPackageBytes);
    if (!content) return base::Fail(packageError("无法读取插件文件"));
    if (sha256Hex(*content) != listing->second) return base::Fail(packageError("插件文件校验失败"));
    // Each match is taken out, so what remains after the loop is listed but absent from the
    // package.
    expected.erase(listing);
  }
  if (!expected.empty()) return base::Fail(packageError("插件校验清单引用了不存在的文件"));
  return base::Ok();
}

base::Result<std::vector<ChecksumFile>> verifySignedChecksums(const TrustedKeys& trusted,
                                                              const Manifest& manifest,
                                                              std::string_view checksum_bytes,
                                                              std::string_view signature_text) {
  // The manifest is still unverified here, but its key ID can only select a key already in
  // trusted. The manifest's own bytes are checked later, as verifyChecksums demands a listing for
  // it too.
  auto key = trusted.find(base::TrimSpace(manifest.PublisherKeyID));
  if (key == trusted.end()) return base::Fail(packageError("插件发布者不受信任"));
  auto signature = base::Base64Decode(base::TrimSpace(signature_text));
  // A raw Ed25519 signature has 64 bytes; kDigestLength is also 64 but counts hex digits.
  if (!signature || signature->size() != 64 || !verifyEd25519(key->second, checksum_bytes, *signature)) {
    return base::Fail(packageError("插件签名验证失败"));
  }
  // Only signed bytes are parsed.
  return parseChecksumList(checksum_bytes);
}

base::Result<std::vector<ChecksumFile>> parseChecksumList(std::string_view checksum_bytes) {
  auto parsed = base::ParseJson(checksum_bytes);
  ChecksumManifest checksums;
  if (!parsed || !parsed->is_object() || !base::FromJson(*parsed, checksums) ||
      base::ToLowerASCII(base::TrimSpace(checksums.Algorithm)) != "sha256") {
    return base::Fail(packageError("插件校验清单格式无效"));
  }
  return std::move(checksums.Files);
}

base::Result<VerifiedPackage> verifyPackage(std::shared_ptr<ZipArchive> archive, const TrustedKeys& trusted,
                                            bool demand_platform) {
  VELMAR_ASSIGN_OR_RETURN(ManifestEntry found, manifestFromZip(*archive));
  VELMAR_ASSIGN_OR_RETURN(auto files, collectZipFiles(*archive, found.RootPrefix));
  auto checksums_entry = files.find(std::string(kChecksumsPath));
  auto signature_entry = files.find(std::string(kSignaturePath));
  if (checksums_entry == files.end() || signature_entry == files.end()) {
    return base::Fail(packageError("插件包缺少 checksums.json 或 signature.ed25519"));
  }
  auto checksum_bytes = archive->Read(checksums_entry->second, kRootFileReadLimit);
  if (!checksum_bytes) return base::Fail(packageError("无法读取插件校验清单"));
  auto signature_text = archive->Read(signature_entry->second, kRootFileReadLimit);
  if (!signature_text) return base::Fail(packageError("无法读取插件签名"));

  VELMAR_ASSIGN_OR_RETURN(auto listed,
                          verifySignedChecksums(trusted, found.Manifest, *checksum_bytes, *signature_text));
  VELMAR_TRY(verifyChecksums(*archive, files, listed));

  // The platform comes last, so a package that fails its checks is reported for that even when it
  // is meant for another system. OfficialCatalog passes false, which lets it list packages this
  // system cannot run.
  if (demand_platform && !found.Manifest.Supports(currentPlatform())) {
    return base::Fail(packageError("插件不支持当前系统 " + currentPlatform()));
  }
  // Must be computed before checksum_bytes is moved into the result.
  std::string digest = sha256Hex(*checksum_bytes);
  return VerifiedPackage{.RootPrefix = std::move(found.RootPrefix),
                         .Manifest = std::move(found.Manifest),
                         .ChecksumBytes = std::move(*checksum_bytes),
                         .Files = std::move(files),
                         .Digest = std::move(digest),
                         .Archive = std::move(archive)};
}

}  // namespace velmar::plugins
