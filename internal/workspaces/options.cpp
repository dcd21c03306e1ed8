#include "internal/workspaces/options.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/platform/working_folder.h"

namespace velmar::workspaces {

base::Result<std::vector<Option>> ListOptions(const base::Context& ctx, store::ConversationStore& store) {
  VELMAR_ASSIGN_OR_RETURN(const std::string cwd, platform::WorkingFolder());
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> conversations,
                          store.ListConversations(ctx));
  std::vector<Option> options{{cwd, cwd}};
  for (const domain::Conversation& conversation : conversations) {
    const std::string path(base::TrimSpace(conversation.WorkspacePath));
    if (path.empty()) continue;
    if (std::any_of(options.begin(), options.end(), [&](const Option& o) { return o.Path == path; }))
      continue;
    options.push_back({path, path});
  }
  return options;
}

}  // namespace velmar::workspaces
