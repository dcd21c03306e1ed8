/*
 * Carries one call from the model's arguments to the output device: Execute trims and measures the
 * text, turns it and the stored settings into a request, lends the playback service a synthesizer
 * to call, and reports the device and character count. Each step answers the call itself on
 * failure, so a later step never sees input that an earlier one refused.
 */
#include "internal/tools/voice/speak_text_tool.h"

#include "internal/audioio/catalog.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/speech/configuration.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::voice {

// Matching is by base::Is, so an error wrapped on its way up still finds its sentence; what no
// line names, such as kErrNoSynthesizer, gets the last one, without the error's own text.
std::string safeSpeakTextError(const base::Error& err) {
  if (base::Is(err, audioio::kErrAudioDeviceNotFound)) return "已选择的语音输出设备当前不可用，请在语音设置中重新选择。";
  if (base::Is(err, audioio::kErrFFmpegNotFound)) return "音视频组件不可用，请重新安装 Orlavanta。";
  if (base::Is(err, speaking::kErrSpeechSynthesisFailed)) return "文字转语音失败，请稍后重试。";
  if (base::Is(err, speaking::kErrSpeechPlaybackFailed)) return "语音输出失败，请检查输出设备后重试。";
  if (base::Is(err, base::kCanceled) || base::Is(err, base::kDeadlineExceeded)) return "本次说话已取消。";
  return "文字转语音或播放失败，请稍后重试。";
}

toolapi::Spec SpeakTextTool::Spec() const {
  const base::AnyJson properties = {
      {"text",
       {{"type", "string"}, {"description", "要通过输出声卡说出的文字，最多 500 个字符。"}, {"maxLength", 500}}},
  };
  return toolapi::Spec{
      .Name = "speak_text",
      .Description =
          "把指定文字合成为语音，并播放到语音设置中选定的输出设备。该工具只播放本次传入的文字，与办公室默认播报开关和播放方式无关。",
      .Parameters = toolapi::objectSchema(properties, {"text"}),
      .PermissionMode = std::string(toolapi::kPermissionNone),
  };
}

base::Result<domain::ToolResult> SpeakTextTool::Execute(const base::Context& ctx,
                                                        const toolapi::Execution& execution) const {
  const domain::ToolCall& call = execution.Call;
  const std::string text(base::TrimSpace(toolapi::stringArg(call.Arguments, "text")));
  if (text.empty()) return toolapi::callResult(call, "请提供要说出的文字。", true);
  // Measured after trimming and in characters, not bytes: 500 times 说 is 1500 bytes and passes,
  // 501 letters are refused. The schema's maxLength and this message spell the 500 out, so they
  // change together with the constant.
  if (base::utf8::CharacterCount(text) > kMostSpokenCharacters)
    return toolapi::callResult(call, "一次最多说 500 个字符，请拆分后重试。", true);

  auto configured = speech::ConfiguredSpeakTextRequest(ctx, settings_.get(), text, execution.AgentConfig.ID);
  if (!configured) {
    // A settings read that failed because the run ended is a cancellation, not a broken setting.
    if (ctx.Err()) return toolapi::callResult(call, safeSpeakTextError(*ctx.Err()), true);
    return toolapi::callResult(call, std::string(base::TrimSpace(configured.error().Text())), true);
  }
  // Only this member is moved out, so configured's other fields can still be read below. The
  // callback borrows the local by reference, so it must live until Speak returns.
  const speech::QwenTTSSynthesizer synthesizer = std::move(configured->Synthesizer);
  const speaking::Request request{
      .Text = configured->Text,
      .AgentID = configured->AgentID,
      .OutputDeviceID = configured->OutputDeviceID,
      .Synthesize = [&synthesizer](const base::Context& c, const speech::SynthesisRequest& r,
                                   const speech::AudioChunkHandler& h) { return synthesizer.Stream(c, r, h); }};

  const speaking::Service& service = service_ != nullptr ? *service_ : speaking::ProcessService();
  auto spoken = service.Speak(ctx, request);
  if (!spoken) return toolapi::callResult(call, safeSpeakTextError(spoken.error()), true);
  std::string device(base::TrimSpace(spoken->DeviceName));
  // An empty name would leave a gap in the sentence, so the default output's label fills it.
  if (device.empty()) device = audioio::kDefaultOutputName;
  return toolapi::callResult(
      call, "已播放完成：输出设备=" + device + "，字符数=" + std::to_string(spoken->Characters) + "。");
}

}  // namespace velmar::tools::voice
