#include "internal/platform/zenity_folder_picker.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "internal/base/text.h"
#include "internal/platform/process.h"

namespace velmar::platform {
namespace {

// A chosen path is at most a few kilobytes; zenity's warnings are no longer than a few lines.
constexpr size_t kOutputLimit = 64 * 1024;
constexpr std::string_view kNoDisplay = "cannot open display";

// GTK's own words from the first line that says the display could not be opened, without its
// "(zenity:123): Gtk-WARNING **: 12:00:00.000: " prefix; empty when no line says so.
std::string NoDisplayMessage(std::string_view stderr_text) {
  const size_t at = stderr_text.find(kNoDisplay);
  if (at == std::string_view::npos) return "";
  const std::string_view rest = stderr_text.substr(at);
  return std::string(base::TrimSpace(rest.substr(0, rest.find('\n'))));
}

// The locale a C program takes from env: the first of LC_ALL, LC_CTYPE and LANG that is set and
// not empty.
std::string_view CharacterLocale(const std::vector<std::string>& env) {
  for (std::string_view name : {"LC_ALL=", "LC_CTYPE=", "LANG="}) {
    auto entry = std::ranges::find_if(env, [&](const std::string& e) { return e.starts_with(name); });
    if (entry != env.end() && entry->size() > name.size()) return std::string_view(*entry).substr(name.size());
  }
  return "";
}

// GTK refuses a title it cannot convert to the locale's character set, and the dialog's title is
// Chinese; a program started without a UTF-8 locale (a service, a bare launcher) gives zenity one.
std::vector<std::string> WithUTF8Locale(std::vector<std::string> env) {
  const std::string locale = base::ToLowerASCII(CharacterLocale(env));
  if (locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos) return env;
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("LC_ALL="); });
  env.push_back("LC_ALL=C.UTF-8");
  return env;
}

// zenity opens a folder dialog in a folder, rather than in its parent, when the path ends in "/".
std::string InsideFolder(const std::string& folder) { return folder.ends_with('/') ? folder : folder + "/"; }

}  // namespace

base::Result<std::string> ZenityFolderPicker::PickFolder(const base::Context& ctx,
                                                         const FolderPickerRequest& request) {
  BoundedCapture out(kOutputLimit);
  BoundedCapture err(kOutputLimit);
  const ProcessSpec spec{
      .program = "zenity",
      .args = {"--file-selection", "--directory", "--title=" + request.title,
               "--filename=" + InsideFolder(request.initial_folder)},
      .env = WithUTF8Locale(EnvironmentWith(env_overrides_)),
      .stdout_sink = &out,
      .stderr_sink = &err,
  };
  VELMAR_ASSIGN_OR_RETURN(const ProcessExit exit, RunProcess(ctx, spec));
  if (exit.canceled) return base::Fail(*ctx.Err());
  if (exit.exit_code == 1) {
    if (std::string message = NoDisplayMessage(err.Text()); !message.empty())
      return base::Fail("zenity: " + message);
    return std::string();
  }
  if (!exit.Success()) return base::Fail("zenity: " + exit.Describe());
  std::string_view path = out.Text();
  if (path.ends_with('\n')) path.remove_suffix(1);
  return std::string(path);
}

FolderPicker& SystemFolderPicker() {
  static auto* const picker = new ZenityFolderPicker();
  return *picker;
}

}  // namespace velmar::platform
