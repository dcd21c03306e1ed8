// The catalog's device IDs: a kind prefix followed by the device's key in the query-component form
// of percent-encoding (letters, digits and "-_.~" kept, a space as "+", every other byte %XX).
//
//   "dshow-audio:" / "dshow-video:"   a DirectShow microphone / camera, keyed by its alternative
//                                     name, else "name#occurrence"
//   "wasapi:"                         a Windows render endpoint, keyed by its endpoint ID
//   "pulse-source:" / "pulse-sink:"   a sound server's source / sink, keyed by its name
//   "v4l2-video:"                     a V4L2 camera, keyed by its device file's path
//
// The IDs are what the settings keep, so their form never changes.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::audioio {

inline constexpr std::string_view kDirectShowAudioPrefix = "dshow-audio:";
inline constexpr std::string_view kDirectShowVideoPrefix = "dshow-video:";
inline constexpr std::string_view kWindowsOutputPrefix = "wasapi:";
inline constexpr std::string_view kPulseSourcePrefix = "pulse-source:";
inline constexpr std::string_view kPulseSinkPrefix = "pulse-sink:";
inline constexpr std::string_view kV4L2VideoPrefix = "v4l2-video:";

// prefix followed by the escaped key.
std::string DeviceID(std::string_view prefix, std::string_view key);

// The key of an ID of that prefix: nullopt when id has another prefix, its rest is not valid
// escaping, or the key is blank.
std::optional<std::string> DeviceKey(std::string_view prefix, std::string_view id);

}  // namespace velmar::audioio
