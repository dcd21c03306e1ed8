// The answer of the settings endpoints: {"settings": section}.
// Thread-safety: a plain value.
#pragma once

#include <tuple>
#include <type_traits>

#include "internal/base/json_fields.h"

namespace velmar::api::settings {

template <class Section>
struct SettingsPayload {
  Section Settings;
};

template <class Section>
constexpr auto JsonFields(std::type_identity<SettingsPayload<Section>>) {
  return std::tuple{base::JsonField("settings", &SettingsPayload<Section>::Settings)};
}

}  // namespace velmar::api::settings
