// The pet's interaction trace log: one JSON line per event, {"data":…,"event":…,"time":…}, appended
// to "velmar/desktop-pet-interaction.log" in the cache folder, for diagnosing what the page and
// the window did. Every failure (folder, file, encoding) is silent: tracing never affects what it
// traces. The file is opened for each line, so lines from several threads never interleave
// within a line (one write each, O_APPEND) and no lock orders them.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/json_fwd.h"

namespace velmar::pet {

class InteractionTrace {
 public:
  // An empty path traces nothing.
  explicit InteractionTrace(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  void Write(std::string_view event, const base::Json& data) const;

 private:
  std::string path_;
};

// The page's data text as traced: null when blank, the parsed value when JSON, else {"raw": text}.
base::Json traceDataFromText(std::string_view text);

}  // namespace velmar::pet
