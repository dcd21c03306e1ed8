/*
 * Builds the list of model choices in a uniform "provider/model" form. appendModelOption turns one
 * model name into an option and passes it to mergeModelOptions, which completes the options and
 * drops repeats. Since each append runs the whole list through the merge, order and duplicates
 * follow the same rules however the list was built.
 */
#include "internal/api/settings/model_options.h"

#include <set>
#include <string>

#include "internal/base/text.h"
#include "internal/modelcatalog/reasoning_effort.h"

namespace velmar::api::settings {

using modelcatalog::Option;

std::vector<Option> appendModelOption(std::string_view provider, std::vector<Option> options,
                                      std::string_view model) {
  const std::string name(base::TrimSpace(model));
  if (name.empty()) return options;
  Option option;
  std::string owner(provider);
  if (!owner.empty()) {
    // Under provider "acme", both "chat" and "acme/chat" give the ID "acme/chat" and the model ID
    // "chat". A name with another prefix is kept whole: "x/chat" becomes "acme/x/chat".
    const std::string prefix = owner + "/";
    option.ID = name.starts_with(prefix) ? name : prefix + name;
    option.ModelID = name.starts_with(prefix) ? name.substr(prefix.size()) : name;
  } else if (const size_t slash = name.find('/'); slash != std::string::npos) {
    // The first slash divides the name, so "acme/x/chat" gives the provider "acme" and the model
    // "x/chat".
    owner = std::string(base::TrimSpace(std::string_view(name).substr(0, slash)));
    option.ModelID = std::string(base::TrimSpace(std::string_view(name).substr(slash + 1)));
    option.ID = name;
  } else {
    option.ID = name;
    option.ModelID = name;
  }
  option.ProviderName = owner;
  option.DisplayName = option.ID;
  return mergeModelOptions(owner, options, {option});
}

std::vector<Option> mergeModelOptions(std::string_view provider, const std::vector<Option>& options,
                                      const std::vector<Option>& more) {
  std::vector<Option> merged;
  std::set<std::string, std::less<>> seen;
  for (const std::vector<Option>* list : {&options, &more}) {
    for (Option option : *list) {
      if (option.ID.empty()) continue;
      if (option.ProviderName.empty()) option.ProviderName = provider;
      if (!option.ProviderName.empty()) {
        const std::string prefix = option.ProviderName + "/";
        if (option.ModelID.empty()) {
          option.ModelID = option.ID.starts_with(prefix) ? option.ID.substr(prefix.size()) : option.ID;
        }
        // This also tidies a name split by appendModelOption: "a / b" has provider "a" and model
        // "b", does not start with "a/", and gets the ID "a/b".
        if (!option.ID.starts_with(prefix)) option.ID = prefix + option.ModelID;
      } else if (option.ModelID.empty()) {
        option.ModelID = option.ID;
      }
      if (option.DisplayName.empty()) option.DisplayName = option.ID;
      option.SupportsReasoningEffort = modelcatalog::SupportsReasoningEffort(option.ID);
      // The check must come after the ID is completed, or "chat" and "acme/chat" of the same
      // provider would both stay.
      if (!seen.insert(option.ID).second) continue;
      merged.push_back(std::move(option));
    }
  }
  return merged;
}

}  // namespace velmar::api::settings
