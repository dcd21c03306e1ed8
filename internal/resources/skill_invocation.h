// How a loaded skill is handed to the model: one block naming the skill, the tools it allows and
// the caller's arguments, over its instructions. The skill tool answers a call with it, and the run
// engine quotes it for a plugin skill the user mentioned, so the model reads both the same way.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

#include "internal/resources/skill_entry.h"

namespace velmar::resources {

// "[skill: NAME]", "\n[Allowed tools: A, B]" when the skill lists any, "\n[Arguments]\nARGS" when the
// trimmed arguments are not empty, a blank line, then the trimmed instructions.
std::string SkillInvocation(std::string_view arguments, const SkillEntry& skill);

}  // namespace velmar::resources
