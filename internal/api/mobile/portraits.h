// The portraits the mobile companion shows: an employee's own uploaded picture when it is a usable
// PNG or JPEG, else one of the office's standing character sprites, chosen from the appearance or,
// for an appearance of no known style, from the participant's ID and name (the same on every call,
// so a person keeps one face).
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::api::mobile {

// "/api/mobile/employees/" + the ID escaped as one path segment + "/avatar".
std::string mobileEmployeeAvatarURL(std::string_view employee_id);

// The web UI's sprite for a participant: "/assets/office-sprites/characters/STYLE/standing/
// character-STYLE-standing.png", STYLE being the appearance when it is "style-01".."style-08" or
// "assistant-01".."assistant-04", else "style-0N" from a hash of "ID:name:1".
std::string mobileSecretaryAvatarURL(std::string_view participant_id, std::string_view name,
                                     std::string_view appearance);

struct MobileImage {
  std::string ContentType;  // "image/png" or "image/jpeg"
  std::string Bytes;
};

// A "data:image/png;base64,..." or "data:image/jpeg;base64,..." text (trimmed; "data:" optional)
// whose base64 decodes to at least one byte; nothing for anything else.
std::optional<MobileImage> mobileCustomAppearanceImage(std::string_view text);

}  // namespace velmar::api::mobile
