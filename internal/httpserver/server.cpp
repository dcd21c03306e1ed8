// Boost 1.74's Asio uses std::exchange without including <utility>; it must come first.
#include <utility>

#include "internal/httpserver/server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "internal/httpserver/conn_internal.h"
#include "internal/httpserver/peer_watcher.h"
#include "internal/httpserver/wire_writer.h"

namespace velmar::httpserver {

const base::Error kErrServerClosed = base::Error::Sentinel("http: Server closed");

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

// Bytes drained from a client after an error answer before the socket is closed, and for how long:
// closing with unread input resets the connection and can destroy the answer in flight.
constexpr size_t kLingerBytes = size_t{256} << 10;
constexpr auto kLingerTime = std::chrono::milliseconds(500);

// A blocking socket descriptor as the synchronous read stream Beast's parser reads from. Using the
// descriptor directly keeps Asio's socket machinery out of this file: Close and the time-outs wake
// a blocked read by shutting the socket down.
class FdStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, error_code& ec) {
    ec = {};
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      asio::mutable_buffer b(*it);
      if (b.size() == 0) continue;
      for (;;) {
        ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0) {
          ec = asio::error::eof;
          return 0;
        }
        if (errno == EINTR) continue;
        ec.assign(errno, boost::system::system_category());
        return 0;
      }
    }
    return 0;
  }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers) {
    error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  int fd_;
};

std::string Errno(int err) { return std::strerror(err); }

base::Status SendAll(int fd, std::string_view bytes, const std::string& remote) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail("write tcp " + remote + ": " + Errno(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// "127.0.0.1:80", "[::1]:80"; an IPv4 peer on a dual-stack socket shows as IPv4.
std::string FormatAddr(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    uint16_t port = ntohs(in6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      ::inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
      return std::string(host) + ":" + std::to_string(port);
    }
    ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return "unknown";
}

void SetConnOptions(int fd) {
  int one = 1;
  int idle = 15;
  // Small writes of event streams must not wait for the previous segment's acknowledgement.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Peers that vanish without closing (sleeping laptops) are found within a minute or so.
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

struct Server::Impl {
  Impl(Handler h, ServerOptions o) : handler(std::move(h)), options(std::move(o)) {
    auto [c, cancel_fn] = base::WithCancel(base::Context::Background());
    ctx = c;
    cancel = cancel_fn;
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~Impl() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void Wake() {
    uint64_t one = 1;
    if (wake_fd >= 0) {
      ssize_t n = ::write(wake_fd, &one, sizeof one);
      (void)n;
    }
  }

  void Reap();
  void RunConnection(uint64_t id, int fd, std::string remote);
  // Serves requests on fd until it closes; true when a handler took the connection over.
  bool ServeConnection(int fd, const std::string& remote, base::Context::Registration& close_reg);
  void AnswerAndLinger(int fd, const std::string& remote, std::string_view status_line,
                       std::string_view body);

  const Handler handler;
  const ServerOptions options;
  base::Context ctx;  // ends at Close: the parent of every request's context
  base::CancelFunc cancel;
  int wake_fd = -1;  // eventfd that wakes the accept loop at Close
  PeerWatcher watcher;

  mutable std::mutex mu;       // guards everything below
  std::condition_variable cv;  // signals the end of Serve
  int listen_fd = -1;
  std::string addr;
  bool closed = false;
  bool serving = false;
  uint64_t next_conn = 1;
  std::map<uint64_t, std::thread> conns;
  std::vector<uint64_t> finished;  // connections whose threads have ended and wait to be joined

  std::mutex close_mu;  // serializes Close
};

void Server::Impl::Reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu);
    for (uint64_t id : finished) {
      auto it = conns.find(id);
      if (it == conns.end()) continue;
      done.push_back(std::move(it->second));
      conns.erase(it);
    }
    finished.clear();
  }
  for (auto& t : done) t.join();
}

void Server::Impl::RunConnection(uint64_t id, int fd, std::string remote) {
  bool handed_over;
  {
    // Close shuts the socket down, which wakes any read or write blocked on it.
    base::Context::Registration close_reg = ctx.OnDone([fd] { ::shutdown(fd, SHUT_RDWR); });
    handed_over = ServeConnection(fd, remote, close_reg);
  }
  if (!handed_over) {
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
  std::lock_guard lock(mu);
  finished.push_back(id);
}

void Server::Impl::AnswerAndLinger(int fd, const std::string& remote, std::string_view status_line,
                                   std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status_line;
  out += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  out += body;
  if (!SendAll(fd, out, remote)) return;
  ::shutdown(fd, SHUT_WR);
  auto [deadline, stop] = base::WithTimeout(ctx, kLingerTime);
  base::Context::Registration reg = deadline.OnDone([fd] { ::shutdown(fd, SHUT_RDWR); });
  char buf[4096];
  size_t total = 0;
  while (total < kLingerBytes) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  reg = {};
  stop();
}

bool Server::Impl::ServeConnection(int fd, const std::string& remote,
                                   base::Context::Registration& close_reg) {
  FdStream stream(fd);
  beast::flat_buffer buffer;
  bool first = true;
  for (;;) {
    if (!first && buffer.size() == 0) {
      // Idle keep-alive: wait for the next request's first bytes with no time limit; the header
      // time-out starts once they arrive.
      error_code ec;
      size_t n = stream.read_some(buffer.prepare(4096), ec);
      if (ec) return false;
      buffer.commit(n);
    }
    first = false;
    if (ctx.Done()) return false;

    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(std::min<size_t>(options.max_header_bytes, UINT32_MAX)));
    parser.body_limit(options.max_body_bytes);
    error_code ec;
    {
      auto [deadline, stop] = base::WithTimeout(ctx, options.read_header_timeout);
      base::Context::Registration reg = deadline.OnDone([fd] { ::shutdown(fd, SHUT_RDWR); });
      http::read_header(stream, buffer, parser, ec);
      reg = {};  // disarm before stop() ends the deadline context
      stop();
    }
    auto answer_read_error = [&](const error_code& e) {
      if (e == http::error::header_limit) {
        AnswerAndLinger(fd, remote, "431 Request Header Fields Too Large",
                        "431 Request Header Fields Too Large");
      } else if (e == http::error::body_limit) {
        AnswerAndLinger(fd, remote, "413 Request Entity Too Large", "413 Request Entity Too Large");
      } else if (e.category() == http::make_error_code(http::error::bad_target).category() &&
                 e != http::error::end_of_stream && e != http::error::partial_message &&
                 e != http::error::short_read) {
        AnswerAndLinger(fd, remote, "400 Bad Request", "400 Bad Request");
      }
      // Anything else is a connection that broke, timed out or was closed: nothing to answer.
    };
    if (ec) {
      answer_read_error(ec);
      return false;
    }

    auto& msg = parser.get();
    const unsigned version = msg.version();
    if (version >= 20) {
      AnswerAndLinger(fd, remote, "505 HTTP Version Not Supported", "505 HTTP Version Not Supported");
      return false;
    }
    if (version < 10) {
      AnswerAndLinger(fd, remote, "400 Bad Request", "400 Bad Request");
      return false;
    }
    if (version >= 11 && msg.count(http::field::host) == 0) {
      AnswerAndLinger(fd, remote, "400 Bad Request", "400 Bad Request: missing required Host header");
      return false;
    }
    if (!parser.is_done()) {
      if (version >= 11 && EqualsIgnoreCase(msg[http::field::expect], "100-continue")) {
        if (!SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", remote)) return false;
      }
      http::read(stream, buffer, parser, ec);
      if (ec) {
        answer_read_error(ec);
        return false;
      }
    }

    auto built = Request::New(std::string(msg.method_string()), std::string(msg.target()));
    if (!built) {
      AnswerAndLinger(fd, remote, "400 Bad Request", "400 Bad Request");
      return false;
    }
    Request req = std::move(*built);
    req.SetVersion(version >= 11 ? 11 : 10);
    for (const auto& field : msg) req.Headers().Add(field.name_string(), std::string(field.value()));
    req.SetBody(std::move(msg.body()));
    req.SetRemoteAddr(remote);
    auto [rctx, rcancel] = base::WithCancel(ctx);
    req.SetContext(rctx);

    bool hijacked = false;
    uint64_t watch = 0;
    WireOptions wire;
    wire.head = req.Method() == "HEAD";
    wire.version = req.Version();
    wire.keep_alive = msg.keep_alive();
    wire.max_buffered = options.max_buffered_response_bytes;
    auto sink = [&, cancel_request = rcancel](std::string_view bytes) -> base::Status {
      auto st = SendAll(fd, bytes, remote);
      if (!st) cancel_request();  // the client is gone: the handler's waits should end too
      return st;
    };
    auto hijacker = [&]() -> base::Result<Conn> {
      watcher.Unwatch(watch);
      watch = 0;
      close_reg = {};  // from here on the Conn's own registration shuts the socket down at Close
      auto impl = std::make_unique<Conn::Impl>();
      impl->fd = fd;
      impl->remote_addr = remote;
      auto pending = buffer.data();
      impl->buffered.assign(static_cast<const char*>(pending.data()), pending.size());
      buffer.consume(buffer.size());
      Conn::Impl* raw = impl.get();
      impl->shutdown_on_server_close = ctx.OnDone([raw] {
        std::lock_guard lock(raw->mu);
        if (raw->fd >= 0) ::shutdown(raw->fd, SHUT_RDWR);
      });
      hijacked = true;
      return Conn(std::move(impl));
    };
    WireResponseWriter writer(wire, sink, hijacker);

    watch = watcher.Watch(fd, [cancel_request = rcancel] { cancel_request(); });
    std::optional<std::string> thrown;
    try {
      handler(req, writer);
    } catch (const std::exception& e) {
      thrown = e.what();
    } catch (...) {
      thrown = "unknown exception";
    }
    watcher.Unwatch(watch);
    rcancel();

    if (thrown) {
      if (options.on_handler_exception) {
        try {
          options.on_handler_exception(req, *thrown);
        } catch (...) {
        }
      }
      if (hijacked) return true;
      // Nothing sent yet: a proper 500. Otherwise the connection is dropped mid-response, which
      // tells the client the answer is incomplete.
      if (writer.Reset()) {
        writer.Headers().Set("Connection", "close");
        WritePlainError(writer, 500, "Internal Server Error");
        (void)writer.Finish();
      }
      return false;
    }
    if (hijacked) return true;
    if (!writer.Finish()) return false;
  }
}

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

Server::~Server() { Close(); }

base::Result<std::string> Server::Listen(std::string_view host, std::string_view port) {
  const std::string hostport = std::string(host) + ":" + std::string(port);
  auto fail = [&](const std::string& why) { return base::Fail("listen tcp " + hostport + ": " + why); };
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return fail(kErrServerClosed.Text());
    if (impl_->listen_fd >= 0) return fail("the server is already listening on " + impl_->addr);
  }
  std::string name(host);
  bool bracketed = !name.empty() && name.front() == '[';
  if (bracketed) {
    if (name.back() != ']') return fail("address " + hostport + ": missing ']' in address");
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string::npos) {
    return fail("address " + hostport + ": too many colons in address");
  }
  std::string service = port.empty() ? "0" : std::string(port);

  struct Candidate {
    sockaddr_storage addr{};
    socklen_t len = 0;
  };
  std::vector<Candidate> candidates;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name.empty() ? nullptr : name.c_str(), service.c_str(), &hints, &found);
  if (rc == EAI_SERVICE) return fail("lookup tcp/" + service + ": unknown port");
  if (rc != 0) return fail("lookup " + (name.empty() ? service : name) + ": " + ::gai_strerror(rc));
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    Candidate c;
    std::memcpy(&c.addr, ai->ai_addr, ai->ai_addrlen);
    c.len = ai->ai_addrlen;
    candidates.push_back(c);
  }
  ::freeaddrinfo(found);
  // Every interface: one dual-stack IPv6 socket serves IPv4 too. A name: its IPv4 address first,
  // as clients resolving "localhost" mostly try that.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    int rank_a = a.addr.ss_family == (name.empty() ? AF_INET6 : AF_INET) ? 0 : 1;
    int rank_b = b.addr.ss_family == (name.empty() ? AF_INET6 : AF_INET) ? 0 : 1;
    return rank_a < rank_b;
  });
  if (candidates.empty()) return fail("no suitable address found");

  std::string last_error;
  for (const Candidate& c : candidates) {
    int fd = ::socket(c.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      last_error = "socket: " + Errno(errno);
      continue;
    }
    int one = 1;
    int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (c.addr.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&c.addr), c.len) != 0) {
      last_error = "bind: " + Errno(errno);
      ::close(fd);
      continue;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      last_error = "listen: " + Errno(errno);
      ::close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t bound_len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len);
    std::lock_guard lock(impl_->mu);
    if (impl_->closed || impl_->listen_fd >= 0) {
      ::close(fd);
      return fail(impl_->closed ? kErrServerClosed.Text() : "the server is already listening");
    }
    impl_->listen_fd = fd;
    impl_->addr = FormatAddr(bound);
    return impl_->addr;
  }
  return fail(last_error);
}

base::Error Server::Serve() {
  Impl& s = *impl_;
  int listen_fd;
  std::string addr;
  {
    std::lock_guard lock(s.mu);
    if (s.closed) return kErrServerClosed;
    if (s.listen_fd < 0) return base::Error::New("http: Serve called without a successful Listen");
    if (s.serving) return base::Error::New("http: Serve is already running");
    s.serving = true;
    listen_fd = s.listen_fd;
    addr = s.addr;
  }
  struct ServingEnds {
    Impl& s;
    ~ServingEnds() {
      std::lock_guard lock(s.mu);
      s.serving = false;
      s.cv.notify_all();
    }
  } serving_ends{s};

  auto closed = [&] {
    std::lock_guard lock(s.mu);
    return s.closed;
  };
  int backoff_ms = 0;
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (closed()) return kErrServerClosed;
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Error::New("accept tcp " + addr + ": poll: " + Errno(errno));
    }
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) continue;
      if (err == EBADF || err == EINVAL || err == ENOTSOCK || err == EFAULT || err == EOPNOTSUPP) {
        return base::Error::New("accept tcp " + addr + ": " + Errno(err));
      }
      // Out of descriptors or memory, or a connection that failed while queued: wait a little
      // (longer each time) and go on, as the condition is usually passing.
      backoff_ms = backoff_ms == 0 ? 5 : std::min(backoff_ms * 2, 1000);
      pollfd wake = {s.wake_fd, POLLIN, 0};
      ::poll(&wake, 1, backoff_ms);
      continue;
    }
    backoff_ms = 0;
    SetConnOptions(fd);
    std::string remote = FormatAddr(peer);
    s.Reap();
    std::lock_guard lock(s.mu);
    if (s.closed) {
      ::close(fd);
      return kErrServerClosed;
    }
    uint64_t id = s.next_conn++;
    try {
      s.conns.emplace(id, std::thread([&s, id, fd, remote = std::move(remote)]() mutable {
                        s.RunConnection(id, fd, std::move(remote));
                      }));
    } catch (const std::system_error&) {
      ::close(fd);  // no thread to serve it: the client sees the connection closed
    }
  }
}

void Server::Close() {
  Impl& s = *impl_;
  std::lock_guard close_lock(s.close_mu);
  {
    std::lock_guard lock(s.mu);
    s.closed = true;
  }
  s.cancel();  // shuts every connection's socket down and ends every request's context
  s.Wake();
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return !s.serving; });
    if (s.listen_fd >= 0) {
      ::close(s.listen_fd);
      s.listen_fd = -1;
    }
    const auto self = std::this_thread::get_id();
    for (auto it = s.conns.begin(); it != s.conns.end();) {
      if (it->second.get_id() == self) {
        ++it;
        continue;
      }
      threads.push_back(std::move(it->second));
      it = s.conns.erase(it);
    }
  }
  for (auto& t : threads) t.join();
}

std::string Server::Addr() const {
  std::lock_guard lock(impl_->mu);
  return impl_->addr;
}

}  // namespace velmar::httpserver
