#include "internal/tools/recording/audio_recording_tools.h"

#include <mutex>

#include "internal/audioio/catalog.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/recording/process_service.h"
#include "internal/speech/configuration.h"
#include "internal/store/audio_recording_store.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::recording {
namespace {

using velmar::recording::Service;

// Serialises the replacement of the service's store and transcriber by concurrent calls.
std::mutex feeding_mu;

constexpr int64_t kDefaultAutoStopMinutes = 30;
// A day: longer than any meeting, and far below where minutes overflow a duration or a time.
constexpr int64_t kMaxAutoStopMinutes = 24 * 60;
constexpr int64_t kDefaultTranscriptLimit = 20;
// One page's segments end up whole in the model's context: a page of at most 100 segments of a few
// seconds each keeps a long recording readable in batches instead of in one overflowing result.
constexpr int64_t kMaxTranscriptLimit = 100;

base::Result<Service*> obtainService(const base::Context& ctx, const AudioRecordingToolDeps& deps) {
  if (deps.Recordings == nullptr || deps.Settings == nullptr) return base::Fail("录音工具没有可用的存储");
  VELMAR_ASSIGN_OR_RETURN(speech::DashScopeTranscriber transcriber, speech::RecordingTranscriber(ctx, *deps.Settings));
  Service* service = deps.Service != nullptr ? deps.Service : &velmar::recording::ProcessService();
  std::lock_guard lock(feeding_mu);
  service->SetStore(deps.Recordings);
  service->SetTranscriber(std::make_shared<const speech::DashScopeTranscriber>(std::move(transcriber)));
  return service;
}

domain::ToolResult failure(const domain::ToolCall& call, std::string_view text) {
  return toolapi::callResult(call, audioRecordingToolError(text), true);
}

// ffmpeg's input for the chosen listening device; blank leaves the recorder to take the system's
// default source.
base::Result<std::string> inputDevice(const base::Context& ctx, const AudioRecordingToolDeps& deps) {
  auto settings = deps.Settings->GetSettings(ctx);
  if (!settings) return base::Fail("读取录音输入设备设置失败");
  const std::string_view chosen = base::TrimSpace(settings->AudioRouting.ListenInputDeviceID);
  auto resolved = deps.Devices ? deps.Devices(ctx, chosen) : audioio::Catalog{}.ResolveInput(ctx, chosen);
  if (!resolved) {
    if (base::Is(resolved.error(), audioio::kErrAudioDeviceNotFound))
      return base::Fail("已选择的录音输入设备当前不可用，请在语音设置中重新选择");
    if (base::Is(resolved.error(), audioio::kErrFFmpegNotFound)) return base::Fail("音视频组件不可用，请重新安装 Orlavanta");
    return base::Fail("读取录音输入设备失败，请稍后重试");
  }
  return std::string(base::TrimSpace(resolved->Specifier));
}

std::string renderStatus(std::string_view label, const velmar::recording::StatusResult& status) {
  return std::string(label) + "：recording_id=" + status.Recording.ID + "，状态=" + status.Recording.Status +
         "，分段数=" + std::to_string(status.SegmentCount) + "，目录=" + status.Recording.DirectoryPath + "。";
}

// The trimmed "recording_id" when it is text; a number counts as absent.
std::string recordingIDArg(const domain::ToolCall& call) {
  return std::string(base::TrimSpace(toolapi::stringArg(call.Arguments, "recording_id")));
}

toolapi::Spec spec(std::string_view name, std::string_view mode, std::string_view description,
                   const base::AnyJson& properties, std::initializer_list<std::string_view> required) {
  return toolapi::Spec{.Name = std::string(name),
                       .Description = std::string(description),
                       .Parameters = toolapi::objectSchema(properties, required),
                       .PermissionMode = std::string(mode)};
}

base::AnyJson property(std::string_view type, std::string_view description) {
  return {{"type", type}, {"description", description}};
}

}  // namespace

std::string audioRecordingToolError(std::string_view text) {
  if (text.starts_with("Error:")) text.remove_prefix(6);
  std::string trimmed(base::TrimSpace(text));
  return trimmed.empty() ? "录音工具执行失败，请稍后重试。" : trimmed;
}

toolapi::Spec StartAudioRecordingTool::Spec() const {
  return spec("start_audio_recording", toolapi::kPermissionAsk,
              "启动语音设置中选定输入设备的后台录音。适合在用户明确要求记录现场讨论、会议或口述内容时使用；启动后返回 "
              "recording_id。该工具不会让当前 runtime 常驻，会按 auto_stop_after_minutes 在后台自动停止录音。",
              {{"title", property("string", "可选录音标题，便于之后识别这条录音。")},
               {"auto_stop_after_minutes", property("integer", "可选：多少分钟后自动停止录音，默认 30 分钟。")}},
              {});
}

base::Result<domain::ToolResult> StartAudioRecordingTool::Execute(const base::Context& ctx,
                                                                  const toolapi::Execution& execution) const {
  const domain::ToolCall& call = execution.Call;
  const int64_t minutes = toolapi::intArg(call.Arguments, "auto_stop_after_minutes", kDefaultAutoStopMinutes);
  if (minutes <= 0) return failure(call, "auto_stop_after_minutes 必须大于 0。");
  if (minutes > kMaxAutoStopMinutes)
    return failure(call, "auto_stop_after_minutes 不能超过 1440（24 小时）。");
  auto service = obtainService(ctx, deps_);
  if (!service) return failure(call, service.error().Text());
  auto input = inputDevice(ctx, deps_);
  if (!input) return failure(call, input.error().Text());
  auto started = (*service)->Start(ctx, {.Title = toolapi::stringArg(call.Arguments, "title"),
                                         .ConversationID = execution.Conversation.ID,
                                         .AgentID = execution.AgentConfig.ID,
                                         .AutoStopAfter = std::chrono::minutes(minutes),
                                         .InputDevice = *input});
  if (!started) return failure(call, started.error().Text());
  const base::Clock& clock = deps_.Clock != nullptr ? *deps_.Clock : base::SystemClock();
  const base::Time auto_stop = base::Time::FromUnix(clock.Now().Unix() + minutes * 60, 0);
  return toolapi::callResult(
      call, "已开始录音：recording_id=" + started->ID + "，状态=" + started->Status + "，目录=" + started->DirectoryPath +
                "，auto_stop_at=" + auto_stop.FormatRFC3339Nano() +
                "。当前 runtime 不会因录音保持常驻；录音到时会自动停止。可用 audio_recording_status 查看状态，也可以提前用 "
                "stop_audio_recording 停止录音；停止后用 read_audio_transcript 读取转写并总结。");
}

toolapi::Spec AudioRecordingStatusTool::Spec() const {
  return spec("audio_recording_status", toolapi::kPermissionReadonly,
              "查看本机录音状态。recording_id 为空时会查看当前仍在录音的最近一条记录。",
              {{"recording_id", property("string", "可选录音 ID；为空时查看当前活跃录音。")}}, {});
}

base::Result<domain::ToolResult> AudioRecordingStatusTool::Execute(const base::Context& ctx,
                                                                   const toolapi::Execution& execution) const {
  const domain::ToolCall& call = execution.Call;
  auto service = obtainService(ctx, deps_);
  if (!service) return failure(call, service.error().Text());
  std::string id = recordingIDArg(call);
  if (id.empty()) {
    auto recording = deps_.Recordings->ListAudioRecordings(
        ctx, {.Status = std::string(domain::kRecordingRecording)});
    if (!recording) return failure(call, recording.error().Text());
    if (recording->empty()) return failure(call, "当前没有正在录音的记录。");
    id = recording->front().ID;
  }
  auto status = (*service)->Status(ctx, id);
  if (!status) return failure(call, "没有找到这条录音记录。");
  return toolapi::callResult(call, renderStatus("录音状态", *status));
}

toolapi::Spec StopAudioRecordingTool::Spec() const {
  return spec("stop_audio_recording", toolapi::kPermissionAsk,
              "停止一条正在进行的本机后台录音，并等待已经完成的音频分段转写落盘。",
              {{"recording_id", property("string", "要停止的录音 ID。")}}, {"recording_id"});
}

base::Result<domain::ToolResult> StopAudioRecordingTool::Execute(const base::Context& ctx,
                                                                 const toolapi::Execution& execution) const {
  const domain::ToolCall& call = execution.Call;
  auto service = obtainService(ctx, deps_);
  if (!service) return failure(call, service.error().Text());
  const std::string id = recordingIDArg(call);
  if (id.empty()) return failure(call, "请提供要停止的 recording_id。");
  auto stopped = (*service)->Stop(ctx, id);
  if (!stopped) return failure(call, stopped.error().Text());
  return toolapi::callResult(call, renderStatus("已停止录音", *stopped));
}

toolapi::Spec ReadAudioTranscriptTool::Spec() const {
  return spec("read_audio_transcript", toolapi::kPermissionReadonly, "分页读取本机录音的语音转文字结果。长录音应分批读取后再总结。",
              {{"recording_id", property("string", "要读取转写的录音 ID。")},
               {"offset", property("number", "从第几个分段开始读取，默认 0。")},
               {"limit", property("number", "最多读取多少个分段，默认 20。")}},
              {"recording_id"});
}

base::Result<domain::ToolResult> ReadAudioTranscriptTool::Execute(const base::Context& ctx,
                                                                  const toolapi::Execution& execution) const {
  const domain::ToolCall& call = execution.Call;
  auto service = obtainService(ctx, deps_);
  if (!service) return failure(call, service.error().Text());
  const std::string id = recordingIDArg(call);
  if (id.empty()) return failure(call, "请提供要读取的 recording_id。");
  const int64_t limit = toolapi::intArg(call.Arguments, "limit", kDefaultTranscriptLimit);
  if (limit > kMaxTranscriptLimit) return failure(call, "limit 不能超过 100。");
  auto page = (*service)->ReadTranscript(ctx, id, toolapi::intArg(call.Arguments, "offset", 0), limit);
  if (!page) return failure(call, "读取录音转写失败。");
  return toolapi::callResult(call, "recording_id=" + page->RecordingID + " offset=" + std::to_string(page->Offset) +
                                       " limit=" + std::to_string(page->Limit) + " total=" +
                                       std::to_string(page->Total) + " has_more=" +
                                       (page->HasMore ? "true" : "false") + "\n" + page->Text);
}

}  // namespace velmar::tools::recording
