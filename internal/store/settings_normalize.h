// The rules that turn any settings record into one the rest of the system can rely on: defaults
// in place of blanks and zeros, valid enumeration values, web-search providers that are exactly
// "tavily" and "brave", the built-in positions and team templates merged in, and a usable default
// team template. Every GetSettings, SaveSettings and UpdateSettings passes through
// normalizeSettings, and so does the record loaded from the file.
//
// Thread-safety: pure functions (the built-ins are read from the program's embedded files, which
// never change).
#pragma once

#include <vector>

#include "internal/domain/agent_config.h"
#include "internal/domain/settings.h"
#include "internal/domain/team_config.h"

namespace velmar::store {

// A normalised copy of settings; normalising a normalised record changes nothing. The rules, in
// order:
//  1. observability: an absent enabled becomes true; retention days and the storage cap that are
//     exactly 0 become 7, 30, 90 and 1024 (negative values stay);
//  2. model.temperature exactly 0 becomes 0.7;
//  3. model.maxOutputTokens 0 or 4096 becomes 16384;
//  4. (an absent provider list is already an empty list here);
//  5. a blank transcription model becomes "paraformer-realtime-v2";
//  6. transcription.apiKeyConfigured says whether its key is non-blank;
//  7. blank text-to-speech model, voice, language and instructions take their defaults;
//  8. playbackMode and voiceSendMode stay "interrupt" only when exactly that, else "queue";
//  9. textToSpeech.apiKeyConfigured says whether its key is non-blank;
// 10. webSearch.provider trimmed and lower-cased; "tavily" unless it is then "tavily" or "brave";
// 11. webSearch.maxResults outside 1..10 becomes 5;
// 12. webSearch.providers rebuilt with exactly "tavily" and "brave": keys trimmed, flags set from
//     them, Tavily's depth "advanced" or else "basic", Brave's empty;
// 13. a blank owner title becomes "董事长";
// 14. the owner's appearance, trimmed, must be a chairman appearance, else "chairman-01";
// 15. a blank assistant agent ID becomes empty;
// 16. a blank assistant title becomes "董事长助理";
// 17. the assistant's appearance, trimmed, must be an executive-assistant appearance, else
//     "assistant-01";
// 18. (absent lists are already empty lists here);
// 19. a blank channels.defaultWorkspacePath becomes the home folder, or ".";
// 20. agents.items = mergeBuiltInAgents(agents.items);
// 21. teams.items = mergeBuiltInTeams(teams.items);
// 22. teams.defaultTeamTemplateId stays when a template with exactly that ID is enabled and
//     visible (userVisible absent or true), else the first such template's ID, else empty.
// Every other field stays exactly as it is, surrounding blanks included.
domain::Settings normalizeSettings(domain::Settings settings);

// The given positions in order (duplicates kept; one with a built-in's ID replaces that built-in
// whole), then each built-in position whose ID none of them has, in built-in order; the built-ins
// alone when none is given.
std::vector<domain::AgentConfig> mergeBuiltInAgents(const std::vector<domain::AgentConfig>& given,
                                                    const std::vector<domain::AgentConfig>& builtins);
std::vector<domain::AgentConfig> mergeBuiltInAgents(const std::vector<domain::AgentConfig>& given);

// As mergeBuiltInAgents, except that a given template with a built-in's ID and no userVisible
// takes the built-in's userVisible.
std::vector<domain::TeamConfig> mergeBuiltInTeams(const std::vector<domain::TeamConfig>& given,
                                                  const std::vector<domain::TeamConfig>& builtins);
std::vector<domain::TeamConfig> mergeBuiltInTeams(const std::vector<domain::TeamConfig>& given);

}  // namespace velmar::store
