// The one page of the pet window, with the main program's address written into its script, and
// the handler that serves it under the shell's local origin. Pure; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmar::pet {

// The text escaped for a script string literal: backslash, quotes, angle brackets, ampersand,
// equals sign, control characters and the line separators written as \uXXXX.
std::string escapeScriptString(std::string_view text);

// The page with every "{{SERVER_URL}}" replaced by the address (trailing "/" removed), escaped.
std::string PetHTML(std::string_view server_address);

struct PetAsset {
  int status = 200;
  std::string content_type;  // "" for no body
  std::string body;
};
// Answers a request path: "/" and "/index.html" the page (made once, here), "/favicon.ico" 204,
// anything else 404 "404 page not found".
using PetAssetHandler = std::function<PetAsset(std::string_view path)>;
PetAssetHandler NewPetAssetHandler(std::string_view server_address);

// The address without trailing "/" characters: what the service and the page use.
std::string_view withoutTrailingSlashes(std::string_view address);

}  // namespace velmar::pet
