// MemorySettings: a settings reader for tests of the settings' consumers, holding one record in
// memory (the defaults until a test changes them), so that those tests need no database.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <functional>
#include <mutex>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/store/settings_store.h"

namespace velmar::testsupport {

class MemorySettings final : public store::SettingsReader {
 public:
  // A copy of the record; the only error is the context's, as the store's.
  base::Result<domain::Settings> GetSettings(const base::Context& ctx) override {
    if (auto err = ctx.Err()) return base::Fail(*err);
    std::lock_guard lock(mu_);
    return settings_;
  }

  // Changes the record in place; later reads see the change.
  void Update(const std::function<void(domain::Settings&)>& change) {
    std::lock_guard lock(mu_);
    change(settings_);
  }

 private:
  std::mutex mu_;
  domain::Settings settings_ = domain::DefaultSettings();
};

}  // namespace velmar::testsupport
