// The "speak_text" tool: an agent says a short text aloud on the output device the audio routing
// settings choose, synthesised with the configured synthesis client and played through the
// process's one playback service; the call returns once the speech has been heard.
//
// It speaks exactly the call's text, at most 500 characters, and ignores the spoken replies' switch
// and playback mode (the synthesis setting `enabled` included). Calls of parallel batches and of
// other agents wait for the one playback slot; the wait ends early only when the calling run's
// context ends.
//
// Errors: none of its own; every problem is an error result in the agent's language (the table in
// speak_text_tool.cpp is the whole vocabulary; service details never reach the agent).
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include <memory>

#include "internal/speaking/service.h"
#include "internal/toolapi/tool.h"

namespace velmar::store {
class SettingsReader;
}  // namespace velmar::store

namespace velmar::tools::voice {

inline constexpr size_t kMostSpokenCharacters = 500;

class SpeakTextTool final : public toolapi::Tool {
 public:
  // settings null: every call answers "说话工具没有可用的设置存储"; service null: the process's one.
  explicit SpeakTextTool(std::shared_ptr<store::SettingsReader> settings, const speaking::Service* service = nullptr)
      : settings_(std::move(settings)), service_(service) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::SettingsReader> settings_;
  const speaking::Service* service_;
};

// The agent's text for a failure of the playback service.
std::string safeSpeakTextError(const base::Error& err);

}  // namespace velmar::tools::voice
