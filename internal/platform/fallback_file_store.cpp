#include "internal/platform/fallback_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/utf8.h"
#include "internal/platform/atomic_file.h"

namespace velmar::platform {
namespace {

constexpr int kFileVersion = 1;

}  // namespace

FallbackFileStore::FallbackFileStore(std::string path) : path_(std::move(path)) {}

base::Result<FallbackFileStore::Entries> FallbackFileStore::ReadLocked() const {
  VELMAR_ASSIGN_OR_RETURN(const std::optional<std::string> file, ReadFileIfExists(path_));
  Entries entries;
  if (!file || file->empty()) return entries;
  const std::string& text = *file;

  // The parser's own messages quote the text around a fault, which may be a secret: the error
  // names the file only.
  const base::Error invalid = base::Error::New("凭据文件 " + path_ + " 的内容无效");
  // The parse would put U+FFFD for bytes that are not UTF-8, so a damaged secret would pass for one.
  if (!base::utf8::Valid(text)) return base::Fail(invalid);
  const base::Result<base::AnyJson> parsed = base::ParseAnyJson(text);
  if (!parsed || !parsed->is_object()) return base::Fail(invalid);
  const base::AnyJson& doc = *parsed;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer() || version->get<int64_t>() != kFileVersion) {
    return base::Fail(invalid);
  }
  auto credentials = doc.find("credentials");
  if (credentials == doc.end() || !credentials->is_object()) return base::Fail(invalid);
  for (auto service = credentials->begin(); service != credentials->end(); ++service) {
    if (!service->is_object()) return base::Fail(invalid);
    for (auto user = service->begin(); user != service->end(); ++user) {
      if (!user->is_string()) return base::Fail(invalid);
      entries[{service.key(), user.key()}] = user->get<std::string>();
    }
  }
  return entries;
}

base::Status FallbackFileStore::WriteLocked(const Entries& entries) const {
  if (entries.empty()) {
    // Nothing left to keep: no file at all is the clearest state.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return base::Fail(base::OSError("remove", path_, errno));
    return base::Ok();
  }
  base::Json credentials = base::Json::object();
  for (const auto& [key, secret] : entries) {
    // Secrets are checked to be valid UTF-8 before they get here, but the names are not (a provider
    // name is user input), and JSON cannot hold one that is not text: the encoder would replace its
    // bytes, and the secret would come back under another name.
    if (!base::utf8::Valid(key.first) || !base::utf8::Valid(key.second)) {
      return base::Fail("凭据文件 " + path_ + " 无法保存不是有效 UTF-8 文本的凭据名称");
    }
    credentials[key.first][key.second] = secret;
  }
  const std::string text = base::EncodeJsonIndented(base::Json{{"version", kFileVersion},
                                                               {"credentials", std::move(credentials)}}) +
                           "\n";
  const std::string dir = std::filesystem::path(path_).parent_path().string();
  VELMAR_TRY(MakeDirectories(dir, 0700));
  return WriteFileAtomic(path_, text, AtomicWriteOptions{.mode = 0600});
}

base::Result<std::string> FallbackFileStore::Get(const base::Context& ctx, std::string_view service,
                                                 std::string_view user) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(const Entries entries, ReadLocked());
  auto it = entries.find({std::string(service), std::string(user)});
  if (it == entries.end()) return base::Fail(ErrCredentialNotFound);
  return it->second;
}

base::Status FallbackFileStore::Set(const base::Context& ctx, std::string_view service, std::string_view user,
                                    std::string_view secret) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  VELMAR_TRY(CheckCredentialSecret(service, user, secret));
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(Entries entries, ReadLocked());
  entries[{std::string(service), std::string(user)}] = std::string(secret);
  if (auto written = WriteLocked(entries); !written) {
    return base::Fail(
        base::Error::Wrap("保存凭据 " + CredentialEntryName(service, user) + " 失败", written.error()));
  }
  return base::Ok();
}

base::Status FallbackFileStore::Delete(const base::Context& ctx, std::string_view service,
                                       std::string_view user) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(Entries entries, ReadLocked());
  if (entries.erase({std::string(service), std::string(user)}) == 0) return base::Ok();
  if (auto written = WriteLocked(entries); !written) {
    return base::Fail(
        base::Error::Wrap("删除凭据 " + CredentialEntryName(service, user) + " 失败", written.error()));
  }
  return base::Ok();
}

base::Result<FallbackFileStore::Entries> FallbackFileStore::List(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  std::lock_guard lock(mu_);
  return ReadLocked();
}

}  // namespace velmar::platform
