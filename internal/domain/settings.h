// The settings record: every user setting of the system in one value, `Settings`, with its
// sections. The state store holds the one copy the program uses, reads it from the YAML settings
// file, normalises it and writes it back (internal/store, settings.h there); everything else reads
// a copy with GetSettings and changes it with UpdateSettings.
//
// The JSON keys of the field tables below are also the keys of the settings file; nested records
// are nested mappings. A field whose table entry says Omit::kEmpty is left out of the file and of
// JSON when empty. Lists are always written, an empty one as [].
//
// Secrets: every field named APIKey is a secret. The in-memory record carries it so that the
// system's own code can use it; the store keeps it in the credential store and never writes it to
// the file (each record with an APIKeyConfigured flag then says whether a key is stored). Nothing
// may log an APIKey or send it out in an answer.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/assistant_personality.h"
#include "internal/domain/id.h"
#include "internal/domain/plugin_installation.h"
#include "internal/domain/team_config.h"

namespace velmar::domain {

// ---- Defaults ----

inline constexpr int64_t kDefaultDetailRetentionDays = 7;
inline constexpr int64_t kDefaultTraceRetentionDays = 30;
inline constexpr int64_t kDefaultMetricRetentionDays = 90;
inline constexpr int64_t kDefaultMaxStorageMiB = 1024;
inline constexpr double kDefaultTemperature = 0.7;
inline constexpr int64_t kDefaultMaxOutputTokens = 16384;
inline constexpr std::string_view kDefaultTranscriptionModel = "paraformer-realtime-v2";
inline constexpr std::string_view kDefaultTextToSpeechModel = "qwen3-tts-flash";
inline constexpr std::string_view kDefaultTextToSpeechVoice = "Cherry";
inline constexpr std::string_view kDefaultTextToSpeechLanguage = "Chinese";
inline constexpr std::string_view kDefaultTextToSpeechInstructions = "用冷静、干练、略带秘书感的语气朗读。";
inline constexpr std::string_view kDefaultDecorationTheme = "classic";
inline constexpr std::string_view kDefaultOfficeStyle = "style-01";
inline constexpr std::string_view kDefaultOwnerTitle = "董事长";
inline constexpr std::string_view kDefaultAssistantTitle = "董事长助理";
inline constexpr std::string_view kDefaultOwnerAppearance = "chairman-01";
inline constexpr std::string_view kDefaultAssistantAppearance = "assistant-01";
inline constexpr int64_t kDefaultWebSearchMaxResults = 5;

// Playback and send modes of speech ("queue" unless exactly "interrupt").
inline constexpr std::string_view kSpeechModeQueue = "queue";
inline constexpr std::string_view kSpeechModeInterrupt = "interrupt";
inline constexpr std::string_view kVoiceInputManual = "manual";
inline constexpr std::string_view kVoiceInputAlwaysOn = "always_on";

// Web-search providers and Tavily's search depths.
inline constexpr std::string_view kWebSearchTavily = "tavily";
inline constexpr std::string_view kWebSearchBrave = "brave";
inline constexpr std::string_view kSearchDepthBasic = "basic";
inline constexpr std::string_view kSearchDepthAdvanced = "advanced";

// The authentication type of the provider "openai-codex": a ChatGPT account instead of a key.
inline constexpr std::string_view kAuthTypeChatGPTOAuth = "chatgpt_oauth";

// "text" or "multimodal": what a model accepts.
using ModelType = std::string;
inline constexpr std::string_view kModelTypeText = "text";
inline constexpr std::string_view kModelTypeMultimodal = "multimodal";

// ---- Sections ----

struct ObservabilitySettings {
  std::optional<bool> Enabled = true;  // diagnostics recording; absent counts as true
  bool RemoteEnabled = false;          // export to an OTLP collector
  int64_t DetailRetentionDays = kDefaultDetailRetentionDays;
  int64_t TraceRetentionDays = kDefaultTraceRetentionDays;
  int64_t MetricRetentionDays = kDefaultMetricRetentionDays;
  int64_t MaxStorageMiB = kDefaultMaxStorageMiB;

  bool operator==(const ObservabilitySettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<ObservabilitySettings>) {
  using base::JsonField;
  return std::tuple{JsonField("enabled", &ObservabilitySettings::Enabled),
                    JsonField("remoteEnabled", &ObservabilitySettings::RemoteEnabled),
                    JsonField("detailRetentionDays", &ObservabilitySettings::DetailRetentionDays),
                    JsonField("traceRetentionDays", &ObservabilitySettings::TraceRetentionDays),
                    JsonField("metricRetentionDays", &ObservabilitySettings::MetricRetentionDays),
                    JsonField("maxStorageMiB", &ObservabilitySettings::MaxStorageMiB)};
}

// One configured model provider; its name is the part before "/" in model names.
struct ProviderSettings {
  std::string Name;
  std::string AuthType;  // kAuthTypeChatGPTOAuth for "openai-codex", else empty
  std::string BaseURL;
  std::string APIKey;  // secret
  std::vector<std::string> Models;
  std::map<std::string, ModelType> ModelTypes;  // model name -> what it accepts
  bool APIKeyConfigured = false;
  bool Enabled = false;

  bool operator==(const ProviderSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<ProviderSettings>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("name", &ProviderSettings::Name),
                    JsonField("authType", &ProviderSettings::AuthType, kEmpty),
                    JsonField("baseUrl", &ProviderSettings::BaseURL),
                    JsonField("apiKey", &ProviderSettings::APIKey, kEmpty),
                    JsonField("models", &ProviderSettings::Models),
                    JsonField("modelTypes", &ProviderSettings::ModelTypes, kEmpty),
                    JsonField("apiKeyConfigured", &ProviderSettings::APIKeyConfigured),
                    JsonField("enabled", &ProviderSettings::Enabled)};
}

struct ModelSettings {
  std::string ProviderName;  // the single-provider form: provider, endpoint, model and key
  std::string BaseURL;
  std::string Model;
  std::string DefaultModel;            // "provider/model" used when nothing else names one
  std::string DefaultReasoningEffort;  // "low", "medium", "high" or empty
  std::string APIKey;                  // secret
  double Temperature = kDefaultTemperature;
  int64_t MaxOutputTokens = kDefaultMaxOutputTokens;
  std::vector<ProviderSettings> Providers;

  bool operator==(const ModelSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<ModelSettings>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("providerName", &ModelSettings::ProviderName),
                    JsonField("baseUrl", &ModelSettings::BaseURL),
                    JsonField("model", &ModelSettings::Model),
                    JsonField("defaultModel", &ModelSettings::DefaultModel),
                    JsonField("defaultReasoningEffort", &ModelSettings::DefaultReasoningEffort),
                    JsonField("apiKey", &ModelSettings::APIKey, kEmpty),
                    JsonField("temperature", &ModelSettings::Temperature),
                    JsonField("maxOutputTokens", &ModelSettings::MaxOutputTokens),
                    JsonField("providers", &ModelSettings::Providers)};
}

struct TranscriptionSettings {
  std::string APIKey;  // secret
  bool APIKeyConfigured = false;
  std::string WorkspaceID;
  std::string Model = std::string(kDefaultTranscriptionModel);
  std::string Endpoint;

  bool operator==(const TranscriptionSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<TranscriptionSettings>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("apiKey", &TranscriptionSettings::APIKey, kEmpty),
                    JsonField("apiKeyConfigured", &TranscriptionSettings::APIKeyConfigured),
                    JsonField("workspaceId", &TranscriptionSettings::WorkspaceID),
                    JsonField("model", &TranscriptionSettings::Model),
                    JsonField("endpoint", &TranscriptionSettings::Endpoint)};
}

struct TextToSpeechSettings {
  std::string APIKey;  // secret
  bool APIKeyConfigured = false;
  std::string WorkspaceID;
  std::string Model = std::string(kDefaultTextToSpeechModel);
  std::string Voice = std::string(kDefaultTextToSpeechVoice);
  std::string Language = std::string(kDefaultTextToSpeechLanguage);
  std::string Instructions = std::string(kDefaultTextToSpeechInstructions);
  std::string Endpoint;
  bool Enabled = true;
  std::string PlaybackMode = std::string(kSpeechModeQueue);     // "queue" or "interrupt"
  std::string VoiceInputMode = std::string(kVoiceInputManual);  // "manual" or "always_on"
  std::string VoiceSendMode = std::string(kSpeechModeQueue);    // "queue" or "interrupt"

  bool operator==(const TextToSpeechSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<TextToSpeechSettings>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("apiKey", &TextToSpeechSettings::APIKey, kEmpty),
                    JsonField("apiKeyConfigured", &TextToSpeechSettings::APIKeyConfigured),
                    JsonField("workspaceId", &TextToSpeechSettings::WorkspaceID),
                    JsonField("model", &TextToSpeechSettings::Model),
                    JsonField("voice", &TextToSpeechSettings::Voice),
                    JsonField("language", &TextToSpeechSettings::Language),
                    JsonField("instructions", &TextToSpeechSettings::Instructions),
                    JsonField("endpoint", &TextToSpeechSettings::Endpoint),
                    JsonField("enabled", &TextToSpeechSettings::Enabled),
                    JsonField("playbackMode", &TextToSpeechSettings::PlaybackMode),
                    JsonField("voiceInputMode", &TextToSpeechSettings::VoiceInputMode),
                    JsonField("voiceSendMode", &TextToSpeechSettings::VoiceSendMode)};
}

struct AudioRoutingSettings {
  std::string ListenInputDeviceID;
  std::string SpeakOutputDeviceID;

  bool operator==(const AudioRoutingSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<AudioRoutingSettings>) {
  using base::JsonField;
  return std::tuple{JsonField("listenInputDeviceId", &AudioRoutingSettings::ListenInputDeviceID),
                    JsonField("speakOutputDeviceId", &AudioRoutingSettings::SpeakOutputDeviceID)};
}

// An empty model name means the company's default model.
struct LongMemorySettings {
  bool Enabled = false;
  std::string ExtractModelName;
  std::string ConsolidationModelName;

  bool operator==(const LongMemorySettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<LongMemorySettings>) {
  using base::JsonField;
  return std::tuple{JsonField("enabled", &LongMemorySettings::Enabled),
                    JsonField("extractModelName", &LongMemorySettings::ExtractModelName),
                    JsonField("consolidationModelName", &LongMemorySettings::ConsolidationModelName)};
}

// The chairman.
struct OwnerProfile {
  std::string Name;
  std::string Title = std::string(kDefaultOwnerTitle);
  std::string Description;
  std::string Appearance = std::string(kDefaultOwnerAppearance);  // one of the chairman appearances
  bool Locked = false;  // the chairman confirmed the profile (the first-run setup is done)

  bool operator==(const OwnerProfile&) const = default;
};

constexpr auto JsonFields(std::type_identity<OwnerProfile>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &OwnerProfile::Name), JsonField("title", &OwnerProfile::Title),
                    JsonField("description", &OwnerProfile::Description),
                    JsonField("appearance", &OwnerProfile::Appearance),
                    JsonField("locked", &OwnerProfile::Locked)};
}

// The executive assistant.
struct AssistantProfile {
  std::string AgentID;
  std::string Name;
  std::string Title = std::string(kDefaultAssistantTitle);
  int64_t Age = 0;
  std::string Appearance = std::string(kDefaultAssistantAppearance);  // an executive-assistant appearance
  AssistantPersonality Personality;  // left out of the settings file when all of it is empty
  std::string ModelName;
  std::string ReasoningEffort;
  bool Enabled = false;
  bool Generated = false;                    // produced by the assistant generator
  std::map<std::string, base::JsonValue> Raw;  // the generator's unprocessed answer

  bool operator==(const AssistantProfile&) const = default;
};

constexpr auto JsonFields(std::type_identity<AssistantProfile>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("agentId", &AssistantProfile::AgentID),
                    JsonField("name", &AssistantProfile::Name),
                    JsonField("title", &AssistantProfile::Title),
                    JsonField("age", &AssistantProfile::Age),
                    JsonField("appearance", &AssistantProfile::Appearance),
                    JsonField("personality", &AssistantProfile::Personality),
                    JsonField("modelName", &AssistantProfile::ModelName),
                    JsonField("reasoningEffort", &AssistantProfile::ReasoningEffort),
                    JsonField("enabled", &AssistantProfile::Enabled),
                    JsonField("generated", &AssistantProfile::Generated),
                    JsonField("raw", &AssistantProfile::Raw, kEmpty)};
}

struct CompanySettings {
  std::string Name;
  std::string DecorationTheme = std::string(kDefaultDecorationTheme);
  std::string ChairmanOfficeStyle = std::string(kDefaultOfficeStyle);
  std::string ProjectOfficeStyle = std::string(kDefaultOfficeStyle);
  bool DesktopPetAutoStart = false;
  LongMemorySettings LongMemory;
  OwnerProfile Owner;
  AssistantProfile Assistant;

  bool operator==(const CompanySettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<CompanySettings>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &CompanySettings::Name),
                    JsonField("decorationTheme", &CompanySettings::DecorationTheme),
                    JsonField("chairmanOfficeStyle", &CompanySettings::ChairmanOfficeStyle),
                    JsonField("projectOfficeStyle", &CompanySettings::ProjectOfficeStyle),
                    JsonField("desktopPetAutoStart", &CompanySettings::DesktopPetAutoStart),
                    JsonField("longMemory", &CompanySettings::LongMemory),
                    JsonField("owner", &CompanySettings::Owner),
                    JsonField("assistant", &CompanySettings::Assistant)};
}

struct ProxySettings {
  std::string HTTP;
  std::string HTTPS;
  std::vector<std::string> NoProxy;

  bool operator==(const ProxySettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<ProxySettings>) {
  using base::JsonField;
  return std::tuple{JsonField("http", &ProxySettings::HTTP), JsonField("https", &ProxySettings::HTTPS),
                    JsonField("noProxy", &ProxySettings::NoProxy)};
}

struct WebSearchProviderSettings {
  std::string APIKey;  // secret
  bool APIKeyConfigured = false;
  std::string SearchDepth;  // Tavily only: "basic" or "advanced"

  bool operator==(const WebSearchProviderSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<WebSearchProviderSettings>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("apiKey", &WebSearchProviderSettings::APIKey, kEmpty),
                    JsonField("apiKeyConfigured", &WebSearchProviderSettings::APIKeyConfigured),
                    JsonField("searchDepth", &WebSearchProviderSettings::SearchDepth, kEmpty)};
}

struct WebSearchSettings {
  std::string Provider = std::string(kWebSearchTavily);        // "tavily" or "brave"
  int64_t MaxResults = kDefaultWebSearchMaxResults;            // 1 to 10
  std::map<std::string, WebSearchProviderSettings> Providers;  // exactly "tavily" and "brave"

  bool operator==(const WebSearchSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<WebSearchSettings>) {
  using base::JsonField;
  return std::tuple{JsonField("provider", &WebSearchSettings::Provider),
                    JsonField("maxResults", &WebSearchSettings::MaxResults),
                    JsonField("providers", &WebSearchSettings::Providers)};
}

struct McpEnvItem {
  std::string Name;
  std::string Value;

  bool operator==(const McpEnvItem&) const = default;
};

constexpr auto JsonFields(std::type_identity<McpEnvItem>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &McpEnvItem::Name), JsonField("value", &McpEnvItem::Value)};
}

// One MCP server; what the fields mean belongs to the MCP layer.
struct McpServerSettings {
  std::string Name;
  std::string Type;
  std::string Command;
  std::string URL;
  std::vector<std::string> Args;
  std::vector<McpEnvItem> Env;
  std::vector<std::string> PassEnv;
  std::string BearerTokenEnv;
  std::vector<McpEnvItem> Headers;
  std::vector<McpEnvItem> EnvHeaders;
  std::string Cwd;
  bool Enabled = false;
  std::string PermissionMode;
  // In memory only, never written: the server process gets exactly the listed Env items and
  // nothing of the program's own environment (set by the plugin layer).
  bool RestrictEnv = false;

  bool operator==(const McpServerSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<McpServerSettings>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &McpServerSettings::Name),
                    JsonField("type", &McpServerSettings::Type),
                    JsonField("command", &McpServerSettings::Command),
                    JsonField("url", &McpServerSettings::URL),
                    JsonField("args", &McpServerSettings::Args),
                    JsonField("env", &McpServerSettings::Env),
                    JsonField("passEnv", &McpServerSettings::PassEnv),
                    JsonField("bearerTokenEnv", &McpServerSettings::BearerTokenEnv),
                    JsonField("headers", &McpServerSettings::Headers),
                    JsonField("envHeaders", &McpServerSettings::EnvHeaders),
                    JsonField("cwd", &McpServerSettings::Cwd),
                    JsonField("enabled", &McpServerSettings::Enabled),
                    JsonField("permissionMode", &McpServerSettings::PermissionMode)};
}

struct McpSettings {
  std::vector<McpServerSettings> Servers;

  bool operator==(const McpSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<McpSettings>) {
  using base::JsonField;
  return std::tuple{JsonField("servers", &McpSettings::Servers)};
}

struct PluginSettings {
  std::vector<PluginInstallation> Installations;

  bool operator==(const PluginSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<PluginSettings>) {
  using base::JsonField;
  return std::tuple{JsonField("installations", &PluginSettings::Installations)};
}

// The external chat channels' state, written unchanged by the store; its meaning belongs to the
// channel. A secret of a channel lives in the credential store, never in Session.
struct ChannelConnection {
  std::string ID;
  std::string Label;
  std::string Status;
  std::string Detail;
  std::string QRURL;
  std::string QRPayload;
  std::string UpdatedAt;
  std::map<std::string, base::JsonValue> Session;

  bool operator==(const ChannelConnection&) const = default;
};

constexpr auto JsonFields(std::type_identity<ChannelConnection>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &ChannelConnection::ID),
                    JsonField("label", &ChannelConnection::Label),
                    JsonField("status", &ChannelConnection::Status),
                    JsonField("detail", &ChannelConnection::Detail),
                    JsonField("qrUrl", &ChannelConnection::QRURL),
                    JsonField("qrPayload", &ChannelConnection::QRPayload),
                    JsonField("updatedAt", &ChannelConnection::UpdatedAt),
                    JsonField("session", &ChannelConnection::Session, kEmpty)};
}

struct ChannelBinding {
  std::string ChannelID;
  std::string ExternalChatID;
  domain::ID ConversationID;
  std::string AgentID;
  std::string WorkspacePath;
  std::string ContextToken;
  std::string CreatedAt;
  std::string UpdatedAt;

  bool operator==(const ChannelBinding&) const = default;
};

constexpr auto JsonFields(std::type_identity<ChannelBinding>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("channelId", &ChannelBinding::ChannelID),
                    JsonField("externalChatId", &ChannelBinding::ExternalChatID),
                    JsonField("conversationId", &ChannelBinding::ConversationID),
                    JsonField("agentId", &ChannelBinding::AgentID, kEmpty),
                    JsonField("workspacePath", &ChannelBinding::WorkspacePath),
                    JsonField("contextToken", &ChannelBinding::ContextToken, kEmpty),
                    JsonField("createdAt", &ChannelBinding::CreatedAt),
                    JsonField("updatedAt", &ChannelBinding::UpdatedAt)};
}

struct ChannelSeenMessage {
  std::string ChannelID;
  std::string ExternalMessageID;
  std::string SeenAt;

  bool operator==(const ChannelSeenMessage&) const = default;
};

constexpr auto JsonFields(std::type_identity<ChannelSeenMessage>) {
  using base::JsonField;
  return std::tuple{JsonField("channelId", &ChannelSeenMessage::ChannelID),
                    JsonField("externalMessageId", &ChannelSeenMessage::ExternalMessageID),
                    JsonField("seenAt", &ChannelSeenMessage::SeenAt)};
}

struct ChannelSettings {
  std::vector<ChannelConnection> Connections;
  std::vector<ChannelBinding> Bindings;
  std::vector<ChannelSeenMessage> SeenMessages;
  std::string DefaultWorkspacePath;  // DefaultSettings: the home folder, or "."
  domain::ID DefaultConversationID;
  std::string DefaultAgentID;
  std::vector<std::string> AllowedSenderIDs;  // who besides the owner may drive agents from a chat

  bool operator==(const ChannelSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<ChannelSettings>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("connections", &ChannelSettings::Connections),
                    JsonField("bindings", &ChannelSettings::Bindings),
                    JsonField("seenMessages", &ChannelSettings::SeenMessages),
                    JsonField("defaultWorkspacePath", &ChannelSettings::DefaultWorkspacePath, kEmpty),
                    JsonField("defaultConversationId", &ChannelSettings::DefaultConversationID, kEmpty),
                    JsonField("defaultAgentId", &ChannelSettings::DefaultAgentID, kEmpty),
                    JsonField("allowedSenderIds", &ChannelSettings::AllowedSenderIDs, kEmpty)};
}

// The positions (the built-in ones are always merged in by the store).
struct AgentSettings {
  std::vector<AgentConfig> Items;

  bool operator==(const AgentSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<AgentSettings>) {
  using base::JsonField;
  return std::tuple{JsonField("items", &AgentSettings::Items)};
}

// The team templates (the built-in ones are always merged in by the store).
struct TeamSettings {
  std::string DefaultTeamTemplateID;  // chosen by normalisation when it names no usable template
  std::vector<TeamConfig> Items;

  bool operator==(const TeamSettings&) const = default;
};

constexpr auto JsonFields(std::type_identity<TeamSettings>) {
  using base::JsonField;
  return std::tuple{JsonField("defaultTeamTemplateId", &TeamSettings::DefaultTeamTemplateID),
                    JsonField("items", &TeamSettings::Items)};
}

struct Settings {
  ObservabilitySettings Observability;
  ModelSettings Model;
  TranscriptionSettings Transcription;
  TextToSpeechSettings TextToSpeech;
  AudioRoutingSettings AudioRouting;
  CompanySettings Company;
  ProxySettings Proxy;
  WebSearchSettings WebSearch;
  McpSettings MCP;
  PluginSettings Plugins;
  ChannelSettings Channels;
  AgentSettings Agents;
  TeamSettings Teams;

  bool operator==(const Settings&) const = default;
};

constexpr auto JsonFields(std::type_identity<Settings>) {
  using base::JsonField;
  return std::tuple{JsonField("observability", &Settings::Observability),
                    JsonField("model", &Settings::Model),
                    JsonField("transcription", &Settings::Transcription),
                    JsonField("textToSpeech", &Settings::TextToSpeech),
                    JsonField("audioRouting", &Settings::AudioRouting),
                    JsonField("company", &Settings::Company),
                    JsonField("proxy", &Settings::Proxy),
                    JsonField("webSearch", &Settings::WebSearch),
                    JsonField("mcp", &Settings::MCP),
                    JsonField("plugins", &Settings::Plugins),
                    JsonField("channels", &Settings::Channels),
                    JsonField("agents", &Settings::Agents),
                    JsonField("teams", &Settings::Teams)};
}

// The user's home folder ($HOME), or "." when it is not set: the default workspace of chats that
// arrive over a channel.
std::string DefaultWorkspacePath();

// A new record with every default: web search with the entries "tavily" (search depth "basic")
// and "brave", the channels' workspace from DefaultWorkspacePath(), and no positions, team
// templates or default template (the store merges the built-ins in when it normalises).
Settings DefaultSettings();

}  // namespace velmar::domain
