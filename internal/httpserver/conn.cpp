/*
 * Implements a connection that owns one socket and first serves the bytes the server had already
 * read. The descriptor in Impl is the ownership mark: Close and ReleaseFd swap it for -1 under the
 * mutex, and Shutdown uses it under the same mutex, so Shutdown cannot hit a descriptor number
 * that was closed and reused.
 */
#include "internal/httpserver/conn.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/httpserver/conn_internal.h"

namespace velmar::httpserver {
namespace {

// RemoteAddr returns a reference, so an empty Conn needs a string that outlives the call.
const std::string kNoAddr;

base::Error IOError(const char* op, const Conn::Impl& impl, int err) {
  return base::Error::New(std::string(op) + " tcp " + impl.remote_addr + ": " + std::strerror(err));
}

}  // namespace

Conn::Conn() = default;
Conn::Conn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Conn::Conn(Conn&&) noexcept = default;
Conn& Conn::operator=(Conn&& other) noexcept {
  // Without this check, moving a Conn onto itself would close its own socket.
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Conn::~Conn() { Close(); }

bool Conn::Valid() const { return impl_ && impl_->fd >= 0; }

const std::string& Conn::RemoteAddr() const { return impl_ ? impl_->remote_addr : kNoAddr; }

std::string_view Conn::Buffered() const {
  if (!impl_) return {};
  return std::string_view(impl_->buffered).substr(impl_->buffered_pos);
}

std::shared_ptr<TakeoverReport> Conn::Report() const { return impl_ ? impl_->report : nullptr; }

base::Result<size_t> Conn::Read(char* buf, size_t size) {
  if (!Valid()) return base::Fail("read on a closed connection");
  if (size == 0) return size_t{0};
  // A read never mixes buffered and socket bytes: with 10 buffered and a size of 4, calls return
  // 4, 4 and 2 before recv is reached.
  if (impl_->buffered_pos < impl_->buffered.size()) {
    size_t n = std::min(size, impl_->buffered.size() - impl_->buffered_pos);
    std::memcpy(buf, impl_->buffered.data() + impl_->buffered_pos, n);
    impl_->buffered_pos += n;
    if (impl_->buffered_pos == impl_->buffered.size()) {
      impl_->buffered.clear();
      impl_->buffered_pos = 0;
    }
    return n;
  }
  for (;;) {
    ssize_t n = ::recv(impl_->fd, buf, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    return base::Fail(IOError("read", *impl_, errno));
  }
}

base::Status Conn::Write(std::string_view data) {
  if (!Valid()) return base::Fail("write on a closed connection");
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // could end the process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(impl_->fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(IOError("write", *impl_, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

void Conn::Shutdown() {
  if (!impl_) return;
  std::lock_guard lock(impl_->mu);
  if (impl_->fd >= 0) ::shutdown(impl_->fd, SHUT_RDWR);
}

void Conn::Close() {
  if (!impl_) return;
  // Disarm first: the server-close callback may be shutting this descriptor down right now.
  impl_->shutdown_on_server_close = {};
  int fd;
  {
    std::lock_guard lock(impl_->mu);
    fd = impl_->fd;
    impl_->fd = -1;
  }
  if (fd >= 0) ::close(fd);
  // The state itself stays until the Conn is destroyed: Shutdown may be running on another thread
  // right now. Without a descriptor the Conn is empty all the same.
  impl_->buffered.clear();
  impl_->buffered_pos = 0;
  impl_->remote_addr.clear();
}

// Passes ownership of the descriptor to the caller, who must close it; the Conn's own Close then
// finds -1 and leaves it alone. Returns -1 when there is none. Unread bytes stay visible through
// Buffered, but Read fails from here on.
int ReleaseFd(Conn& conn) {
  Conn::Impl* impl = conn.impl();
  if (impl == nullptr) return -1;
  impl->shutdown_on_server_close = {};
  std::lock_guard lock(impl->mu);
  int fd = impl->fd;
  impl->fd = -1;
  return fd;
}

}  // namespace velmar::httpserver
