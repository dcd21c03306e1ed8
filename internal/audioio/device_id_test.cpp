/*
 * Pins the exact text of device IDs, which stored settings depend on, and what DeviceKey accepts
 * when reading them back.
 */
#include "internal/audioio/device_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmar::audioio {
namespace {

TEST(DeviceID, EscapesAsAQueryValue) {
  EXPECT_EQ(DeviceID(kPulseSinkPrefix, "velmar_test"), "pulse-sink:velmar_test");
  // Braces become %7B and %7D and the space becomes "+", while dots and digits stay as they are.
  EXPECT_EQ(DeviceID(kWindowsOutputPrefix, "{0.0.0.00000000}.{a b}"), "wasapi:%7B0.0.0.00000000%7D.%7Ba+b%7D");
  EXPECT_EQ(DeviceID(kPulseSourcePrefix, "alsa_input.pci-0000_00_1f.3.analog-stereo"),
            "pulse-source:alsa_input.pci-0000_00_1f.3.analog-stereo");
  EXPECT_EQ(DeviceID(kDirectShowAudioPrefix, "a~b-c_d.e"), "dshow-audio:a~b-c_d.e");
}

TEST(DeviceID, DecodesOnlyItsOwnPrefixAndValidEscaping) {
  struct Case {
    std::string_view prefix;
    std::string id;
    std::optional<std::string> key;
  };
  // "+%20" decodes to two spaces and counts as blank, "%zz" has no hex digits after the percent
  // sign, and the upper-case prefix fails because starts_with compares case exactly.
  const std::vector<Case> cases = {
      {kWindowsOutputPrefix, "wasapi:%7B0.0.0.00000000%7D.%7Ba+b%7D", "{0.0.0.00000000}.{a b}"},
      {kWindowsOutputPrefix, "wasapi:", std::nullopt},
      {kWindowsOutputPrefix, "wasapi:+%20", std::nullopt},
      {kWindowsOutputPrefix, "wasapi:%zz", std::nullopt},
      {kWindowsOutputPrefix, "pulse-sink:velmar_test", std::nullopt},
      {kPulseSinkPrefix, "pulse-sink:velmar_test", "velmar_test"},
      {kPulseSinkPrefix, "PULSE-SINK:velmar_test", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(DeviceKey(c.prefix, c.id), c.key);
  }
}

}  // namespace
}  // namespace velmar::audioio
