/*
 * Speaks HTTP/1.1 over a blocking socket, with poll bounding the reads. Received bytes gather in
 * buf_ through Fill, and the line, chunk and body readers take their part off its front, so
 * whatever arrived early stays for the next call. ReadHeader must come before ReadChunk or
 * ReadBody; ReadResponse runs them in that order. Sending touches only fd_ and host_ while reading
 * touches fd_ and buf_, which is why one thread may send while another reads.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmar::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return {};
}

bool HttpResponse::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& kv) { return EqualFold(kv.first, name); });
}

base::Result<RawHttpConn> RawHttpConn::Dial(std::string_view addr) {
  // The last colon splits off the port, so "[::1]:8080" gives the host "[::1]" and the port 8080.
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return base::Fail("dial " + std::string(addr) + ": missing port");
  std::string host(addr.substr(0, colon));
  int port = std::atoi(std::string(addr.substr(colon + 1)).c_str());
  sockaddr_storage ss{};
  socklen_t len;
  // A leading bracket selects IPv6, and the brackets are cut off for inet_pton. Only numeric
  // addresses work: "localhost" fails as a bad address.
  if (!host.empty() && host.front() == '[') {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6->sin6_addr) != 1) {
      return base::Fail("dial " + std::string(addr) + ": bad address");
    }
    len = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&ss);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &in->sin_addr) != 1) {
      return base::Fail("dial " + std::string(addr) + ": bad address");
    }
    len = sizeof(sockaddr_in);
  }
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // errno is saved first because close may overwrite it.
    int err = errno;
    ::close(fd);
    return base::Fail("dial " + std::string(addr) + ": " + std::strerror(err));
  }
  return RawHttpConn(fd, std::string(addr));
}

// The source is left with -1, so its destructor does not close the socket that now belongs to this
// object.
RawHttpConn::RawHttpConn(RawHttpConn&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), host_(std::move(other.host_)), buf_(std::move(other.buf_)) {}

RawHttpConn& RawHttpConn::operator=(RawHttpConn&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    host_ = std::move(other.host_);
    buf_ = std::move(other.buf_);
  }
  return *this;
}

RawHttpConn::~RawHttpConn() { Close(); }

void RawHttpConn::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marking the descriptor as gone makes a second Close, or the destructor after it, do nothing.
  fd_ = -1;
}

void RawHttpConn::ShutdownWrite() {
  // Only the sending side ends: the server sees the end of the stream, while its answer can still
  // be read.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

base::Status RawHttpConn::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a connection the peer has closed into an EPIPE error instead of a SIGPIPE that would end the
    // test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(std::string("send: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Status RawHttpConn::SendRequest(std::string_view method, std::string_view target,
                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view body) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + host_ + "\r\n";
  // Fields go out exactly as given, with no check, so a test can also send malformed ones.
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return Send(out);
}

base::Status RawHttpConn::Fill(Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each round, so a retry after EINTR does not extend the
    // deadline. Less than one millisecond rounds down to 0 and counts as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return base::Fail("read: timed out");
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return base::Fail("read: timed out");
    char tmp[16384];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(std::string("read: ") + std::strerror(errno));
    // ReadBody compares against this text and WaitClosed against "read: timed out"; a change of
    // wording here must be made there too.
    if (n == 0) return base::Fail("read: EOF");
    buf_.append(tmp, static_cast<size_t>(n));
    return base::Ok();
  }
}

base::Result<std::string> RawHttpConn::ReadLine(Clock::time_point deadline) {
  for (;;) {
    size_t eol = buf_.find("\r\n");
    // The line is returned without its CRLF. A CRLF split across two reads is still found, because
    // the search covers the whole buffer again after each Fill.
    if (eol != std::string::npos) {
      std::string line = buf_.substr(0, eol);
      buf_.erase(0, eol + 2);
      return line;
    }
    VELMAR_TRY(Fill(deadline));
  }
}

base::Result<HttpResponse> RawHttpConn::ReadHeader(std::chrono::milliseconds timeout) {
  // One deadline covers the status line and all the fields together, so a server that trickles out
  // lines cannot stretch it.
  auto deadline = Clock::now() + timeout;
  HttpResponse resp;
  VELMAR_ASSIGN_OR_RETURN(std::string status_line, ReadLine(deadline));
  // "HTTP/1.1 200 OK"
  if (status_line.rfind("HTTP/1.", 0) != 0 || status_line.size() < 12) {
    return base::Fail("bad status line \"" + status_line + "\"");
  }
  // In "HTTP/1.1 200 OK" the code is at offsets 9 to 11 and the reason starts at 13. The length
  // check above guarantees the 12 characters needed for the code; the reason may be missing.
  resp.status = std::atoi(status_line.substr(9, 3).c_str());
  resp.reason = status_line.size() > 13 ? status_line.substr(13) : "";
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(std::string line, ReadLine(deadline));
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return base::Fail("bad header line \"" + line + "\"");
    resp.headers.emplace_back(line.substr(0, colon),
                              std::string(Trim(std::string_view(line).substr(colon + 1))));
  }
  resp.chunked = EqualFold(resp.Header("Transfer-Encoding"), "chunked");
  return resp;
}

base::Result<std::string> RawHttpConn::ReadChunk(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  VELMAR_ASSIGN_OR_RETURN(std::string size_line, ReadLine(deadline));
  // The size is hexadecimal and anything from ';' on is a chunk extension: "1a;x=1" means 26
  // bytes.
  size_t size = std::stoul(size_line.substr(0, size_line.find(';')), nullptr, 16);
  if (size == 0) {
    // Trailer fields, then the empty line.
    for (;;) {
      VELMAR_ASSIGN_OR_RETURN(std::string line, ReadLine(deadline));
      if (line.empty()) break;
    }
    return std::string();
  }
  while (buf_.size() < size + 2) VELMAR_TRY(Fill(deadline));
  // The loop above waited for size + 2 bytes, so the CRLF that closes the chunk is already
  // buffered and is removed together with the data.
  if (buf_.compare(size, 2, "\r\n") != 0) return base::Fail("chunk not followed by CRLF");
  std::string data = buf_.substr(0, size);
  buf_.erase(0, size + 2);
  return data;
}

base::Result<std::string> RawHttpConn::ReadBody(std::optional<size_t> n, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  if (n) {
    while (buf_.size() < *n) VELMAR_TRY(Fill(deadline));
    // Bytes past n stay buffered, as they may belong to the next response on the same connection.
    std::string data = buf_.substr(0, *n);
    buf_.erase(0, *n);
    return data;
  }
  for (;;) {
    auto st = Fill(deadline);
    if (!st) {
      // Without a length, the end of the stream is the one successful way out; a timeout or reset
      // fails the read even if part of the body has arrived.
      if (st.error().Text() != "read: EOF") return base::Fail(st.error());
      return std::exchange(buf_, std::string());
    }
  }
}

base::Result<HttpResponse> RawHttpConn::ReadResponse(bool head, std::chrono::milliseconds timeout) {
  VELMAR_ASSIGN_OR_RETURN(HttpResponse resp, ReadHeader(timeout));
  // These responses carry no body whatever their fields say. A HEAD answer may state a
  // Content-Length, and waiting for those bytes would run into the timeout.
  bool no_body = head || resp.status / 100 == 1 || resp.status == 204 || resp.status == 304;
  if (no_body) return resp;
  // Chunked framing is tried before Content-Length, as it takes precedence when both are present.
  // The timeout starts afresh for each chunk, so a long stream may take longer than timeout in
  // total.
  if (resp.chunked) {
    for (;;) {
      VELMAR_ASSIGN_OR_RETURN(std::string chunk, ReadChunk(timeout));
      if (chunk.empty()) break;
      resp.body += chunk;
      resp.chunks.push_back(std::move(chunk));
    }
    return resp;
  }
  if (resp.HasHeader("Content-Length")) {
    VELMAR_ASSIGN_OR_RETURN(resp.body, ReadBody(std::stoul(resp.Header("Content-Length")), timeout));
    return resp;
  }
  VELMAR_ASSIGN_OR_RETURN(resp.body, ReadBody(std::nullopt, timeout));
  return resp;
}

bool RawHttpConn::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Data already buffered says nothing about whether the connection is closed, so it is dropped
  // before waiting.
  buf_.clear();
  for (;;) {
    auto st = Fill(deadline);
    if (st) {
      buf_.clear();
      continue;
    }
    const std::string& why = st.error().Text();
    return why != "read: timed out";  // EOF or a reset
  }
}

base::Result<HttpResponse> Fetch(std::string_view addr, std::string_view method, std::string_view target,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 std::string_view body) {
  VELMAR_ASSIGN_OR_RETURN(RawHttpConn conn, RawHttpConn::Dial(addr));
  auto all = headers;
  // The close request also lets ReadResponse finish when the answer has neither chunks nor a
  // length.
  all.emplace_back("Connection", "close");
  // A server may answer before the body is all sent (a body past its limit) and then close; the
  // rest of the body then fails to send, but the answer has arrived and is what a browser shows.
  auto sent = conn.SendRequest(method, target, all, body);
  auto answer = conn.ReadResponse(method == "HEAD");
  // When both directions failed, the send error is reported because it came first. A failed read
  // after a full send returns the read error.
  if (!sent && !answer) return base::Fail(sent.error());
  return answer;
}

}  // namespace velmar::testsupport
