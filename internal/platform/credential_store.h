// The credential store: where every secret of the system lives (model, speech and web-search keys,
// the Weixin bot token, the cloud node secret and account tokens, the ChatGPT account credential).
//
// A secret is one entry named by a service and a user (an account name). Every entry of the
// system uses the service kCredentialService; the user names are listed below, so that no two
// subsystems pick the same one. Secrets never go into the settings file, another JSON file, a log
// line or an error text: the implementations below keep that rule for everything they return.
//
// Implementations:
// - SecretServiceStore (secret_service_store.h): the desktop's Secret Service over D-Bus.
// - FallbackFileStore (fallback_file_store.h): a JSON file with mode 0600, for machines where no
//   Secret Service answers.
// - NewDefaultCredentialStore (default_credential_store.h): picks one of the two at first use;
//   what the program uses.
// - MemoryCredentialStore (memory_credential_store.h): in memory only, for tests.
//
// Errors: Get of a missing entry is ErrCredentialNotFound (compare with base::Is); every other
// failure (the store cannot be reached, timed out, refused the value) comes back as an error whose
// text names the entry but never the secret. A context that has ended gives its own error.
//
// Thread-safety: every implementation may be called from any thread at any time.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::platform {

// The service name of every entry of the system.
inline constexpr std::string_view kCredentialService = "velmar-go";

// User names of the entries. Settings keys:
inline constexpr std::string_view kCredentialUserModel = "model";  // the single-provider model key
inline constexpr std::string_view kCredentialUserSpeechTranscription = "speech-transcription";
inline constexpr std::string_view kCredentialUserSpeechTextToSpeech = "speech-text-to-speech";
// One entry per configured model provider and per web-search provider, by provider name.
std::string ModelProviderCredentialUser(std::string_view provider_name);  // "model-provider:" + name
std::string WebSearchCredentialUser(std::string_view provider_name);      // "web-search:" + name
// Secrets outside the settings:
inline constexpr std::string_view kCredentialUserOpenAICodex = "openai-codex";    // ChatGPT credential JSON
inline constexpr std::string_view kCredentialUserCloudNode = "cloud-node";        // node secret
inline constexpr std::string_view kCredentialUserCloudAccount = "cloud-account";  // account tokens JSON
inline constexpr std::string_view kCredentialUserWeixinBotToken = "weixin-bot-token";

// Get of an entry that does not exist.
extern const base::Error ErrCredentialNotFound;  // "credential not found"; kNotFound

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret of the entry, or ErrCredentialNotFound.
  virtual base::Result<std::string> Get(const base::Context& ctx, std::string_view service,
                                        std::string_view user) = 0;
  // Creates or replaces the entry. The secret must be valid UTF-8 without NUL characters (all
  // secrets of the system are text); service and user must not be empty.
  virtual base::Status Set(const base::Context& ctx, std::string_view service, std::string_view user,
                           std::string_view secret) = 0;
  // Removes the entry. Removing an entry that does not exist succeeds.
  virtual base::Status Delete(const base::Context& ctx, std::string_view service, std::string_view user) = 0;

 protected:
  CredentialStore() = default;
  CredentialStore(const CredentialStore&) = default;
  CredentialStore& operator=(const CredentialStore&) = default;
};

// The checks every implementation applies before touching its storage: a live context, non-empty
// names, and for Set a secret of valid UTF-8 without NUL. The error names the entry, never the
// secret.
base::Status CheckCredentialCall(const base::Context& ctx, std::string_view service, std::string_view user);
base::Status CheckCredentialSecret(std::string_view service, std::string_view user, std::string_view secret);

// "service/user": how errors and logs name an entry.
std::string CredentialEntryName(std::string_view service, std::string_view user);

}  // namespace velmar::platform
