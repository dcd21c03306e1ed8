// The settings record of the store: loading it from the settings file at opening, the three
// operations every subsystem uses, and the write that keeps the file and the credential store in
// line with the record.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "internal/logging/attr.h"
#include "internal/logging/logger.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/credential_store.h"
#include "internal/store/settings_file.h"
#include "internal/store/settings_normalize.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

using platform::kCredentialService;

// One credential entry as it was before a write changed it: what to put back when the write
// fails later on. A nullopt prior means the entry did not exist.
struct SecretUndo {
  std::string user;
  std::optional<std::string> prior;
};

// What the credential store holds for each settings entry, as far as this store knows: a value,
// nullopt for "no entry", or no element for "not asked yet".
using KnownSecrets = std::map<std::string, std::optional<std::string>>;

base::Result<std::optional<std::string>> ReadEntry(const base::Context& ctx, platform::CredentialStore& creds,
                                                   KnownSecrets& known, const std::string& user) {
  if (auto it = known.find(user); it != known.end()) return it->second;
  auto got = creds.Get(ctx, kCredentialService, user);
  if (!got) {
    if (!base::Is(got.error(), platform::ErrCredentialNotFound)) return base::Fail(got.error());
    known[user] = std::nullopt;
    return std::optional<std::string>();
  }
  known[user] = *got;
  return std::optional<std::string>(std::move(*got));
}

// Puts back what a failed write changed, newest change first. Runs whatever the caller's context
// says: the entries must not stay half-changed. An entry that cannot be put back is forgotten, so
// that the next write asks the store again.
void Rollback(const base::Context& ctx, platform::CredentialStore& creds, KnownSecrets& known,
              const std::vector<SecretUndo>& undo) {
  const base::Context final_ctx = base::WithoutCancel(ctx);
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    const base::Status restored = it->prior ? creds.Set(final_ctx, kCredentialService, it->user, *it->prior)
                                            : creds.Delete(final_ctx, kCredentialService, it->user);
    if (restored) {
      known[it->user] = it->prior;
    } else {
      known.erase(it->user);
      logging::Default().Warn("恢复凭据失败",
                              {{"entry", platform::CredentialEntryName(kCredentialService, it->user)},
                               logging::ErrorAttr(restored.error())});
    }
  }
}

// Brings the credential store in line with next: every non-empty key stored (written, then read
// back), the entries of empty keys and of providers that next no longer has removed. Entries that
// already hold the right value are left alone. On failure everything changed here is put back and
// the error returned.
base::Status SyncSecrets(const base::Context& ctx, platform::CredentialStore* creds, KnownSecrets& known,
                         const domain::Settings& previous, const domain::Settings& next,
                         std::vector<SecretUndo>& undo) {
  const std::map<std::string, std::string> wanted = settingsSecretValues(next);
  std::set<std::string> gone;
  for (const auto& [user, key] : settingsSecretValues(previous)) {
    if (!wanted.contains(user)) gone.insert(user);
  }
  for (const auto& [user, value] : known) {
    if (value.has_value() && !wanted.contains(user)) gone.insert(user);
  }
  if (creds == nullptr) {
    for (const auto& [user, key] : wanted) {
      if (!key.empty()) return base::Fail("没有可用的凭据存储，无法保存密钥");
    }
    return base::Ok();
  }

  auto step = [&](const std::string& user, const std::string& key) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(const std::optional<std::string> prior, ReadEntry(ctx, *creds, known, user));
    if (key.empty()) {
      if (!prior.has_value()) return base::Ok();
      undo.push_back({user, prior});
      VELMAR_TRY(creds->Delete(ctx, kCredentialService, user));
      known[user] = std::nullopt;
      return base::Ok();
    }
    if (prior == key) return base::Ok();
    undo.push_back({user, prior});
    known.erase(user);  // unknown until read back
    VELMAR_TRY(creds->Set(ctx, kCredentialService, user, key));
    auto back = creds->Get(ctx, kCredentialService, user);
    if (!back) return base::Fail(back.error());
    if (*back != key) {
      return base::Fail("凭据 " + platform::CredentialEntryName(kCredentialService, user) +
                        " 写入后读回的内容不一致");
    }
    known[user] = key;
    return base::Ok();
  };

  base::Status result = base::Ok();
  for (const auto& [user, key] : wanted) {
    result = step(user, key);
    if (!result) break;
  }
  if (result) {
    for (const std::string& user : gone) {
      result = step(user, "");
      if (!result) break;
    }
  }
  if (!result) {
    Rollback(ctx, *creds, known, undo);
    undo.clear();
    return result;
  }
  return base::Ok();
}

}  // namespace

base::Status SQLiteStore::writeSettingsLocked(const base::Context& ctx, const domain::Settings& previous,
                                              const domain::Settings& next) {
  if (config_path_.empty()) return base::Ok();
  VELMAR_TRY(CheckContext(ctx));
  const std::string dir = std::filesystem::path(config_path_).parent_path().string();
  VELMAR_TRY(platform::MakeDirectories(dir, 0700));

  // The credential entries first: the file then never says a key is configured that the store
  // does not hold, and a key found in clear text leaves the file only once its entry reads back.
  std::vector<SecretUndo> undo;
  VELMAR_TRY(SyncSecrets(ctx, credentials_.get(), known_secrets_, previous, next, undo));

  auto written = platform::WriteFileAtomic(
      config_path_, encodeSettingsFile(next),
      platform::AtomicWriteOptions{.mode = 0600, .before_rename = settings_write_hook_});
  if (!written) {
    if (credentials_ != nullptr) Rollback(ctx, *credentials_, known_secrets_, undo);
    return written;
  }
  return base::Ok();
}

base::Status SQLiteStore::LoadSettingsFile() {
  std::lock_guard lock(settings_mu_);
  settings_ = domain::DefaultSettings();
  if (config_path_.empty()) return base::Ok();

  auto text = platform::ReadFileIfExists(config_path_);
  if (!text) return base::Fail(base::Error::Wrap("读取配置文件 " + config_path_ + " 失败", text.error()));
  if (!*text || (*text)->empty()) return base::Ok();  // defaults, and nothing written

  auto decoded = decodeSettingsFile(**text);
  if (!decoded) {
    return base::Fail(base::Error::Wrap("读取配置文件 " + config_path_ + " 失败", decoded.error()));
  }
  domain::Settings loaded = std::move(*decoded);

  // Keys: one found in the file (an older file in clear text) is used as it is; every other one
  // comes from its credential entry. A store that cannot be read stops the opening: going on
  // without the key would make the next write remove its entry.
  const base::Context ctx;
  bool clear_text = false;
  for (auto& [user, key] : settingsSecrets(loaded)) {
    if (!key->empty()) {
      clear_text = true;
      continue;
    }
    if (credentials_ == nullptr) continue;
    auto stored = ReadEntry(ctx, *credentials_, known_secrets_, user);
    if (!stored)
      return base::Fail(base::Error::Wrap("读取配置文件 " + config_path_ + " 的密钥失败", stored.error()));
    if (stored->has_value()) *key = **stored;
  }

  domain::Settings normalized = normalizeSettings(loaded);
  const bool changed = normalized != loaded;
  settings_ = normalized;
  if (!changed && !clear_text) return base::Ok();

  // The file is brought up to date at once (and clear-text keys move to the credential store).
  // A failure leaves the file as it was and the program running on what it read; the next write
  // tries again.
  if (auto written = writeSettingsLocked(ctx, loaded, normalized); !written) {
    logging::Default().Warn("更新配置文件失败",
                            {{"path", config_path_}, logging::ErrorAttr(written.error())});
  }
  return base::Ok();
}

base::Result<domain::Settings> SQLiteStore::GetSettings(const base::Context& ctx) {
  VELMAR_TRY(CheckContext(ctx));
  std::lock_guard lock(settings_mu_);
  return normalizeSettings(settings_);
}

base::Status SQLiteStore::SaveSettings(const base::Context& ctx, const domain::Settings& settings) {
  VELMAR_TRY(CheckContext(ctx));
  std::lock_guard lock(settings_mu_);
  domain::Settings next = normalizeSettings(settings);
  VELMAR_TRY(writeSettingsLocked(ctx, settings_, next));
  settings_ = std::move(next);
  return base::Ok();
}

base::Result<domain::Settings> SQLiteStore::UpdateSettings(const base::Context& ctx,
                                                           const SettingsChange& change) {
  VELMAR_TRY(CheckContext(ctx));
  std::lock_guard lock(settings_mu_);
  VELMAR_ASSIGN_OR_RETURN(domain::Settings changed, change(normalizeSettings(settings_)));
  domain::Settings next = normalizeSettings(std::move(changed));
  VELMAR_TRY(writeSettingsLocked(ctx, settings_, next));
  settings_ = next;
  return next;
}

void SQLiteStore::SetSettingsWriteHook(std::function<base::Status(const std::string& temp_path)> hook) {
  std::lock_guard lock(settings_mu_);
  settings_write_hook_ = std::move(hook);
}

}  // namespace velmar::store
