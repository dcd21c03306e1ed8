// The pet program's command line: one option, server ("-server" or "--server", the value as the
// next argument or after "="), parsed as a standard option parser does: an option it does not
// define prints the usage and ends with exit code 2; "-h"/"-help" prints it and ends with 0.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmar::pet {

inline constexpr std::string_view kDefaultServerAddress = "http://127.0.0.1:8765";

struct PetCommandLine {
  std::string server{kDefaultServerAddress};
  // Set when the program ends at once: the code and the text for standard error.
  std::optional<int> exit_code;
  std::string message;
};

// args without the program's name.
PetCommandLine ParsePetCommandLine(const std::vector<std::string>& args);

}  // namespace velmar::pet
