/*
 * Turns a settings record into the text of the settings file and back. Encoding works on a copy:
 * it derives the configured flags from the keys, then blanks the keys through the pointers of
 * settingsSecrets. That one list also names the credential entries, so a key field missing from it
 * would be neither blanked here nor stored there.
 */
#include "internal/store/settings_file.h"

#include "internal/platform/credential_store.h"
#include "internal/yamlfile/yaml.h"

namespace velmar::store {
namespace {

constexpr std::string_view kFileHeader =
    "# Velmar settings. API keys are kept in the system's credential store, never in this file.\n";

}  // namespace

std::vector<std::pair<std::string, std::string*>> settingsSecrets(domain::Settings& s) {
  // The pointers reach into s: they hold only while s lives and its provider containers keep their
  // elements in place.
  std::vector<std::pair<std::string, std::string*>> out;
  out.emplace_back(std::string(platform::kCredentialUserModel), &s.Model.APIKey);
  for (auto& provider : s.Model.Providers) {
    out.emplace_back(platform::ModelProviderCredentialUser(provider.Name), &provider.APIKey);
  }
  out.emplace_back(std::string(platform::kCredentialUserSpeechTranscription), &s.Transcription.APIKey);
  out.emplace_back(std::string(platform::kCredentialUserSpeechTextToSpeech), &s.TextToSpeech.APIKey);
  for (auto& [name, provider] : s.WebSearch.Providers) {
    out.emplace_back(platform::WebSearchCredentialUser(name), &provider.APIKey);
  }
  return out;
}

std::map<std::string, std::string> settingsSecretValues(const domain::Settings& settings) {
  // settingsSecrets hands out writable pointers, so a const record has to be copied first.
  domain::Settings copy = settings;
  std::map<std::string, std::string> out;
  for (const auto& [user, key] : settingsSecrets(copy)) out[user] = *key;
  return out;
}

std::string encodeSettingsFile(const domain::Settings& settings) {
  domain::Settings s = settings;
  // The flags are taken before the keys are cleared below; afterwards each would come out false.
  for (auto& provider : s.Model.Providers) provider.APIKeyConfigured = !provider.APIKey.empty();
  s.Transcription.APIKeyConfigured = !s.Transcription.APIKey.empty();
  s.TextToSpeech.APIKeyConfigured = !s.TextToSpeech.APIKey.empty();
  for (auto& [name, provider] : s.WebSearch.Providers) provider.APIKeyConfigured = !provider.APIKey.empty();
  for (auto& [user, key] : settingsSecrets(s)) key->clear();  // left out of the file when empty

  yamlfile::Node root = yamlfile::Encode(s);
  if (s.Company.Assistant.Personality == domain::AssistantPersonality{}) {
    if (yamlfile::Node* company = root.Find("company")) {
      if (yamlfile::Node* assistant = company->Find("assistant")) assistant->Remove("personality");
    }
  }
  return std::string(kFileHeader) + yamlfile::Emit(root);
}

base::Result<domain::Settings> decodeSettingsFile(std::string_view text) {
  // Decoding over the defaults is what lets a missing key keep its default value.
  domain::Settings s = domain::DefaultSettings();
  VELMAR_TRY(yamlfile::DecodeText(text, s));
  return s;
}

}  // namespace velmar::store
