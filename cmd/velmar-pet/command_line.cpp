/*
 * Reads the arguments from left to right in one pass, where each option either sets the server
 * address or ends the parse with an exit code and a text.
 */
#include "cmd/velmar-pet/command_line.h"

#include <string_view>

namespace velmar::pet {

namespace {
std::string usage() {
  return "Usage of velmar-pet:\n"
         "  -server string\n"
         "    \tvelmar 主程序地址 (default \"" +
         std::string(kDefaultServerAddress) + "\")\n";
}

PetCommandLine ending(int code, std::string message) {
  PetCommandLine out;
  out.exit_code = code;
  out.message = std::move(message);
  return out;
}
}  // namespace

PetCommandLine ParsePetCommandLine(const std::vector<std::string>& args) {
  PetCommandLine out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" is too short to be an option, so it ends them like a plain argument.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first plain argument ends the options
    if (arg == "--") break;
    const std::string_view spelled = arg;
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    // With its dashes removed, "---x" still starts with "-" and "-=x" starts with "=": both are
    // syntax errors.
    if (arg.empty() || arg[0] == '-' || arg[0] == '=') {
      return ending(2, "bad flag syntax: " + std::string(spelled) + "\n" + usage());
    }
    std::string_view name = arg;
    std::optional<std::string> value;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    if (name == "h" || name == "help") return ending(0, usage());
    if (name != "server") {
      return ending(2, "flag provided but not defined: -" + std::string(name) + "\n" + usage());
    }
    // "-server=" holds an empty value and is accepted; only a bare "-server" takes the next
    // argument, even one that starts with a dash.
    if (!value) {
      if (i + 1 >= args.size()) return ending(2, "flag needs an argument: -server\n" + usage());
      value = args[++i];
    }
    out.server = *value;
  }
  return out;
}

}  // namespace velmar::pet
