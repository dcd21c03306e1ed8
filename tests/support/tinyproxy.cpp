/*
 * Runs the installed tinyproxy as a child process and reads its log to tell what it was asked for.
 * Start writes a configuration into the object's own folder, launches the program and polls the
 * port until a connection succeeds. The log methods read the file afresh on each call, so their
 * answers grow as the proxy writes.
 */
#include "tests/support/tinyproxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmar::testsupport {
namespace {

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::optional<std::string> TinyProxy::LoopbackHostName() {
  // Zeroed and passed one byte short, so the name stays terminated even when it is cut off.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0' || std::string_view(name) == "localhost") {
    return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return std::nullopt;
  bool loopback = found != nullptr;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    // One other address is enough to reject the name, even another 127.x one. Only IPv4 results
    // are looked at.
    loopback = loopback && in->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  }
  ::freeaddrinfo(found);
  return loopback ? std::optional<std::string>(name) : std::nullopt;
}

std::optional<std::string> TinyProxy::Program() {
  for (const char* p : {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"}) {
    if (std::filesystem::exists(p)) return std::string(p);
  }
  return std::nullopt;
}

base::Result<std::unique_ptr<TinyProxy>> TinyProxy::Start() {
  auto program = Program();
  if (!program) return base::Fail("tinyproxy is not installed");
  std::unique_ptr<TinyProxy> p(new TinyProxy());
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The port is free when picked but can be taken before the proxy binds it, hence up to five
    // attempts, each with a new port.
    p->port_ = FreeLoopbackPort();
    {
      // The inner block closes the file, and so flushes it, before the child reads it.
      std::ofstream conf(p->dir_.File("tinyproxy.conf"));
      conf << "Port " << p->port_ << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 60\n"
           << "LogFile \"" << p->dir_.File("tinyproxy.log") << "\"\n"
           << "LogLevel Info\n"
           << "MaxClients 50\n"
           << "Allow 127.0.0.1\n";
    }
    VELMAR_ASSIGN_OR_RETURN(ChildProcess child,
                            ChildProcess::Start(*program, {"-d", "-c", p->dir_.File("tinyproxy.conf")}, {},
                                                p->dir_.File("output.txt")));
    p->process_.emplace(std::move(child));
    for (int i = 0; i < 200; ++i) {
      if (Accepts(p->port_)) return p;
      // Serves as the delay between polls as well: 200 rounds of 25 ms give a running child about
      // 5 seconds.
      if (p->process_->Wait(std::chrono::milliseconds(25))) break;  // exited: port taken, try another
    }
    p->process_.reset();
  }
  return base::Fail("tinyproxy did not start");
}

TinyProxy::~TinyProxy() {
  // Empty when Start failed. Otherwise the child gets 5 seconds to stop before SIGKILL, and all
  // this happens before dir_ is destroyed and its folder removed.
  if (process_) {
    process_->Signal(SIGTERM);
    if (!process_->Wait(std::chrono::seconds(5))) process_->Signal(SIGKILL);
    (void)process_->Wait(std::chrono::seconds(5));
  }
}

std::string TinyProxy::Log() const {
  std::ifstream in(dir_.File("tinyproxy.log"));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t TinyProxy::Tunnels(std::string_view host_port) const {
  const std::string log = Log();
  // The trailing space ends the port, so asking for "peer:44" does not count "CONNECT peer:443
  // HTTP/1.1".
  const std::string request = "CONNECT " + std::string(host_port) + " ";
  size_t count = 0;
  for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++count;
  return count;
}

}  // namespace velmar::testsupport
