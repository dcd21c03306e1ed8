// The audio routing: which input the agents record with and which output they speak on
// (GET and PUT /api/settings/audio-routing), and the devices to choose from (GET /api/audio/devices).
// A save checks both chosen devices against the current catalog before it stores anything; an
// empty ID needs no check (and no ffmpeg). The catalog's own texts never reach the client.
#include "internal/api/error_response.h"
#include "internal/api/json_response.h"
#include "internal/api/payload_object.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/routes.h"
#include "internal/api/settings/settings_values.h"
#include "internal/audioio/catalog.h"
#include "internal/base/text.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {
namespace {

// The request uses snake_case keys while the reply below uses camelCase ones, so the two cannot
// share one field list.
struct SaveAudioRoutingSettingsRequest {
  std::string ListenInputDeviceID, SpeakOutputDeviceID;
};

constexpr auto JsonFields(std::type_identity<SaveAudioRoutingSettingsRequest>) {
  using base::JsonField;
  using R = SaveAudioRoutingSettingsRequest;
  return std::tuple{JsonField("listen_input_device_id", &R::ListenInputDeviceID),
                    JsonField("speak_output_device_id", &R::SpeakOutputDeviceID)};
}

// Trims on the way out as well, so an ID stored with blanks around it is still reported in the
// form a save would give it.
base::Json audioRoutingSettingsPayload(const domain::AudioRoutingSettings& s) {
  return objectJson({{"listenInputDeviceId", std::string(base::TrimSpace(s.ListenInputDeviceID))},
                     {"speakOutputDeviceId", std::string(base::TrimSpace(s.SpeakOutputDeviceID))}});
}

void writeBadRequest(httpserver::ResponseWriter& w, std::string text) {
  writeError(w, base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument));
}

}  // namespace

// Chooses among fixed texts for the client. The two sentinels are tested first; whatever matches
// nothing gets the general message, so a new kind of catalog error is covered without a change
// here.
std::string safeAudioDeviceError(const base::Error& err) {
  if (base::Is(err, audioio::kErrFFmpegNotFound)) return "音视频组件不可用，请重新安装 Orlavanta";
  if (base::Is(err, audioio::kErrAudioDeviceNotFound)) return "已选择的音频设备当前不可用，请刷新设备后重新选择";
  // This case is recognized by its wording, not by a sentinel: the phrase must stay identical to
  // the one in the catalog's error, or the general message takes over.
  if (err.Text().find("当前系统暂不支持") != std::string::npos) return "当前系统暂不支持本机音频设备选择";
  return "读取本机音频设备失败，请稍后重试";
}

void SettingsRoutes::handleAudioDevices(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto devices = audioio::Catalog{}.List(r.Context());
  // A failed listing is answered as an invalid argument, like a refused device in a save, and not
  // as an internal error.
  if (!devices) return writeBadRequest(w, safeAudioDeviceError(devices.error()));
  // Both lists start as arrays, so a kind without devices is sent as an empty list.
  base::Json::array_t inputs, outputs;
  for (const audioio::Device& d : devices->Inputs) inputs.push_back(objectJson({{"id", d.ID}, {"name", d.Name}}));
  for (const audioio::Device& d : devices->Outputs) outputs.push_back(objectJson({{"id", d.ID}, {"name", d.Name}}));
  writeJSON(w, 200, objectJson({{"devices", objectJson({{"inputs", inputs}, {"outputs", outputs}})}}));
}

void SettingsRoutes::handleAudioRoutingSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, base::Error::New("读取音频路由设置失败", base::ErrorKind::kInternal));
  writeSettingsSection(w, audioRoutingSettingsPayload(settings->AudioRouting));
}

void SettingsRoutes::handleSaveAudioRoutingSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SaveAudioRoutingSettingsRequest req;
  // The reader's own error is dropped in favour of a fixed text.
  if (base::Status read = readJSON(r, req); !read) return writeBadRequest(w, "音频路由设置格式不正确");
  const domain::AudioRoutingSettings next{.ListenInputDeviceID = std::string(base::TrimSpace(req.ListenInputDeviceID)),
                                          .SpeakOutputDeviceID = std::string(base::TrimSpace(req.SpeakOutputDeviceID))};
  const audioio::Catalog catalog;
  // Resolving serves only as a check: its result is discarded and the ID is stored as sent,
  // trimmed. The input goes first, so when both devices are unavailable the input's error is the
  // one reported. An ID of blanks counts as empty after trimming and replaces the stored choice.
  if (!next.ListenInputDeviceID.empty()) {
    if (auto input = catalog.ResolveInput(r.Context(), next.ListenInputDeviceID); !input)
      return writeBadRequest(w, safeAudioDeviceError(input.error()));
  }
  if (!next.SpeakOutputDeviceID.empty()) {
    if (auto output = catalog.ResolveOutput(r.Context(), next.SpeakOutputDeviceID); !output)
      return writeBadRequest(w, safeAudioDeviceError(output.error()));
  }
  // The device checks are finished before the update begins, so the callback does no device access
  // and cannot fail. It replaces both IDs together and leaves the other sections as it received
  // them.
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        current.AudioRouting = next;
        return current;
      });
  if (!saved) return writeError(w, base::Error::New("保存音频路由设置失败", base::ErrorKind::kInternal));
  // The reply is built from what the store returned, not from the request.
  writeSettingsSection(w, audioRoutingSettingsPayload(saved->AudioRouting));
}

}  // namespace velmar::api::settings
