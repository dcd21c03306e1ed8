#include "internal/platform/default_credential_store.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "internal/logging/attr.h"
#include "internal/platform/fallback_file_store.h"

namespace velmar::platform {
namespace {

class DefaultCredentialStore final : public CredentialStore {
 public:
  explicit DefaultCredentialStore(DefaultCredentialStoreOptions options)
      : options_(std::move(options)), fallback_(options_.fallback_path) {}

  base::Result<std::string> Get(const base::Context& ctx, std::string_view service,
                                std::string_view user) override {
    VELMAR_TRY(CheckCredentialCall(ctx, service, user));
    VELMAR_ASSIGN_OR_RETURN(SecretServiceStore * primary, Choose(ctx));
    if (primary == nullptr) return fallback_.Get(ctx, service, user);
    auto found = primary->Get(ctx, service, user);
    if (found || !base::Is(found.error(), ErrCredentialNotFound)) return found;
    // Left in the file by a run without the Secret Service, and not moved yet. The file is only a
    // leftover here: one that cannot be read does not make a missing entry an error.
    auto in_file = fallback_.Get(ctx, service, user);
    if (in_file) return in_file;
    return found;
  }

  base::Status Set(const base::Context& ctx, std::string_view service, std::string_view user,
                   std::string_view secret) override {
    VELMAR_TRY(CheckCredentialCall(ctx, service, user));
    VELMAR_ASSIGN_OR_RETURN(SecretServiceStore * primary, Choose(ctx));
    if (primary == nullptr) return fallback_.Set(ctx, service, user, secret);
    VELMAR_TRY(primary->Set(ctx, service, user, secret));
    // An older copy in the file would only shadow nothing (the Secret Service is asked first), but
    // it is a secret lying around: remove it.
    (void)fallback_.Delete(ctx, service, user);
    return base::Ok();
  }

  base::Status Delete(const base::Context& ctx, std::string_view service, std::string_view user) override {
    VELMAR_TRY(CheckCredentialCall(ctx, service, user));
    VELMAR_ASSIGN_OR_RETURN(SecretServiceStore * primary, Choose(ctx));
    if (primary == nullptr) return fallback_.Delete(ctx, service, user);
    VELMAR_TRY(primary->Delete(ctx, service, user));
    // A leftover copy, if the file can be read. One that stays readable there would be found by
    // Get again, so the entry is not gone and the delete has failed.
    if (auto leftover = fallback_.Delete(ctx, service, user); !leftover) {
      if (fallback_.Get(ctx, service, user)) return leftover;
    }
    return base::Ok();
  }

 private:
  // The Secret Service store when it was chosen, null for the fallback file.
  base::Result<SecretServiceStore*> Choose(const base::Context& ctx) {
    std::lock_guard lock(mu_);
    if (chosen_) return primary_.get();
    auto candidate = std::make_unique<SecretServiceStore>(options_.secret_service);
    if (auto probed = candidate->Probe(ctx); !probed) {
      if (auto err = ctx.Err()) return base::Fail(*err);
      chosen_ = true;
      options_.logger.Warn("系统凭据存储不可用，密钥改存本地文件",
                           {{"path", options_.fallback_path}, logging::ErrorAttr(probed.error())});
      return nullptr;
    }
    primary_ = std::move(candidate);
    chosen_ = true;
    MoveFileEntries(ctx);
    return primary_.get();
  }

  // Moves what the fallback file holds into the Secret Service; an entry that fails stays in the
  // file (Get still finds it there) and is tried again by the next store.
  void MoveFileEntries(const base::Context& ctx) {
    auto entries = fallback_.List(ctx);
    if (!entries) {
      options_.logger.Warn("读取本地凭据文件失败",
                           {{"path", options_.fallback_path}, logging::ErrorAttr(entries.error())});
      return;
    }
    int moved = 0;
    for (const auto& [key, secret] : *entries) {
      const auto& [service, user] = key;
      if (!primary_->Set(ctx, service, user, secret)) continue;
      auto back = primary_->Get(ctx, service, user);
      if (!back || *back != secret) continue;
      if (fallback_.Delete(ctx, service, user)) ++moved;
    }
    if (moved > 0) {
      options_.logger.Info("本地凭据文件中的密钥已移入系统凭据存储",
                           {{"path", options_.fallback_path}, {"count", moved}});
    }
  }

  DefaultCredentialStoreOptions options_;
  FallbackFileStore fallback_;
  std::mutex mu_;  // guards the choice (chosen_, primary_) and serialises the probe
  bool chosen_ = false;
  std::unique_ptr<SecretServiceStore> primary_;
};

}  // namespace

std::shared_ptr<CredentialStore> NewDefaultCredentialStore(DefaultCredentialStoreOptions options) {
  return std::make_shared<DefaultCredentialStore>(std::move(options));
}

std::string FallbackCredentialPathFor(const std::string& config_path) {
  return (std::filesystem::path(config_path).parent_path() / kFallbackCredentialFileName).string();
}

}  // namespace velmar::platform
