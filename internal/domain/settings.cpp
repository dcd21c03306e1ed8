/*
 * Builds the default settings record, taking the channel workspace from the environment at the
 * time of the call.
 */
#include "internal/domain/settings.h"

#include <cstdlib>

namespace velmar::domain {

std::string DefaultWorkspacePath() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, so the result is never empty.
  if (home == nullptr || *home == '\0') return ".";
  return home;
}

Settings DefaultSettings() {
  Settings s;
  s.WebSearch.Providers = {
      {std::string(kWebSearchTavily),
       WebSearchProviderSettings{.SearchDepth = std::string(kSearchDepthBasic)}},
      {std::string(kWebSearchBrave), WebSearchProviderSettings{}},
  };
  s.Channels.DefaultWorkspacePath = DefaultWorkspacePath();
  return s;
}

}  // namespace velmar::domain
