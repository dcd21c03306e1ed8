// The built-in team templates: the Markdown files of bundled_teams, each a front-matter header (ID,
// name, description, leader, staff entries, visibility) over the team's collaboration protocol.
//
// A staff entry is one list item: a bare position ID ("005"), or "key:value" parts joined by ";"
// ("type:003;initialCount:2;autoJoin:true"). Every call reads the embedded files afresh; files
// without a usable staff entry and malformed items are passed over without a trace.
//
// Thread-safety: pure functions over immutable embedded data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/team_config.h"
#include "internal/resources/embedded_files.h"

namespace velmar::resources {

// The staff entries of the items, in item order: empty items skipped; "type" sets the position,
// "maxCount" and "initialCount" a decimal count greater than 0, "autoJoin" true only for exactly
// "true"; other keys and parts without ":" ignored; entries without a type, and entries whose type
// an earlier entry has, dropped.
std::vector<domain::TeamAgentConfig> ParseTeamAgentConfigs(const std::vector<std::string>& items);

// The templates of every ".md" file below root, in path order. The error is always empty.
base::Result<std::vector<domain::TeamConfig>> ScanEmbeddedTeamDir(const EmbeddedFS& fs,
                                                                  std::string_view root);

// The templates of the given tree's bundled_teams, in file path order.
std::vector<domain::TeamConfig> BuiltInTeamConfigs(const EmbeddedFS& fs);
// The program's own templates: "company_office", then "dev"; read from its tree once.
// Thread-safety: may be called from any thread.
std::vector<domain::TeamConfig> BuiltInTeamConfigs();

}  // namespace velmar::resources
