// The instructions of the phase-one model and the frame of its input.
// Thread-safety: constants and a pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::longmemory {

extern const std::string_view kPhase1SystemPrompt;

// "workspace_path: …\nconversation_id: …\nagent_id: …\n\nprevious_stage1_output:\n…\n\nnew_messages_json:\n…"
std::string phase1UserPrompt(std::string_view workspace_path, std::string_view conversation_id,
                             std::string_view agent_id, std::string_view previous_output,
                             std::string_view evidence_json);

}  // namespace velmar::longmemory
