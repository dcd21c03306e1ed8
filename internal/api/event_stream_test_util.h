// Reading server-sent events in tests: the frames of a stream as a client parses them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::api::testing {

struct Frame {
  std::string event;
  std::string id;  // "" when the frame has no "id:" line
  base::Json data;
};

// The complete frames of text (each ends with a blank line); a partial frame at the end is left out.
inline std::vector<Frame> ParseFrames(std::string_view text) {
  std::vector<Frame> frames;
  size_t start = 0;
  for (size_t end = text.find("\n\n"); end != std::string_view::npos; end = text.find("\n\n", start)) {
    Frame frame;
    for (std::string_view line : base::Split(text.substr(start, end - start), '\n')) {
      if (line.starts_with("event: ")) frame.event = std::string(line.substr(7));
      if (line.starts_with("id: ")) frame.id = std::string(line.substr(4));
      if (line.starts_with("data: ")) frame.data = base::ParseJson(line.substr(6)).value_or(base::Json());
    }
    frames.push_back(std::move(frame));
    start = end + 2;
  }
  return frames;
}

inline std::vector<std::string> FrameIDs(const std::vector<Frame>& frames) {
  std::vector<std::string> ids;
  for (const Frame& f : frames) ids.push_back(f.id);
  return ids;
}

inline std::vector<std::string> FrameEvents(const std::vector<Frame>& frames) {
  std::vector<std::string> names;
  for (const Frame& f : frames) names.push_back(f.event);
  return names;
}

}  // namespace velmar::api::testing
