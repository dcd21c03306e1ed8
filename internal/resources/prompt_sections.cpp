/*
 * Collects the shared prompt texts for one position from the "bundled_prompts" folder. Each
 * Markdown file is read, split by ParseFrontmatter and kept when its body is not empty and its
 * "appliesTo" value admits the given ID. The output follows ReadDir's name order, so file names
 * decide the order of the sections.
 */
#include "internal/resources/prompt_sections.h"

#include "internal/base/text.h"
#include "internal/resources/frontmatter.h"

namespace velmar::resources {
namespace {

constexpr std::string_view kPromptsRoot = "bundled_prompts";

// Names are compared whole, so "00" does not match "001,004". Only a value that is exactly "all"
// is the wildcard; inside a list such as "x,all" it is an ordinary name.
bool AppliesTo(std::string_view applies_to, std::string_view agent_id) {
  if (applies_to.empty() || applies_to == "all") return true;
  size_t start = 0;
  while (true) {
    const size_t comma = applies_to.find(',', start);
    const std::string_view name = base::TrimSpace(
        applies_to.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (name == agent_id) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

}  // namespace

std::vector<std::string> CommonAgentPromptSectionsFor(const EmbeddedFS& fs, std::string_view agent_id) {
  std::vector<std::string> out;
  auto entries = fs.ReadDir(kPromptsRoot);
  if (!entries) return out;
  for (const DirEntry& entry : *entries) {
    // Only the files directly in the folder whose names end in ".md" are sections.
    if (entry.IsDir || !entry.Name.ends_with(".md")) continue;
    auto content = fs.ReadFile(std::string(kPromptsRoot) + "/" + entry.Name);
    if (!content) continue;
    FrontmatterDocument doc = ParseFrontmatter(*content);
    std::string body(base::TrimSpace(doc.Body));
    if (body.empty()) continue;
    // An empty ID skips the filter altogether, so even sections limited to certain positions are
    // taken.
    if (!agent_id.empty()) {
      auto it = doc.Header.Values().find("appliesTo");
      // A missing key and an empty value both end up as "", which AppliesTo accepts for every
      // position.
      const std::string applies_to =
          it == doc.Header.Values().end() ? std::string() : std::string(base::TrimSpace(it->second));
      if (!AppliesTo(applies_to, agent_id)) continue;
    }
    out.push_back(std::move(body));
  }
  return out;
}

std::vector<std::string> CommonAgentPromptSectionsFor(std::string_view agent_id) {
  return CommonAgentPromptSectionsFor(Bundled(), agent_id);
}

}  // namespace velmar::resources
