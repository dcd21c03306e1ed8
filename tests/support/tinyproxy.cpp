#include "tests/support/tinyproxy.h"

#include <arpa/inet.h>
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
    p->port_ = FreeLoopbackPort();
    {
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
      if (p->process_->Wait(std::chrono::milliseconds(25))) break;  // exited: port taken, try another
    }
    p->process_.reset();
  }
  return base::Fail("tinyproxy did not start");
}

TinyProxy::~TinyProxy() {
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

}  // namespace velmar::testsupport
