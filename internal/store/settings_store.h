// The settings views of the store (settings.cpp).
//
// The store holds the one settings record of the program, read from the settings file when it
// opened. Every read hands out a normalised copy (settings_normalize.h: defaults in place of
// blanks, valid values, every built-in position and team template merged in), keys included:
// the keys live in the credential store and never in the file, which holds only the
// apiKeyConfigured flags. Every read, read-modify-write and file write is serialised under one
// settings lock. A write puts the credential entries and then the file in place (the file
// atomically, mode 0600, its folder made 0700 when missing) before the record changes, so a failed write
// leaves the record, the file and the entries as they were. Without a settings file (an empty path) the
// record lives in memory only.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <functional>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"

namespace velmar::store {

// The settings as their readers see them: all that a consumer of the settings needs.
class SettingsReader {
 public:
  virtual ~SettingsReader() = default;

  // A normalised copy of the record; the only error is the context's.
  virtual base::Result<domain::Settings> GetSettings(const base::Context& ctx) = 0;

 protected:
  SettingsReader() = default;
  SettingsReader(const SettingsReader&) = default;
  SettingsReader& operator=(const SettingsReader&) = default;
};

// Reading and writing the settings record.
class SettingsStore : public SettingsReader {
 public:
  ~SettingsStore() override = default;

  // Normalises settings and makes it the record, writing the file and the keys; replaces the whole
  // record, so a caller changing a part uses UpdateSettings. Returns the write's error.
  virtual base::Status SaveSettings(const base::Context& ctx, const domain::Settings& settings) = 0;
  // Hands change a normalised copy of the record under the settings lock; what it returns is
  // normalised, written and becomes the record, and is returned. An error of change is returned
  // as it is and nothing changes. change must not call the store's settings operations (the lock
  // is held).
  using SettingsChange = std::function<base::Result<domain::Settings>(domain::Settings current)>;
  virtual base::Result<domain::Settings> UpdateSettings(const base::Context& ctx,
                                                        const SettingsChange& change) = 0;

 protected:
  SettingsStore() = default;
  SettingsStore(const SettingsStore&) = default;
  SettingsStore& operator=(const SettingsStore&) = default;
};

}  // namespace velmar::store
