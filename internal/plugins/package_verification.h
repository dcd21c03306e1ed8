// Verification of a plugin package held in memory: size, entry paths, the package root, the
// manifest, the Ed25519 signature over "checksums.json" by a trusted publisher, the checksum of
// every other file, and the platform gate. The signature covers the checksum list and the list
// covers every other file, so no byte of a verified package escapes the signature. Writes nothing.
//
// Every refusal is an error whose whole text is the message shown to the user.
// Thread-safety: pure functions; a VerifiedPackage's archive is read by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/plugins/manifest.h"
#include "internal/plugins/trusted_publishers.h"
#include "internal/plugins/zip_archive.h"

namespace velmar::plugins {

// The most a package, and the sum of its files' declared sizes, may hold: 64 MiB.
inline constexpr size_t kMaxPackageBytes = 67'108'864;

// This build's platform as manifests name it: "linux-amd64" here.
std::string currentPlatform();

struct VerifiedPackage {
  std::string RootPrefix;  // "" or the root folder with a final "/"
  plugins::Manifest Manifest;
  std::string ChecksumBytes;  // "checksums.json" as it stands in the package
  // Relative path → entry, for every file ("checksums.json" and "signature.ed25519" included).
  std::map<std::string, ZipEntry> Files;
  std::string Digest;  // lower-case hex SHA-256 of ChecksumBytes
  std::shared_ptr<ZipArchive> Archive;
};

// The size check ("插件包为空或超过 64MB"), then verifyPackage of the opened archive
// ("插件包不是有效 ZIP").
base::Result<VerifiedPackage> verifyRawPackage(std::string_view bytes, const TrustedKeys& trusted,
                                               bool demand_platform);
// Every check from the manifest search on; demand_platform adds the platform gate
// ("插件不支持当前系统 linux-amd64").
base::Result<VerifiedPackage> verifyPackage(std::shared_ptr<ZipArchive> archive, const TrustedKeys& trusted,
                                            bool demand_platform);

struct ManifestEntry {
  std::string RootPrefix;
  plugins::Manifest Manifest;
};
base::Result<ManifestEntry> manifestFromZip(const ZipArchive& archive);

// The files of the package root by relative path.
base::Result<std::map<std::string, ZipEntry>> collectZipFiles(const ZipArchive& archive,
                                                              std::string_view root_prefix);

// The path of an entry relative to the root; nullopt for an entry that does not count (the root
// folder itself).
base::Result<std::optional<std::string>> relativeZipPath(std::string_view name, std::string_view root_prefix);

struct ChecksumFile {
  std::string Path;
  std::string SHA256;
};
// The checksum list's files ("插件校验清单格式无效" unless it parses with the algorithm "sha256").
base::Result<std::vector<ChecksumFile>> parseChecksumList(std::string_view checksum_bytes);

// The checksum list once the manifest's publisher is trusted ("插件发布者不受信任"), the signature
// over checksum_bytes is theirs ("插件签名验证失败") and the list parses ("插件校验清单格式无效").
base::Result<std::vector<ChecksumFile>> verifySignedChecksums(const TrustedKeys& trusted,
                                                              const Manifest& manifest,
                                                              std::string_view checksum_bytes,
                                                              std::string_view signature_text);

base::Status verifyChecksums(const ZipArchive& archive, const std::map<std::string, ZipEntry>& files,
                             const std::vector<ChecksumFile>& listed);

}  // namespace velmar::plugins
