// Boost 1.74's Asio uses std::exchange without including <utility>; it must come first.
#include <utility>

#include "internal/httpserver/server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "internal/base/text.h"
#include "internal/httpserver/conn_internal.h"
#include "internal/httpserver/peer_watcher.h"
#include "internal/httpserver/wire_writer.h"

namespace velmar::httpserver {

const base::Error kErrServerClosed =
    base::Error::Sentinel("http: Server closed", base::ErrorKind::kUnavailable);

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Bytes drained from a client after an error answer before the socket is closed, and for how long:
// closing with unread input resets the connection and can destroy the answer in flight.
constexpr size_t kLingerBytes = size_t{256} << 10;
constexpr auto kLingerTime = std::chrono::milliseconds(500);
// The most of a body the handler left unread that is read and dropped to keep the connection.
constexpr uint64_t kMaxDiscardBytes = uint64_t{256} << 10;
// Refused connections lingering at once; beyond, the oldest is closed at once.
constexpr size_t kMaxRefusedLingering = 64;
// The most fields of a request whose list's room a connection keeps for the next request.
constexpr size_t kKeptHeaderFields = 64;

// A blocking socket descriptor as the synchronous read stream Beast's parser reads from, with a
// deadline of its own. Using the descriptor directly keeps Asio's socket machinery out of this
// file, and the deadline (a poll before each read) keeps time-outs off any shared timer. Close
// wakes a blocked read by shutting the socket down.
class FdStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}

  // Reads past the deadline fail with beast::error::timeout; nullopt: no deadline of the stream's
  // own (a blocking read then waits as long as the socket's receive time-out lets it).
  void SetDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  void SetTimeout(std::chrono::milliseconds timeout) { deadline_ = Clock::now() + timeout; }

  // Waits until the socket is readable (data, end of stream or an error), or fails at the deadline.
  bool WaitReadable(error_code& ec) const {
    if (!deadline_) return true;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
      if (left <= 0) {
        ec = beast::error::timeout;
        return false;
      }
      pollfd p = {fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) {
        ec.assign(errno, boost::system::system_category());
        return false;
      }
    }
  }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, error_code& ec) {
    ec = {};
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      asio::mutable_buffer b(*it);
      if (b.size() == 0) continue;
      if (!WaitReadable(ec)) return 0;
      for (;;) {
        ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0) {
          ec = asio::error::eof;
          return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          ec = beast::error::timeout;  // the socket's own receive time-out (SetReceiveTimeout)
        } else {
          ec.assign(errno, boost::system::system_category());
        }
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
  std::optional<Clock::time_point> deadline_;
};

// The request parser's body: bytes go to a string while a body piece is read and are dropped while
// an unread body is discarded, so the parser itself never holds a body.
struct LazyBody {
  struct value_type {
    std::string* out = nullptr;  // null: drop what arrives
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      size_t n = 0;
      for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
        asio::const_buffer b(*it);
        if (body_.out != nullptr) body_.out->append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      return n;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// The parser keeps a request's method, target and fields in a connection's arena (see
// Connection::header_arena_), so that parsing a request allocates nothing of its own.
using FieldsAllocator = std::pmr::polymorphic_allocator<char>;
using RequestParser = http::request_parser<LazyBody, FieldsAllocator>;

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

// Reads and drops what the client still sends, for up to kLingerTime and kLingerBytes, after
// shutting the sending side down: the peer reads the answer before the socket closes.
void Linger(int fd) {
  ::shutdown(fd, SHUT_WR);
  FdStream stream(fd);
  stream.SetTimeout(kLingerTime);
  char buf[4096];
  size_t total = 0;
  error_code ec;
  while (total < kLingerBytes) {
    size_t n = stream.read_some(asio::buffer(buf), ec);
    if (ec) break;
    total += n;
  }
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

// The kernel's own time-out of blocking reads on fd (SO_RCVTIMEO), 0 for none. The idle wait between
// requests uses it: one read, with no poll before it and no timer of ours.
void SetReceiveTimeout(int fd, std::chrono::milliseconds timeout) {
  const auto ms = std::max<std::chrono::milliseconds::rep>(timeout.count(), timeout.count() > 0 ? 1 : 0);
  timeval tv{.tv_sec = static_cast<time_t>(ms / 1000), .tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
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

// What a failed body read tells the handler.
base::Error BodyReadError(const error_code& ec) {
  if (ec == http::error::body_limit) return kErrBodyTooLarge;
  std::string why = ec.message();
  if (ec == beast::error::timeout) {
    why = "i/o timeout";
  } else if (ec == http::error::partial_message || ec == http::error::end_of_stream || ec == asio::error::eof) {
    why = "unexpected EOF";
  }
  return base::Error::New("read request body: " + why);
}

// Connections beyond the bound, answered from the accept loop at once and then kept open for a
// moment, reading what their clients send, so that closing them does not reset the connection
// under an answer the client has not read yet. No thread is spent on them.
class RefusedConnections {
 public:
  RefusedConnections() = default;
  RefusedConnections(const RefusedConnections&) = delete;
  RefusedConnections& operator=(const RefusedConnections&) = delete;
  ~RefusedConnections() {
    for (const auto& c : lingering_) ::close(c.fd);
  }

  void Refuse(int fd) {
    static const std::string answer = [] {
      const std::string body = "{\"error\":\"" + std::string(kTooManyConnections) + "\"}\n";
      return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }();
    // A fresh socket's send buffer takes the answer whole; the accept loop never waits on it.
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    if (lingering_.size() >= kMaxRefusedLingering) {
      ::close(lingering_.front().fd);
      lingering_.pop_front();
    }
    lingering_.push_back({fd, Clock::now() + kLingerTime});
  }

  // Appends one pollfd per lingering connection, in order.
  void AddTo(std::vector<pollfd>& fds) const {
    for (const auto& c : lingering_) fds.push_back({c.fd, POLLIN, 0});
  }

  // Drops what arrived on the connections (fds as AddTo appended them) and closes those at their
  // end or past their time.
  void Handle(std::span<const pollfd> fds) {
    const auto now = Clock::now();
    size_t i = 0;
    std::erase_if(lingering_, [&](const Lingering& c) {
      const short revents = i < fds.size() ? fds[i].revents : 0;
      ++i;
      bool done = now >= c.until;
      if (!done && revents != 0) {
        char buf[4096];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        done = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      }
      if (done) ::close(c.fd);
      return done;
    });
  }

  // Milliseconds until the next connection's time is up; -1 when none lingers.
  int Timeout() const {
    if (lingering_.empty()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(lingering_.front().until - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }

 private:
  struct Lingering {
    int fd;
    Clock::time_point until;
  };
  std::deque<Lingering> lingering_;  // oldest first, so the first one is due first
};

}  // namespace

struct Server::Impl {
  class Connection;

  // What the accept loop may see of a connection, set up once for it: whether its client has sent
  // anything yet, and the end of its context. A silent connection can be closed to make room for a
  // new one (CloseIdlestSilent); its first bytes, its end and that closing each move the state
  // once, and whichever comes first wins.
  enum State : int { kSilent, kSpoken, kClosedForRoom, kEnded };
  struct Slot {
    std::atomic<int> state{kSilent};
    base::CancelFunc close;  // ends the connection's context, which shuts its socket down
  };
  struct Entry {
    std::jthread thread;
    std::shared_ptr<Slot> slot;
  };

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

  logging::Logger Log() const { return options.logger ? *options.logger : logging::Default(); }

  void Reap();
  void RunConnection(uint64_t id, int fd, std::string remote, Clock::time_point accepted,
                     base::Context conn_ctx, const std::shared_ptr<Slot>& slot);
  // At the bound: closes the connection that has waited longest for its client's first byte, which
  // then no longer counts; false when every connection has sent something.
  bool CloseIdlestSilent();
  // Hands fd to a thread of its own, or refuses it beyond the bound.
  void Start(int fd, const sockaddr_storage& peer, RefusedConnections& refused);

  const Handler handler;
  const ServerOptions options;
  base::Context ctx;  // ends at Close: the parent of every connection's context
  base::CancelFunc cancel;
  int wake_fd = -1;  // eventfd that wakes the accept loop at Close
  PeerWatcher watcher;
  // From accept until the connection's thread ends, or until it is closed to make room.
  std::atomic<size_t> open_connections{0};

  mutable std::mutex mu;       // guards everything below
  std::condition_variable cv;  // signals the end of Serve
  int listen_fd = -1;
  std::string addr;
  bool closed = false;
  bool serving = false;
  uint64_t next_conn = 1;
  std::map<uint64_t, Entry> conns;  // by ID, so in the order of their accepts
  std::vector<uint64_t> finished;  // connections whose threads have ended and wait to be joined

  std::mutex close_mu;  // serializes Close
};

// One client connection from its accept to its end, on a thread of its own. Everything it sets up
// with others (the peer watch, the context under the server's) is set up once for the connection;
// each request then uses only the connection's own state.
class Server::Impl::Connection {
 public:
  Connection(Impl& server, int fd, std::string remote, Clock::time_point accepted, base::Context ctx,
             Slot& slot)
      : server_(server),
        options_(server.options),
        fd_(fd),
        remote_(std::move(remote)),
        accepted_(accepted),
        stream_(fd),
        ctx_(std::move(ctx)),
        slot_(slot) {
    // Close (through the server's context) shuts the socket down, which wakes any read or write.
    close_reg_ = ctx_.OnDone([fd] { ::shutdown(fd, SHUT_RDWR); });
    watch_ = server.watcher.Watch(fd, [this] { PeerGone(); });
    SetReceiveTimeout(fd, options_.idle_timeout);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    server_.watcher.Unwatch(watch_);
    if (handed_over_) return;
    if (linger_) Linger(fd_);  // still woken by Close: the registration is armed
    close_reg_ = {};
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
  }

  // Serves requests until the connection ends or a handler takes it over.
  void Serve() {
    if (!AwaitFirstBytes()) return;
    for (bool first = true;; first = false) {
      if (!first && !AwaitNextRequest()) return;
      if (!ServeRequest(first)) return;
    }
  }

 private:
  enum class BodyState { kNone, kUnread, kReading, kRead, kFailed };

  // A fresh connection: waits, within the header time-out, for the first bytes its client sends.
  // Until they arrive the accept loop may close it to make room; false then, as at the time-out.
  bool AwaitFirstBytes() {
    stream_.SetDeadline(accepted_ + options_.read_header_timeout);
    error_code ec;
    const size_t n = stream_.read_some(buffer_.prepare(4096), ec);
    if (ec) return false;
    buffer_.commit(n);
    int silent = kSilent;
    return slot_.state.compare_exchange_strong(silent, kSpoken);
  }

  // An idle keep-alive connection: waits up to the idle time-out for the next request's first
  // bytes (the header time-out starts once they arrive).
  bool AwaitNextRequest() {
    if (buffer_.size() > 0) return true;
    stream_.SetDeadline(std::nullopt);  // the socket's receive time-out is the idle time-out
    error_code ec;
    size_t n = stream_.read_some(buffer_.prepare(4096), ec);
    if (ec) return false;
    buffer_.commit(n);
    return true;
  }

  // Reads, dispatches and answers one request; false when the connection ends with it.
  bool ServeRequest(bool first) {
    if (ctx_.Done()) return false;
    parser_.reset();
    header_arena_.release();
    parser_.emplace(RequestParser::value_type::header_type(FieldsAllocator(&header_arena_)));
    parser_->header_limit(static_cast<std::uint32_t>(std::min<size_t>(options_.max_header_bytes, UINT32_MAX)));
    // Bodies are bounded when they are read. (Beast 1.74 takes boost::none for a limit of zero.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.SetDeadline((first ? accepted_ : Clock::now()) + options_.read_header_timeout);
    error_code ec;
    http::read_header(stream_, buffer_, *parser_, ec);
    if (ec) {
      AnswerReadError(ec);
      return false;
    }

    auto& msg = parser_->get();
    const unsigned version = msg.version();
    if (version >= 20) return Answer("505 HTTP Version Not Supported", "505 HTTP Version Not Supported");
    if (version < 10) return Answer("400 Bad Request", "400 Bad Request");
    if (version >= 11 && msg.count(http::field::host) == 0) {
      return Answer("400 Bad Request", "400 Bad Request: missing required Host header");
    }
    auto built = Request::New(std::string(msg.method_string()), std::string(msg.target()));
    if (!built) return Answer("400 Bad Request", "400 Bad Request");

    body_state_ = parser_->is_done() ? BodyState::kNone : BodyState::kUnread;
    body_error_.reset();
    pending_.clear();
    pending_offset_ = 0;
    stream_intact_ = true;
    expect_continue_ = body_state_ == BodyState::kUnread && version >= 11 &&
                       base::EqualFoldASCII(msg[http::field::expect], "100-continue");
    continue_sent_ = false;
    // A request that announces a body and sends none of it gets no handler: nothing would come of
    // it but a handler waiting on the client. (With "100-continue" the client waits for ReadBody.)
    if (body_state_ == BodyState::kUnread && !expect_continue_ && buffer_.size() == 0) {
      stream_.SetTimeout(options_.body_read_timeout);
      if (!stream_.WaitReadable(ec)) return false;
    }

    Request& req = *built;
    req.SetVersion(version >= 11 ? 11 : 10);
    Header& headers = req.Headers();
    headers = std::move(request_headers_);
    headers.Reserve(static_cast<size_t>(std::distance(msg.begin(), msg.end())));
    for (const auto& field : msg) headers.Add(field.name_string(), std::string(field.value()));
    req.SetRemoteAddr(remote_);
    req.SetBodySource([this](std::span<char> into, uint64_t limit) { return ReadBodyPiece(into, limit); });
    auto [rctx, rcancel] = base::WithCancel(ctx_);
    req.SetContext(std::move(rctx));
    const bool go_on = Dispatch(req, rcancel, msg.keep_alive());
    KeepHeaderRoom(req.Headers());
    return go_on;
  }

  // Keeps the room of a request's field list for the next request, unless an unusual request made
  // it large enough to be worth giving back.
  void KeepHeaderRoom(Header& used) {
    if (used.Fields().capacity() > kKeptHeaderFields) return;
    request_headers_ = std::move(used);
    request_headers_.Clear();
  }

  // Runs the handler on req and completes its response; false when the connection ends with it.
  bool Dispatch(Request& req, const base::CancelFunc& cancel_request, bool keep_alive) {
    bool hijacked = false;
    WireOptions wire;
    wire.head = req.Method() == "HEAD";
    wire.version = req.Version();
    wire.keep_alive = keep_alive;
    wire.max_buffered = options_.max_buffered_response_bytes;
    wire.clock = options_.clock;
    auto sink = [this, &cancel_request](std::string_view bytes) -> base::Status {
      auto st = SendAll(fd_, bytes, remote_);
      if (!st) cancel_request();  // the client is gone: the handler's waits should end too
      return st;
    };
    auto hijacker = [this, &hijacked]() -> base::Result<Conn> {
      hijacked = true;
      return HandOver();
    };
    WireResponseWriter writer(wire, sink, hijacker, std::move(wire_buffers_));

    bool peer_gone;
    {
      std::lock_guard lock(request_mu_);
      cancel_request_ = &cancel_request;
      peer_gone = peer_gone_;
    }
    if (peer_gone) cancel_request();
    std::optional<std::string> thrown;
    try {
      server_.handler(req, writer);
    } catch (const std::exception& e) {
      thrown = e.what();
    } catch (...) {
      thrown = "unknown exception";
    }
    {
      std::lock_guard lock(request_mu_);
      cancel_request_ = nullptr;
    }
    cancel_request();

    if (thrown) {
      if (options_.on_handler_exception) {
        try {
          options_.on_handler_exception(req, *thrown);
        } catch (...) {
        }
      }
      if (hijacked) return false;
      // Nothing sent yet: a proper 500. Otherwise the connection is dropped mid-response, which
      // tells the client the answer is incomplete.
      if (writer.Reset()) {
        if (!parser_->is_done()) linger_ = true;
        writer.Headers().Set("Connection", "close");
        WritePlainError(writer, 500, "Internal Server Error");
        (void)writer.Finish();
      }
      return false;
    }
    if (hijacked) return false;
    if (!DiscardUnreadBody()) {
      writer.CloseAfterResponse();
      linger_ = true;
    }
    if (!writer.Finish()) return false;
    wire_buffers_ = writer.TakeBuffers();
    return true;
  }

  // Request::ReadBodyPiece of the request being served.
  base::Result<size_t> ReadBodyPiece(std::span<char> into, uint64_t limit) {
    switch (body_state_) {
      case BodyState::kNone:
      case BodyState::kRead:
        return 0;
      case BodyState::kFailed:
        return base::Fail(*body_error_);
      case BodyState::kUnread:
        if (auto st = StartBody(limit); !st) return FailBody(st.error());
        break;
      case BodyState::kReading:
        break;
    }
    if (into.empty()) return 0;
    while (pending_offset_ == pending_.size() && !parser_->is_done()) {
      pending_.clear();
      pending_offset_ = 0;
      parser_->get().body().out = &pending_;
      error_code ec;
      http::read_some(stream_, buffer_, *parser_, ec);
      parser_->get().body().out = nullptr;
      if (ec) {
        stream_intact_ = false;
        return FailBody(BodyReadError(ec));
      }
    }
    const size_t n = std::min(into.size(), pending_.size() - pending_offset_);
    std::copy_n(pending_.data() + pending_offset_, n, into.data());
    pending_offset_ += n;
    if (pending_offset_ == pending_.size() && parser_->is_done()) {
      body_state_ = BodyState::kRead;
      pending_.clear();
      pending_offset_ = 0;
    }
    return n;
  }

  // The first read of an unread body: the limit (and the body time-out) for the whole of it, and
  // "100 Continue" to a client waiting for it.
  base::Status StartBody(uint64_t limit) {
    limit = std::min(limit, options_.max_body_bytes);
    const boost::optional<uint64_t> length = parser_->content_length();
    if (length && *length > limit) return base::Fail(kErrBodyTooLarge);
    if (expect_continue_ && !continue_sent_) {
      continue_sent_ = true;
      if (auto st = SendAll(fd_, "HTTP/1.1 100 Continue\r\n\r\n", remote_); !st) {
        stream_intact_ = false;
        return st;
      }
    }
    parser_->body_limit(limit);
    stream_.SetTimeout(options_.body_read_timeout);
    body_state_ = BodyState::kReading;
    return base::Ok();
  }

  std::unexpected<base::Error> FailBody(const base::Error& err) {
    body_state_ = BodyState::kFailed;
    body_error_ = err;
    pending_.clear();
    pending_offset_ = 0;
    return base::Fail(err);
  }

  // Reads and drops the rest of the body, at most limit bytes of it more, within the body
  // time-out. On failure body_error_ tells why and the connection cannot go on.
  bool DropRestOfBody(uint64_t limit) {
    parser_->body_limit(limit);
    stream_.SetTimeout(options_.body_read_timeout);
    error_code ec;
    http::read(stream_, buffer_, *parser_, ec);
    if (!ec) return true;
    stream_intact_ = false;
    body_error_ = BodyReadError(ec);
    return false;
  }

  // After the handler: reads and drops what it left of the body, so that the connection can serve
  // the next request. False when the connection must close instead: the rest is too long or slow,
  // the stream broke, or the client still waits for "100 Continue" before sending it.
  bool DiscardUnreadBody() {
    if (body_state_ == BodyState::kNone || parser_->is_done()) return true;
    if (!stream_intact_ || (expect_continue_ && !continue_sent_)) return false;
    const boost::optional<uint64_t> left = parser_->content_length_remaining();
    if (left && *left > kMaxDiscardBytes) return false;
    return DropRestOfBody(kMaxDiscardBytes);
  }

  void AnswerReadError(const error_code& e) {
    if (e == http::error::header_limit) {
      Answer("431 Request Header Fields Too Large", "431 Request Header Fields Too Large");
    } else if (e.category() == http::make_error_code(http::error::bad_target).category() &&
               e != http::error::end_of_stream && e != http::error::partial_message &&
               e != http::error::short_read) {
      Answer("400 Bad Request", "400 Bad Request");
    }
    // Anything else is a connection that broke, timed out or was closed: nothing to answer.
  }

  // A plain-text error answer after which the connection closes; always false.
  bool Answer(std::string_view status_line, std::string_view body) {
    std::string out = "HTTP/1.1 ";
    out += status_line;
    out += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    out += body;
    if (SendAll(fd_, out, remote_)) linger_ = true;
    return false;
  }

  // ResponseWriter::Hijack: the socket and the bytes read past the request go to a Conn.
  base::Result<Conn> HandOver() {
    server_.watcher.Unwatch(watch_);
    watch_ = 0;
    close_reg_ = {};  // from here on the Conn's own registration shuts the socket down at Close
    SetReceiveTimeout(fd_, std::chrono::milliseconds(0));  // the Conn's reads wait without a limit
    auto impl = std::make_unique<Conn::Impl>();
    impl->fd = fd_;
    impl->remote_addr = remote_;
    auto pending = buffer_.data();
    impl->buffered.assign(static_cast<const char*>(pending.data()), pending.size());
    buffer_.consume(buffer_.size());
    Conn::Impl* raw = impl.get();
    impl->shutdown_on_server_close = server_.ctx.OnDone([raw] {
      std::lock_guard lock(raw->mu);
      if (raw->fd >= 0) ::shutdown(raw->fd, SHUT_RDWR);
    });
    handed_over_ = true;
    return Conn(std::move(impl));
  }

  // The peer watcher's notice (on its thread) that the client hung up.
  void PeerGone() {
    base::CancelFunc cancel;
    {
      std::lock_guard lock(request_mu_);
      peer_gone_ = true;
      if (cancel_request_ != nullptr) cancel = *cancel_request_;
    }
    if (cancel) cancel();
  }

  Impl& server_;
  const ServerOptions& options_;
  const int fd_;
  const std::string remote_;
  const Clock::time_point accepted_;
  FdStream stream_;
  beast::flat_buffer buffer_;
  // Ends at Close, or when the accept loop closes the connection to make room. The parent of every
  // request's context, so that a request registers with the connection's own context rather than
  // with the server's, which every connection shares.
  base::Context ctx_;
  Slot& slot_;
  base::Context::Registration close_reg_;
  uint64_t watch_ = 0;
  bool handed_over_ = false;
  bool linger_ = false;  // unread input may still come: linger before closing

  // The request being served. Its parser's fields live in the arena, which starts over with each
  // request: a request's header usually fits the room beside it, and a larger one borrows from the
  // heap only until the next request.
  alignas(std::max_align_t) std::byte header_room_[4096];
  std::pmr::monotonic_buffer_resource header_arena_{header_room_, sizeof header_room_};
  std::optional<RequestParser> parser_;
  Header request_headers_;    // empty: the room of the last request's field list
  WireBuffers wire_buffers_;  // what the last response leaves for the next one
  BodyState body_state_ = BodyState::kNone;
  std::optional<base::Error> body_error_;
  bool stream_intact_ = true;  // no body read failed half-way
  // Body bytes parsed but not yet handed to ReadBodyPiece: at most what one read brought.
  std::string pending_;
  size_t pending_offset_ = 0;
  bool expect_continue_ = false;
  bool continue_sent_ = false;

  std::mutex request_mu_;  // guards the two below, shared with the peer watcher's thread
  // Ends the context of the request being handled, if any: Dispatch's own, which it unsets under
  // the lock before that goes, so that PeerGone copies it only while it lives.
  const base::CancelFunc* cancel_request_ = nullptr;
  bool peer_gone_ = false;
};

void Server::Impl::Reap() {
  std::vector<std::jthread> done;
  {
    std::lock_guard lock(mu);
    for (uint64_t id : finished) {
      auto it = conns.find(id);
      if (it == conns.end()) continue;
      done.push_back(std::move(it->second.thread));
      conns.erase(it);
    }
    finished.clear();
  }
  for (auto& t : done) t.join();
}

void Server::Impl::RunConnection(uint64_t id, int fd, std::string remote, Clock::time_point accepted,
                                 base::Context conn_ctx, const std::shared_ptr<Slot>& slot) {
  {
    Connection conn(*this, fd, std::move(remote), accepted, std::move(conn_ctx), *slot);
    conn.Serve();
  }
  // One closed to make room stopped counting then.
  if (slot->state.exchange(kEnded) != kClosedForRoom) open_connections.fetch_sub(1);
  std::lock_guard lock(mu);
  finished.push_back(id);
}

bool Server::Impl::CloseIdlestSilent() {
  base::CancelFunc close;
  {
    std::lock_guard lock(mu);
    for (auto& entry : conns) {
      int silent = kSilent;
      if (entry.second.slot->state.compare_exchange_strong(silent, kClosedForRoom)) {
        close = entry.second.slot->close;
        break;
      }
    }
  }
  if (!close) return false;
  open_connections.fetch_sub(1);
  close();
  return true;
}

void Server::Impl::Start(int fd, const sockaddr_storage& peer, RefusedConnections& refused) {
  if (open_connections.load() >= options.max_connections && !CloseIdlestSilent()) {
    refused.Refuse(fd);
    return;
  }
  const Clock::time_point accepted = Clock::now();
  SetConnOptions(fd);
  std::string remote = FormatAddr(peer);
  Reap();
  std::lock_guard lock(mu);
  if (closed) {
    ::close(fd);
    return;
  }
  uint64_t id = next_conn++;
  auto slot = std::make_shared<Slot>();
  // The connection's context ends with the server's, or when the connection is closed to make room.
  auto [conn_ctx, close_conn] = base::WithCancel(ctx);
  slot->close = std::move(close_conn);
  open_connections.fetch_add(1);
  try {
    std::jthread thread([this, id, fd, remote = std::move(remote), accepted, conn_ctx, slot]() mutable {
      RunConnection(id, fd, std::move(remote), accepted, std::move(conn_ctx), slot);
    });
    conns.emplace(id, Entry{.thread = std::move(thread), .slot = std::move(slot)});
  } catch (const std::system_error&) {
    open_connections.fetch_sub(1);
    ::close(fd);  // no thread to serve it: the client sees the connection closed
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
  RefusedConnections refused;
  std::vector<pollfd> fds;
  int backoff_ms = 0;
  bool out_of_descriptors = false;  // this episode was logged
  for (;;) {
    fds.assign({{listen_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}});
    refused.AddTo(fds);
    int r = ::poll(fds.data(), fds.size(), refused.Timeout());
    if (closed()) return kErrServerClosed;
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Error::New("accept tcp " + addr + ": poll: " + Errno(errno));
    }
    refused.Handle(std::span<const pollfd>(fds).subspan(2));
    if (fds[0].revents == 0) continue;
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) continue;
      if (err == EBADF || err == EINVAL || err == ENOTSOCK || err == EFAULT || err == EOPNOTSUPP) {
        return base::Error::New("accept tcp " + addr + ": " + Errno(err));
      }
      if ((err == EMFILE || err == ENFILE) && !out_of_descriptors) {
        out_of_descriptors = true;
        s.Log().Warn("HTTP 服务无法接受新连接：文件描述符已用尽",
                     {{"addr", addr}, {"error", "accept: " + Errno(err)}});
      }
      // Out of descriptors or memory, or a connection that failed while queued: wait a little
      // (longer each time) and go on, as the condition is usually passing. The waiting connection
      // stays queued, so without the pause this loop would spin.
      backoff_ms = backoff_ms == 0 ? 5 : std::min(backoff_ms * 2, 1000);
      pollfd wake = {s.wake_fd, POLLIN, 0};
      ::poll(&wake, 1, backoff_ms);
      continue;
    }
    backoff_ms = 0;
    out_of_descriptors = false;
    s.Start(fd, peer, refused);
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
  std::vector<std::jthread> threads;
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return !s.serving; });
    if (s.listen_fd >= 0) {
      ::close(s.listen_fd);
      s.listen_fd = -1;
    }
    const auto self = std::this_thread::get_id();
    for (auto it = s.conns.begin(); it != s.conns.end();) {
      if (it->second.thread.get_id() == self) {
        ++it;
        continue;
      }
      threads.push_back(std::move(it->second.thread));
      it = s.conns.erase(it);
    }
  }
  for (auto& t : threads) t.join();
}

std::string Server::Addr() const {
  std::lock_guard lock(impl_->mu);
  return impl_->addr;
}

size_t Server::Connections() const { return impl_->open_connections.load(); }

}  // namespace velmar::httpserver
