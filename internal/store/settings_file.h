// The settings file's form (YAML, "config.yaml") and the secrets the settings hold.
//
// The file has the keys of the settings record (domain/settings.h) nested as mappings. It never
// holds a key: encodeSettingsFile leaves every apiKey out and sets each apiKeyConfigured flag from
// whether its key is non-empty; the keys themselves live in the credential store, one entry per
// key (settingsSecrets names them). The executive assistant's personality is left out while all of
// it is empty.
//
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/settings.h"

namespace velmar::store {

// The YAML text of the settings file for the record.
std::string encodeSettingsFile(const domain::Settings& settings);

// DefaultSettings with the file's keys applied over it: keys present replace the defaults, keys
// missing keep them, unknown keys are ignored. Fails on malformed YAML, a repeated key or a value
// of the wrong type, with the line ("yaml: line 3: model.maxOutputTokens must be an integer").
// Keys found in the file (an older file written in clear text) are kept in the record.
base::Result<domain::Settings> decodeSettingsFile(std::string_view text);

// The key fields of the record with the credential-store user of each (service
// platform::kCredentialService): the model key, one per model provider (by name), the
// transcription and text-to-speech keys, one per web-search provider (by name).
std::vector<std::pair<std::string, std::string*>> settingsSecrets(domain::Settings& settings);
// The same as user -> key; of two providers with one name the later one's key counts.
std::map<std::string, std::string> settingsSecretValues(const domain::Settings& settings);

}  // namespace velmar::store
