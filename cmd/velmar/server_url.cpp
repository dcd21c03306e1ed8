/*
 * Builds the local server's address by trimming and joining text, without checking that host or
 * port is valid.
 */
#include "cmd/velmar/server_url.h"

#include "internal/base/text.h"

namespace velmar::app {

std::string desktopPetServerURL(std::string_view host, std::string_view port) {
  std::string_view h = base::TrimSpace(host);
  while (!h.empty() && (h.front() == '[' || h.front() == ']')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == '[' || h.back() == ']')) h.remove_suffix(1);
  // Compared after the brackets are gone, so "[::]" also becomes 127.0.0.1.
  if (h.empty() || h == "0.0.0.0" || h == "::") h = "127.0.0.1";
  const std::string_view p = base::TrimSpace(port);
  if (h.find(':') != std::string_view::npos) return "http://[" + std::string(h) + "]:" + std::string(p);
  return "http://" + std::string(h) + ":" + std::string(p);
}

}  // namespace velmar::app
