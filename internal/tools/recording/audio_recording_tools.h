// The four background recording tools: start_audio_recording, audio_recording_status,
// stop_audio_recording and read_audio_transcript. They work on one recording service (the
// process's, unless another is given), which every call first feeds with the tools' store and a
// recognition client built from the current settings and environment, so even reading a status
// needs a usable recognition configuration.
//
// A recording started here runs in the background: the call returns at once with its ID, the run
// may end, and the recording goes on until it is stopped or its auto-stop time comes. The auto-stop
// time is at most a day away and a transcript page holds at most 100 segments: larger values are
// refused. An input that resolves to a blank ffmpeg input records from the system's default
// source.
//
// Errors: none of their own; every problem is an error result whose text is a fixed one of
// audio_recording_tools.cpp, the service's or a store's (a leading "Error:" removed).
// Thread-safety: the tools keep no state; calls may run at once.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "internal/audioio/catalog.h"
#include "internal/base/clock.h"
#include "internal/recording/service.h"
#include "internal/toolapi/tool.h"

namespace velmar::store {
class AudioRecordingStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::tools::recording {

// What a listening device ID of the settings becomes for ffmpeg (audioio::Catalog::ResolveInput).
using InputResolver =
    std::function<base::Result<audioio::ResolvedInput>(const base::Context& ctx, std::string_view id)>;

struct AudioRecordingToolDeps {
  std::shared_ptr<store::SettingsReader> Settings;            // recognition and input device settings
  std::shared_ptr<store::AudioRecordingStore> Recordings;     // null: every call refuses
  velmar::recording::Service* Service = nullptr;              // null: the process's; borrowed
  const base::Clock* Clock = nullptr;                         // the start's auto-stop moment; null: system
  InputResolver Devices;                                      // empty: a Catalog with no fields set
};

// The text a failure becomes: without a leading "Error:", trimmed, a fallback when blank.
std::string audioRecordingToolError(std::string_view text);

class StartAudioRecordingTool final : public toolapi::Tool {
 public:
  explicit StartAudioRecordingTool(AudioRecordingToolDeps deps) : deps_(std::move(deps)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  AudioRecordingToolDeps deps_;
};

class AudioRecordingStatusTool final : public toolapi::Tool {
 public:
  explicit AudioRecordingStatusTool(AudioRecordingToolDeps deps) : deps_(std::move(deps)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  AudioRecordingToolDeps deps_;
};

class StopAudioRecordingTool final : public toolapi::Tool {
 public:
  explicit StopAudioRecordingTool(AudioRecordingToolDeps deps) : deps_(std::move(deps)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  AudioRecordingToolDeps deps_;
};

class ReadAudioTranscriptTool final : public toolapi::Tool {
 public:
  explicit ReadAudioTranscriptTool(AudioRecordingToolDeps deps) : deps_(std::move(deps)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  AudioRecordingToolDeps deps_;
};

}  // namespace velmar::tools::recording
