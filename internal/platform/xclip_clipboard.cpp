#include "internal/platform/xclip_clipboard.h"


#include "internal/base/text.h"
#include "internal/platform/process.h"

namespace velmar::platform {
namespace {

// A file list of a few thousand paths; the rest is cut (and so never a path of ours).
constexpr size_t kOutputLimit = 4 * 1024 * 1024;
constexpr size_t kErrorLimit = 4 * 1024;
// What xclip says when nothing owns the selection or the owner does not offer the target.
constexpr std::string_view kNotAvailable = "not available";

}  // namespace

bool XclipClipboard::Available() const {
  std::string display;
  for (const std::string& entry : EnvironmentWith(env_overrides_)) {
    if (entry.starts_with("DISPLAY=")) display = entry.substr(8);
  }
  return !display.empty() && LookPath("xclip").has_value();
}

base::Result<std::string> XclipClipboard::Read(const base::Context& ctx, std::string_view target) const {
  BoundedCapture out(kOutputLimit);
  BoundedCapture err(kErrorLimit);
  const ProcessSpec spec{
      .program = "xclip",
      .args = {"-selection", "clipboard", "-o", "-t", std::string(target)},
      .env = EnvironmentWith(env_overrides_),
      .stdout_sink = &out,
      .stderr_sink = &err,
      .timeout = kTimeout,
  };
  VELMAR_ASSIGN_OR_RETURN(const ProcessExit exit, RunProcess(ctx, spec));
  if (exit.canceled) return base::Fail(*ctx.Err());
  if (exit.timed_out) return base::Fail("xclip: timed out");
  if (!exit.Success()) {
    const std::string_view message = base::TrimSpace(err.Text());
    if (message.find(kNotAvailable) != std::string_view::npos) return std::string();
    return base::Fail("xclip: " + (message.empty() ? exit.Describe() : std::string(message)));
  }
  return out.Text();
}

base::Result<std::vector<std::string>> XclipClipboard::Targets(const base::Context& ctx) const {
  VELMAR_ASSIGN_OR_RETURN(const std::string text, Read(ctx, "TARGETS"));
  std::vector<std::string> targets;
  for (std::string_view line : base::Split(text, '\n')) {
    line = base::TrimSpace(line);
    if (!line.empty()) targets.emplace_back(line);
  }
  return targets;
}

}  // namespace velmar::platform
