/*
 * Launches the server program as a child on a port picked beforehand and holds back until that
 * port takes connections. The child is owned by the returned value, and on failure by the local
 * variable, so it is killed either way.
 */
#include "tests/support/reference_mcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/proc_table.h"

namespace velmar::testsupport {
namespace {

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

base::Result<ReferenceMcpServer> ReferenceMcpServer::Start(const std::string& node, const std::string& script,
                                                           std::string_view mode,
                                                           const std::string& output_path) {
  const int port = FreeLoopbackPort();
  // PORT is the child's whole environment, and node must be a path because no PATH search is made.
  VELMAR_ASSIGN_OR_RETURN(
      ChildProcess child,
      ChildProcess::Start(node, {script, std::string(mode)}, {{"PORT", std::to_string(port)}}, output_path));
  // Polling also stops when the child exits, so a crash at startup is reported at once and not
  // after the full wait. That is why the port is tried again: a true result alone does not mean
  // that anything listens.
  if (!EventuallyTrue(
          [&] { return accepts(port) || child.Wait(std::chrono::milliseconds(0)).has_value(); }) ||
      !accepts(port)) {
    return base::Fail("the reference MCP server did not listen on port " + std::to_string(port) + ": " +
                      child.Output());
  }
  return ReferenceMcpServer(std::move(child), port);
}

std::string ReferenceMcpServer::URL(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace velmar::testsupport
