/*
 * Turns one HTTP request into a libcurl transfer that the calling thread drives itself, first in
 * Client::Do until the headers are in and then in Body::Read as bytes are wanted. curl's callbacks
 * fill a Transfer that Do hands on to the Body: OnHeader parses status lines and fields, OnWrite
 * buffers body bytes, and Drive polls until its caller's condition holds or the transfer stops.
 * drive_mu serialises driving and clean-up; Close and the end of a context interrupt a poll
 * through Wake, which needs only wake_mu. Cleanup takes effect once and either returns the curl
 * handles to the HandlePool or frees them.
 */
#include "internal/httpclient/client.h"


#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "internal/base/text.h"
#include "internal/httpclient/curl_library.h"
#include "internal/httpclient/url.h"

namespace velmar::httpclient {

const base::Error kErrBodyClosed =
    base::Error::Sentinel("http: read on closed response body", base::ErrorKind::kCanceled);
const base::Error kErrUnexpectedEOF = base::Error::Sentinel("unexpected EOF", base::ErrorKind::kUnavailable);
const base::Error kErrTimeout = base::Error::Sentinel("timeout", base::ErrorKind::kDeadlineExceeded);

namespace {

// Folds ASCII letters only and ignores the locale, so "content-TYPE" equals "Content-Type" while
// bytes outside A-Z must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "POST" -> "Post": how request errors name the method.
std::string MethodLabel(std::string_view method) {
  std::string out = base::ToLowerASCII(method);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Idle transfer handles of finished requests. A multi handle keeps its connection cache, so taking
// one back reuses its open connections.
class HandlePool {
 public:
  // A fifth pair handed back while four lie idle is freed, and its cached connections close with
  // it.
  static constexpr size_t kMaxIdle = 4;
  // Takes no lock: each Transfer shares ownership of the pool, so none can still be calling Put
  // here. curl_ is set whenever idle_ has an entry.
  ~HandlePool() {
    for (auto [multi, easy] : idle_) {
      curl_->curl_easy_cleanup(easy);
      curl_->curl_multi_cleanup(multi);
    }
  }
  // Hands out the pair returned last, whose connections have been idle the shortest. A new pair
  // may hold a null on either side, which the caller checks.
  std::pair<CURLM*, CURL*> Take(const CurlLibrary& curl) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return {curl.curl_multi_init(), curl.curl_easy_init()};
  }
  void Put(const CurlLibrary& curl, CURLM* multi, CURL* easy) {
    // The reset drops the options that point into the finished Transfer (callback data, error
    // buffer, lists) before that object goes away. Connections survive it because they belong to
    // the multi handle.
    curl.curl_easy_reset(easy);
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < kMaxIdle) {
        curl_ = &curl;
        idle_.emplace_back(multi, easy);
        return;
      }
    }
    // Reached when the pool is full; the handles are freed outside the lock because closing
    // connections may take time.
    curl.curl_easy_cleanup(easy);
    curl.curl_multi_cleanup(multi);
  }

 private:
  std::mutex mu_;  // guards idle_ and curl_
  std::vector<std::pair<CURLM*, CURL*>> idle_;
  const CurlLibrary* curl_ = nullptr;  // the library of the handles in idle_, set with the first
};

// "host:port:addr1,[v6addr]" for CURLOPT_RESOLVE: the request's host leads to these addresses.
base::Result<std::string> PinnedAddressEntry(std::string_view url, const std::vector<std::string>& addresses) {
  // An https URL for host.example without a port, with addresses a and b:c, gives
  // "host.example:443:a,[b:c]".
  VELMAR_ASSIGN_OR_RETURN(URL u, ParseURL(url));
  std::string port = u.Port();
  if (port.empty()) port = u.scheme == "https" ? "443" : "80";
  std::string entry = u.Hostname() + ":" + port + ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ',';
    // A colon marks an IPv6 address, which needs brackets because the entry itself is divided by
    // colons.
    const bool v6 = addresses[i].find(':') != std::string::npos;
    entry += v6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return entry;
}

}  // namespace

struct Client::Impl {
  ClientOptions options;
  // Shared with each Transfer, so a Body that outlives its Client can still hand its handles back;
  // the last owner frees the pool.
  std::shared_ptr<HandlePool> pool = std::make_shared<HandlePool>();
};

// The state of one exchange, shared by Do, the Body and curl's callbacks. curl holds raw pointers
// to this object and to several of its members, so it must stay at one address until Cleanup has
// released the handles.
struct Body::Transfer {
  const CurlLibrary* curl = nullptr;  // set before any handle is made
  std::shared_ptr<HandlePool> pool;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;  // the pinned addresses of connect_addresses
  curl_mime* mime = nullptr;
  // curl reads the body from here without copying it, so it must stay unchanged while the transfer
  // runs.
  std::string request_body;
  std::string label;  // `Post "URL"`
  char errbuf[CURL_ERROR_SIZE] = {};

  base::Context caller_ctx;
  base::Context ctx;  // caller_ctx, or a child bounded by the client's time-out
  base::CancelFunc cancel_ctx;
  base::Context::Registration wake_on_done;

  std::mutex drive_mu;  // one thread drives curl or cleans up at a time; held across a poll
  std::mutex wake_mu;   // guards wake_target against a wake-up racing with clean-up
  CURLM* wake_target = nullptr;
  // Atomic because Close sets it without drive_mu, which a blocked reader may be holding.
  std::atomic<bool> close_requested{false};

  // Filled by curl's callbacks while a thread drives under drive_mu.
  std::string data;
  // The bytes from data_off to the end of data are still unread.
  size_t data_off = 0;
  int status_code = 0;
  std::string proto, reason;
  HeaderList headers;
  bool in_header_block = false;
  // Once true, Do can return, and OnHeader ignores further lines.
  bool headers_done = false;
  bool follow_redirects = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  std::string multi_error;

  // After clean-up.
  bool cleaned = false;
  // The error that each later Read repeats. Unset after clean-up means that the body ended
  // normally.
  std::optional<base::Error> final_error;

  // Also the release path for the early returns in Do, where the handles may be only partly set
  // up.
  ~Transfer() {
    std::lock_guard lock(drive_mu);
    Cleanup();
  }

  // Called without drive_mu, since the driving thread holds that across its poll. wake_mu keeps
  // the multi handle alive during the call: Cleanup clears wake_target under it before freeing or
  // pooling the handle.
  void Wake() {
    std::lock_guard lock(wake_mu);
    if (wake_target != nullptr) curl->curl_multi_wakeup(wake_target);
  }

  static size_t OnWrite(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * nmemb;
    // Accepting fewer bytes than offered makes curl abort the transfer, so a closed body stops
    // even in the middle of a busy perform.
    if (t->close_requested.load(std::memory_order_relaxed)) return 0;
    t->headers_done = true;
    // Storage is reset only when all of it has been read; otherwise new bytes go behind the unread
    // ones and data_off stays valid.
    if (t->data_off == t->data.size()) {
      t->data.clear();
      t->data_off = 0;
    }
    t->data.append(ptr, n);
    return n;
  }

  // curl calls this once per header line, including the status line and the blank line that ends a
  // block. One transfer can bring several blocks (interim answers, followed redirects), and the
  // last one is the answer that counts.
  static size_t OnHeader(char* ptr, size_t size, size_t nitems, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * nitems;
    if (t->headers_done) return n;  // trailers
    std::string_view line(ptr, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line starts another block, so the fields of an interim answer or a redirect
      // are discarded.
      t->headers.clear();
      t->in_header_block = true;
      const size_t sp = line.find(' ');
      t->proto = std::string(line.substr(0, sp));
      t->status_code = 0;
      t->reason.clear();
      if (sp != std::string_view::npos) {
        // "HTTP/1.1 404 Not Found" yields proto "HTTP/1.1", code 404 and reason "Not Found".
        // "HTTP/2 200" has no second blank, so its reason stays empty and Do fills it in.
        std::string_view rest = line.substr(sp + 1);
        const size_t sp2 = rest.find(' ');
        const std::string code(rest.substr(0, sp2));
        t->status_code = std::atoi(code.c_str());
        if (sp2 != std::string_view::npos) t->reason = std::string(base::TrimSpace(rest.substr(sp2 + 1)));
      }
      return n;
    }
    if (!t->in_header_block) return n;
    if (line.empty()) {
      t->in_header_block = false;
      const int code = t->status_code;
      if (code >= 100 && code < 200) return n;  // interim answer; the real one follows
      const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
      // curl will follow this redirect, so headers_done stays false and Do goes on waiting for the
      // next block. Without a Location there is nothing to follow, and the redirect itself is the
      // answer.
      if (t->follow_redirects && redirect && !HeaderValue(t->headers, "Location").empty()) return n;
      t->headers_done = true;
      return n;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->headers.emplace_back(std::string(base::TrimSpace(line.substr(0, colon))),
                              std::string(base::TrimSpace(line.substr(colon + 1))));
    }
    return n;
  }

  // Copies the transfer's result out of curl's message queue; a message is not valid after the
  // handle is removed, so Cleanup must come later.
  void CollectDone() {
    int queued = 0;
    while (CURLMsg* msg = curl->curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        finished = true;
        result = msg->data.result;
      }
    }
  }

  // Drives the transfer until ready() holds, it ends, it is closed or its context ends.
  template <class Ready>
  void Drive(Ready ready) {
    // Each round performs first and tests afterwards, so data that has already arrived is taken in
    // before any wait. The caller holds drive_mu and works out from the state why the loop
    // stopped.
    for (;;) {
      int running = 0;
      const CURLMcode mc = curl->curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        finished = true;
        // Any code but CURLE_OK keeps Cleanup from pooling these handles; Failure reports
        // multi_error instead of this code.
        result = CURLE_FAILED_INIT;
        multi_error = curl->curl_multi_strerror(mc);
        return;
      }
      CollectDone();
      if (ready() || finished || close_requested.load() || ctx.Done()) return;
      long timeout_ms = -1;
      curl->curl_multi_timeout(multi, &timeout_ms);
      // curl's -1 (no timer) becomes 1000 ms, 250 stays 250, 5000 is cut to 1000, and 0 performs
      // again at once.
      const int wait_ms = timeout_ms < 0 ? 1000 : static_cast<int>(std::min<long>(timeout_ms, 1000));
      // A wake-up sent just before this call is not lost: curl then lets the next poll return
      // immediately.
      if (wait_ms > 0) curl->curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }

  // The reason a transfer failed: a context's end or curl's error.
  base::Error Failure(bool in_body) const {
    // The caller's context is asked first, so its own cancellation or deadline is returned
    // unchanged. If only the derived ctx has ended, the client's time-out is the cause and the
    // text says so.
    if (auto err = caller_ctx.Err()) return *err;
    if (auto err = ctx.Err()) {
      return base::Error::WrapWithText(
          err->Text() + (in_body ? " (Client.Timeout or context cancellation while reading body)"
                                 : " (Client.Timeout exceeded while awaiting headers)"),
          *err);
    }
    if (!multi_error.empty()) return base::Error::New(multi_error, base::ErrorKind::kInternal);
    // The error buffer usually names the host or the detail; curl's general text for the code
    // serves when it is empty.
    const std::string detail =
        errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl->curl_easy_strerror(result));
    switch (result) {
      case CURLE_OPERATION_TIMEDOUT:
        return base::Error::WrapWithText(detail, kErrTimeout);
      case CURLE_PARTIAL_FILE:
        return base::Error::WrapWithText("unexpected EOF (" + detail + ")", kErrUnexpectedEOF);
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT:
        return base::Error::New(detail, base::ErrorKind::kInvalidArgument);
      default:  // the server could not be reached, or the exchange with it broke off
        return base::Error::New(detail, base::ErrorKind::kUnavailable);
    }
  }

  // Releases curl's handles (back to the pool after a clean end). Under drive_mu.
  void Cleanup() {
    if (cleaned) return;
    cleaned = true;
    // The registration is dropped before wake_mu is taken, because its callback takes wake_mu too.
    // It holds a raw pointer to this object and must not outlive it.
    wake_on_done = {};
    {
      std::lock_guard lock(wake_mu);
      wake_target = nullptr;
    }
    if (multi != nullptr && easy != nullptr) {
      // The easy handle has to leave the multi handle before either one is pooled or freed.
      curl->curl_multi_remove_handle(multi, easy);
      // A pinned address stays in the handle's name cache, so such handles are not reused.
      if (finished && result == CURLE_OK && pool && resolve_list == nullptr) {
        pool->Put(*curl, multi, easy);
      } else {
        curl->curl_easy_cleanup(easy);
        curl->curl_multi_cleanup(multi);
      }
    } else {
      if (easy != nullptr) curl->curl_easy_cleanup(easy);
      if (multi != nullptr) curl->curl_multi_cleanup(multi);
    }
    multi = nullptr;
    easy = nullptr;
    // The lists and the form are freed only now, when the handle has been reset or destroyed and
    // no longer refers to them.
    curl->curl_slist_free_all(header_list);
    header_list = nullptr;
    curl->curl_slist_free_all(resolve_list);
    resolve_list = nullptr;
    curl->curl_mime_free(mime);
    mime = nullptr;
    data.clear();
    data_off = 0;
    // Comes last and ends ctx, so code that wants Failure's verdict must ask for it before calling
    // Cleanup.
    if (cancel_ctx) cancel_ctx();
  }
};

// A field that is present but empty gives the same "" as a missing one.
std::string HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

Body::Body() = default;
Body::Body(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    // Releases the transfer held so far before taking over the other. The self-check above matters
    // because Close would end the very transfer being kept.
    Close();
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}
Body::~Body() { Close(); }

base::Result<size_t> Body::Read(char* buf, size_t n) {
  Transfer* t = transfer_.get();
  // A default-constructed or moved-from Body reads as an empty one.
  if (t == nullptr) return size_t{0};
  std::lock_guard drive(t->drive_mu);
  // Each turn looks at the state in a fixed order: stored error, close request, buffered bytes,
  // end, failure, context. Buffered bytes therefore reach the reader before a failure that
  // followed them, while a close discards them.
  for (;;) {
    if (t->final_error) return base::Fail(*t->final_error);
    if (t->close_requested.load()) {
      t->Cleanup();
      t->final_error = kErrBodyClosed;
      continue;
    }
    if (t->data_off < t->data.size()) {
      // n must be at least 1, since a result of 0 stands for the end of the body.
      const size_t k = std::min(n, t->data.size() - t->data_off);
      std::memcpy(buf, t->data.data() + t->data_off, k);
      t->data_off += k;
      return k;
    }
    // No error is stored and nothing is buffered, so an earlier call already saw the normal end.
    if (t->cleaned) return size_t{0};
    if (t->finished) {
      const bool ok = t->result == CURLE_OK;
      // Taken before Cleanup, which cancels the context that Failure consults.
      if (!ok) t->final_error = t->Failure(true);
      t->Cleanup();
      if (ok) return size_t{0};
      continue;
    }
    if (t->ctx.Done()) {
      t->final_error = t->Failure(true);
      t->Cleanup();
      continue;
    }
    // Returns on data, end, close or context end alike; the next turn sorts out which it was.
    t->Drive([t] { return t->data_off < t->data.size(); });
  }
}

base::Result<std::string> Body::ReadAll(size_t limit) {
  std::string out;
  char buf[16384];
  // With a limit of 20000 the first read asks for 16384 bytes and, if it gets them all, the second
  // for 3616. The condition keeps the requested size above 0; on a read error the bytes gathered
  // so far are dropped.
  while (out.size() < limit) {
    VELMAR_ASSIGN_OR_RETURN(size_t n, Read(buf, std::min(sizeof buf, limit - out.size())));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void Body::Close() {
  // A reference of our own, taken before the reader is woken: once its Read fails the reader may
  // drop the Body, and with it the transfer, while this call still waits for drive_mu.
  const std::shared_ptr<Transfer> t = transfer_;
  if (t == nullptr) return;
  // The flag must be set before the wake-up, so that the woken driver finds it. A blocked Read
  // then cleans up itself and the Cleanup below does nothing; with no reader active, the clean-up
  // happens here.
  t->close_requested.store(true);
  t->Wake();
  std::lock_guard drive(t->drive_mu);
  t->Cleanup();
}

Client::Client(ClientOptions options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }
Client::~Client() = default;

const ClientOptions& Client::Options() const { return impl_->options; }

// Runs the checks, configures a pooled or new handle and drives it until the headers are in. An
// early return after the Transfer exists needs no release code, because dropping t cleans up.
base::Result<Response> Client::Do(const base::Context& ctx, Request req) const {
  const std::string label = MethodLabel(req.method) + " " + base::Quote(RedactURLPassword(req.url));
  // Puts the label in front of the text but wraps the cause, so callers can still test for its
  // identity.
  auto fail = [&label](const base::Error& err) {
    return base::Fail(base::Error::WrapWithText(label + ": " + err.Text(), err));
  };
  if (auto err = ctx.Err()) return fail(*err);
  if (auto checked = CheckControlCharacters(req.url); !checked) return fail(checked.error());
  auto proxy = ChooseProxy(impl_->options.proxy, req.url, impl_->options.env);
  if (!proxy) return fail(proxy.error());

  auto curl_loaded = LoadCurl();
  if (!curl_loaded) return fail(curl_loaded.error());
  const CurlLibrary* curl = *curl_loaded;
  // Made only after curl has loaded, because its destructor calls curl.
  auto t = std::make_shared<Body::Transfer>();
  t->curl = curl;
  t->pool = impl_->pool;
  t->label = label;
  std::tie(t->multi, t->easy) = impl_->pool->Take(*curl);
  if (t->multi == nullptr || t->easy == nullptr) {
    return fail(base::Error::New("curl: out of handles", base::ErrorKind::kInternal));
  }
  CURL* h = t->easy;
  curl->curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Confines both the first URL and redirects to HTTP; curl may otherwise accept further schemes.
  curl->curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its time-outs, which does not suit a program with several
  // threads.
  curl->curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl->curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->errbuf);
  curl->curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Body::Transfer::OnWrite);
  curl->curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  curl->curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Body::Transfer::OnHeader);
  curl->curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
  curl->curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl->curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  // Without this, the answer of a proxy to CONNECT would reach OnHeader and be taken for the
  // server's, ending the wait for headers too early.
  curl->curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl->curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  if (req.stall_timeout.count() > 0) {
    // Fails when the rate stays below one byte per second for the given time. The division rounds
    // down: 2500 ms counts as 2 s, and 300 ms is raised to 1 s.
    curl->curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(req.stall_timeout.count() / 1000)));
  }
  t->follow_redirects = req.follow_redirects;
  if (req.follow_redirects) {
    curl->curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirect ends the transfer with an error.
    curl->curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  }
  // Always explicit: libcurl would otherwise obey the proxy environment on its own terms.
  curl->curl_easy_setopt(h, CURLOPT_PROXY, proxy->proxy_url.c_str());
  curl->curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (!req.ca_file.empty()) curl->curl_easy_setopt(h, CURLOPT_CAINFO, req.ca_file.c_str());
  if (!req.client_cert_file.empty()) curl->curl_easy_setopt(h, CURLOPT_SSLCERT, req.client_cert_file.c_str());
  if (!req.client_key_file.empty()) curl->curl_easy_setopt(h, CURLOPT_SSLKEY, req.client_key_file.c_str());
  // Through a proxy it is the proxy that connects to the host, so pinning addresses here would
  // have no effect.
  if (!req.connect_addresses.empty() && proxy->proxy_url.empty()) {
    auto entry = PinnedAddressEntry(req.url, req.connect_addresses);
    if (!entry) return fail(entry.error());
    // curl keeps only the pointer, so the Transfer owns the list until Cleanup.
    t->resolve_list = curl->curl_slist_append(nullptr, entry->c_str());
    curl->curl_easy_setopt(h, CURLOPT_RESOLVE, t->resolve_list);
  }

  const std::string method = req.method.empty() ? "GET" : req.method;
  if (!req.form.empty()) {
    t->mime = curl->curl_mime_init(h);
    for (const FormPart& part : req.form) {
      curl_mimepart* p = curl->curl_mime_addpart(t->mime);
      curl->curl_mime_name(p, part.name.c_str());
      if (!part.file_path.empty()) {
        curl->curl_mime_filedata(p, part.file_path.c_str());
      } else {
        // The explicit size lets the data contain zero bytes; curl makes its own copy.
        curl->curl_mime_data(p, part.data.data(), part.data.size());
      }
      if (!part.filename.empty()) curl->curl_mime_filename(p, part.filename.c_str());
      if (!part.content_type.empty()) curl->curl_mime_type(p, part.content_type.c_str());
    }
    curl->curl_easy_setopt(h, CURLOPT_MIMEPOST, t->mime);
    // A form implies POST; this replaces only the method's name and still sends the form.
    if (method != "POST") curl->curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl->curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl->curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    t->request_body = std::move(req.body);
    // Setting the fields is what makes curl send a POST, so an empty POST needs them too. A DELETE
    // without a body skips them and changes only the method's name.
    if (method == "POST" || !t->request_body.empty()) {
      curl->curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->request_body.data());
      // With an explicit size curl does not look for a terminating zero, so the body may be
      // binary.
      curl->curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    }
    if (method != "POST") curl->curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  bool has_agent = false, has_expect = false, has_type = false;
  for (const auto& [name, value] : req.headers) {
    has_agent = has_agent || EqualFold(name, "User-Agent");
    has_expect = has_expect || EqualFold(name, "Expect");
    has_type = has_type || EqualFold(name, "Content-Type");
    // "Name;" is how curl sends a field with an empty value ("Name:" would remove it).
    const std::string field = value.empty() ? name + ";" : name + ": " + value;
    // curl copies the text, so the temporary may go; the list itself is not copied and has to last
    // as long as the transfer.
    t->header_list = curl->curl_slist_append(t->header_list, field.c_str());
  }
  // An empty body is no form: curl would label it "application/x-www-form-urlencoded".
  if (!has_type && req.form.empty() && t->request_body.empty()) {
    t->header_list = curl->curl_slist_append(t->header_list, "Content-Type:");
  }
  // No "Expect: 100-continue" round trip before a body.
  if (!has_expect) t->header_list = curl->curl_slist_append(t->header_list, "Expect:");
  if (!has_agent) curl->curl_easy_setopt(h, CURLOPT_USERAGENT, "velmar");
  curl->curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->header_list);

  // Kept apart from the derived context so that Failure can tell the caller's cancellation from
  // the client's time-out.
  t->caller_ctx = ctx;
  if (impl_->options.timeout.count() > 0) {
    const base::Clock& clock = impl_->options.clock != nullptr ? *impl_->options.clock : base::SystemClock();
    std::tie(t->ctx, t->cancel_ctx) = base::WithTimeout(ctx, impl_->options.timeout, clock);
  } else {
    t->ctx = ctx;
  }
  if (curl->curl_multi_add_handle(t->multi, h) != CURLM_OK) {
    return fail(base::Error::New("curl: cannot add transfer", base::ErrorKind::kInternal));
  }
  // Set before the callback is registered, so a context that ends right then finds a handle to
  // wake. No other thread knows this Transfer yet, hence no lock.
  t->wake_target = t->multi;
  Body::Transfer* raw = t.get();
  // Captures a raw pointer because a shared one would make the Transfer own itself through its
  // registration and never be freed.
  t->wake_on_done = t->ctx.OnDone([raw] { raw->Wake(); });

  // Declared after t, so on a return the lock is released before the Transfer's destructor takes
  // the same mutex.
  std::unique_lock drive(t->drive_mu);
  raw->Drive([raw] { return raw->headers_done; });
  // Tests only the headers: a transfer that has already ended or failed after them still counts as
  // a response, and Read reports the rest.
  if (!t->headers_done) {
    const base::Error err = t->Failure(false);
    t->Cleanup();
    return fail(err);
  }
  Response resp;
  resp.status_code = t->status_code;
  // "HTTP/2 404" carries no reason, so the status becomes "404 Not Found" from the table; an
  // unknown code stands alone.
  std::string reason = t->reason.empty() ? std::string(base::StatusText(t->status_code)) : t->reason;
  resp.status = std::to_string(t->status_code) + (reason.empty() ? "" : " " + reason);
  resp.proto = t->proto;
  resp.headers = t->headers;
  // Released before the Body takes over, whose Read and Close lock the same mutex.
  drive.unlock();
  resp.body = Body(std::move(t));
  return resp;
}

std::shared_ptr<const Client> New(std::string_view http_proxy, std::string_view https_proxy,
                                  std::vector<std::string> no_proxy, std::chrono::milliseconds timeout,
                                  const base::Clock* clock) {
  ClientOptions options;
  options.proxy.http = std::string(http_proxy);
  options.proxy.https = std::string(https_proxy);
  options.proxy.no_proxy = std::move(no_proxy);
  options.timeout = timeout;
  options.clock = clock;
  return std::make_shared<const Client>(std::move(options));
}

std::shared_ptr<const Client> DefaultClient() {
  // Built once, on first use, and not destroyed at exit, so destructors of other static objects
  // may still use it.
  static const std::shared_ptr<const Client>* client =
      new std::shared_ptr<const Client>(std::make_shared<Client>());
  return *client;
}


}  // namespace velmar::httpclient
