// The speech settings: recognition (GET and PUT /api/settings/transcription) and synthesis (GET and
// PUT /api/settings/speech). Blank values read as the defaults, modes are reduced to their known
// values, a blank key keeps the stored one, and no answer carries a key.
#include "internal/api/json_response.h"
#include "internal/api/payload_object.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/routes.h"
#include "internal/api/settings/settings_values.h"
#include "internal/base/text.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {
namespace {

struct SaveTranscriptionSettingsRequest {
  std::string APIKey, WorkspaceID, Model, Endpoint;
};

// The posted names are in snake_case while the answers below use camelCase, so a new field needs
// its name added in both places.
constexpr auto JsonFields(std::type_identity<SaveTranscriptionSettingsRequest>) {
  using base::JsonField;
  using R = SaveTranscriptionSettingsRequest;
  return std::tuple{JsonField("api_key", &R::APIKey), JsonField("workspace_id", &R::WorkspaceID),
                    JsonField("model", &R::Model), JsonField("endpoint", &R::Endpoint)};
}

// A save takes every field but the key from the body alone, Enabled included; nothing else is
// merged from the stored settings.
struct SaveTextToSpeechSettingsRequest {
  std::string APIKey, WorkspaceID, Model, Voice, Language, Instructions, Endpoint;
  bool Enabled = false;
  std::string PlaybackMode, VoiceInputMode, VoiceSendMode;
};

constexpr auto JsonFields(std::type_identity<SaveTextToSpeechSettingsRequest>) {
  using base::JsonField;
  using R = SaveTextToSpeechSettingsRequest;
  return std::tuple{JsonField("api_key", &R::APIKey),
                    JsonField("workspace_id", &R::WorkspaceID),
                    JsonField("model", &R::Model),
                    JsonField("voice", &R::Voice),
                    JsonField("language", &R::Language),
                    JsonField("instructions", &R::Instructions),
                    JsonField("endpoint", &R::Endpoint),
                    JsonField("enabled", &R::Enabled),
                    JsonField("playback_mode", &R::PlaybackMode),
                    JsonField("voice_input_mode", &R::VoiceInputMode),
                    JsonField("voice_send_mode", &R::VoiceSendMode)};
}

std::string trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// Returns the trimmed text, not the value as given: " x " gives "x", and "   " gives the fallback.
std::string orDefault(std::string_view value, std::string_view fallback) {
  std::string text = trimmed(value);
  return text.empty() ? std::string(fallback) : text;
}

// The value when it is exactly the one other mode, else the default mode.
std::string mode(std::string_view value, std::string_view other, std::string_view fallback) {
  // The comparison is exact and does no trimming. The save handler trims before calling, while the
  // payload passes stored values as they are, so a stored mode with surrounding spaces reads as
  // the fallback.
  return std::string(value == other ? other : fallback);
}

// A blank posted key keeps the stored one; the flag says whether one is stored now.
template <class Section>
void keepKey(Section& next, const Section& stored, std::string_view posted) {
  // The caller must pass the posted key already trimmed, or a key of spaces would replace the
  // stored one. Since blank means keep, a save can replace a key but cannot clear it.
  next.APIKey = posted.empty() ? trimmed(stored.APIKey) : std::string(posted);
  // Worked out after the key is settled, so it also covers the kept one: a stored key of only
  // spaces trims to nothing and gives false.
  next.APIKeyConfigured = !next.APIKey.empty();
}

// The key field goes out as an empty string, and apiKeyConfigured is the only sign that one is
// stored. Workspace and endpoint have no default and are sent as stored, even when blank.
base::Json transcriptionSettingsPayload(const domain::TranscriptionSettings& s) {
  // Either the stored flag or a non-blank key is enough, so settings that hold a key without the
  // flag still report it as configured.
  return objectJson({{"apiKey", ""},
                     {"apiKeyConfigured", s.APIKeyConfigured || !base::TrimSpace(s.APIKey).empty()},
                     {"workspaceId", s.WorkspaceID},
                     {"model", orDefault(s.Model, domain::kDefaultTranscriptionModel)},
                     {"endpoint", s.Endpoint}});
}

// Defaults and mode reduction are applied again on reading, so stored values that did not pass
// through the save below still come out as known modes and non-blank choices.
base::Json textToSpeechSettingsPayload(const domain::TextToSpeechSettings& s) {
  return objectJson(
      {{"apiKey", ""},
       {"apiKeyConfigured", s.APIKeyConfigured || !base::TrimSpace(s.APIKey).empty()},
       {"workspaceId", s.WorkspaceID},
       {"model", orDefault(s.Model, domain::kDefaultTextToSpeechModel)},
       {"voice", orDefault(s.Voice, domain::kDefaultTextToSpeechVoice)},
       {"language", orDefault(s.Language, domain::kDefaultTextToSpeechLanguage)},
       {"instructions", orDefault(s.Instructions, domain::kDefaultTextToSpeechInstructions)},
       {"endpoint", s.Endpoint},
       {"enabled", s.Enabled},
       {"playbackMode", mode(s.PlaybackMode, domain::kSpeechModeInterrupt, domain::kSpeechModeQueue)},
       {"voiceInputMode", mode(s.VoiceInputMode, domain::kVoiceInputAlwaysOn, domain::kVoiceInputManual)},
       {"voiceSendMode", mode(s.VoiceSendMode, domain::kSpeechModeInterrupt, domain::kSpeechModeQueue)}});
}

}  // namespace

void SettingsRoutes::handleGetTranscriptionSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeSettingsSection(w, transcriptionSettingsPayload(settings->Transcription));
}

void SettingsRoutes::handleSaveTranscriptionSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SaveTranscriptionSettingsRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  // Holds all that the request alone decides. The key is left out here because a blank one can
  // only be resolved against the stored settings, inside the update.
  domain::TranscriptionSettings next{.WorkspaceID = trimmed(req.WorkspaceID),
                                     .Model = orDefault(req.Model, domain::kDefaultTranscriptionModel),
                                     .Endpoint = trimmed(req.Endpoint)};
  // Trimmed here because keepKey tests for emptiness only.
  const std::string key = trimmed(req.APIKey);
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        // Done inside the update so that the kept key comes from the same settings that are being
        // replaced. The assignment swaps the whole transcription section, so without this step a
        // blank posted key would erase the stored one; the other sections of current go back
        // untouched.
        keepKey(next, current.Transcription, key);
        current.Transcription = next;
        return current;
      });
  if (!saved) return writeError(w, saved.error());
  // Answers from what the store returned rather than from the request, through the same payload as
  // the GET, so both show the same shape and neither shows the key.
  writeSettingsSection(w, transcriptionSettingsPayload(saved->Transcription));
}

void SettingsRoutes::handleGetTextToSpeechSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeSettingsSection(w, textToSpeechSettingsPayload(settings->TextToSpeech));
}

void SettingsRoutes::handleSaveTextToSpeechSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SaveTextToSpeechSettingsRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  // Defaults are written into the settings as ordinary values, so a blank model is saved as
  // today's default and would not follow a later change of that constant. An unknown mode is not
  // an error: it is saved as queue or manual.
  domain::TextToSpeechSettings next{
      .WorkspaceID = trimmed(req.WorkspaceID),
      .Model = orDefault(req.Model, domain::kDefaultTextToSpeechModel),
      .Voice = orDefault(req.Voice, domain::kDefaultTextToSpeechVoice),
      .Language = orDefault(req.Language, domain::kDefaultTextToSpeechLanguage),
      .Instructions = orDefault(req.Instructions, domain::kDefaultTextToSpeechInstructions),
      .Endpoint = trimmed(req.Endpoint),
      .Enabled = req.Enabled,
      .PlaybackMode = mode(trimmed(req.PlaybackMode), domain::kSpeechModeInterrupt, domain::kSpeechModeQueue),
      .VoiceInputMode = mode(trimmed(req.VoiceInputMode), domain::kVoiceInputAlwaysOn, domain::kVoiceInputManual),
      .VoiceSendMode = mode(trimmed(req.VoiceSendMode), domain::kSpeechModeInterrupt, domain::kSpeechModeQueue)};
  // As with transcription, trimming comes first so that a key of spaces counts as blank.
  const std::string key = trimmed(req.APIKey);
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        // Reads the synthesis section's own key; recognition and synthesis keep separate keys, and
        // saving one leaves the other alone.
        keepKey(next, current.TextToSpeech, key);
        current.TextToSpeech = next;
        return current;
      });
  if (!saved) return writeError(w, saved.error());
  writeSettingsSection(w, textToSpeechSettingsPayload(saved->TextToSpeech));
}

}  // namespace velmar::api::settings
