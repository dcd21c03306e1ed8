// The configured models as ready-made "provider/model" choices for the model pickers (company,
// teams, employees), built one model at a time so that every list offers the same choices in the
// same order.
// Thread-safety: pure functions.
#pragma once

#include <string_view>
#include <vector>

#include "internal/modelcatalog/options.h"

namespace velmar::api::settings {

// The list with the model (trimmed; blank adds nothing) added under provider: "provider/model"
// unless the model already carries that prefix; without a provider a "p/m" model names its own.
std::vector<modelcatalog::Option> appendModelOption(std::string_view provider,
                                                    std::vector<modelcatalog::Option> options,
                                                    std::string_view model);

// The list followed by more, each option completed (an option without a provider joins provider;
// IDs "provider/model"; display names the ID; the reasoning-effort flag from the ID) and every
// repeated ID after the first dropped.
std::vector<modelcatalog::Option> mergeModelOptions(std::string_view provider,
                                                    const std::vector<modelcatalog::Option>& options,
                                                    const std::vector<modelcatalog::Option>& more);

}  // namespace velmar::api::settings
