#include "internal/api/json_compression.h"

#include <zlib.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/api/content_encoding.h"

namespace velmar::api {
namespace {

// The gzip form of data, or nothing when zlib fails (it does not, short of memory).
std::optional<std::string> gzipped(std::string_view data) {
  z_stream z{};
  // 15 window bits + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool finished = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  if (!finished) return std::nullopt;
  return out;
}

// Holds a JSON answer back until the handler returns, then sends it compressed or as it is; any
// other answer passes straight through from its first WriteHeader or Write on.
class compressingWriter final : public httpserver::ResponseWriter {
 public:
  explicit compressingWriter(httpserver::ResponseWriter& inner) : inner_(inner) {}

  httpserver::Header& Headers() override { return inner_.Headers(); }

  void WriteHeader(int status) override {
    if (state_ == State::kUndecided) decide();
    if (state_ == State::kPassing) {
      inner_.WriteHeader(status);
    } else if (status_ == 0 && (status < 100 || status >= 200)) {
      status_ = status;
    }
  }

  base::Status Write(std::string_view data) override {
    if (state_ == State::kUndecided) decide();
    if (state_ == State::kPassing) return inner_.Write(data);
    held_.append(data);
    return base::Ok();
  }

  void Flush() override {
    release();
    inner_.Flush();
  }

  base::Result<httpserver::Conn> Hijack() override {
    release();
    return inner_.Hijack();
  }

  // Sends what is held: compressed when it is large enough and compression saves bytes.
  void Finish() {
    if (state_ != State::kHolding || held_.size() < kCompressedJSONMinBytes) {
      release();
      return;
    }
    std::optional<std::string> packed = gzipped(held_);
    if (!packed || packed->size() >= held_.size()) {
      release();
      return;
    }
    httpserver::Header& h = inner_.Headers();
    h.Set("Content-Encoding", "gzip");
    h.Add("Vary", "Accept-Encoding");
    held_ = std::move(*packed);
    release();
  }

 private:
  enum class State { kUndecided, kHolding, kPassing };

  void decide() {
    const httpserver::Header& h = inner_.Headers();
    // Read in place: a copy of "application/json" would be an allocation of every JSON answer.
    const bool json = h.GetView("Content-Type").starts_with("application/json");
    state_ =
        json && !h.Has("Content-Encoding") && !h.Has("Content-Length") ? State::kHolding : State::kPassing;
  }

  // Hands the status and what is held to the inner writer; from then on every call passes.
  void release() {
    if (state_ == State::kHolding) {
      if (status_ != 0) inner_.WriteHeader(status_);
      if (!held_.empty()) (void)inner_.Write(held_);
      held_.clear();
    }
    state_ = State::kPassing;
  }

  httpserver::ResponseWriter& inner_;
  State state_ = State::kUndecided;
  int status_ = 0;
  std::string held_;
};

}  // namespace

httpserver::Handler withCompressedJSON(httpserver::Handler next) {
  return [next = std::move(next)](httpserver::Request& r, httpserver::ResponseWriter& w) {
    if (r.Method() == "HEAD" || !acceptedContentEncodings(r.Headers().Get("Accept-Encoding")).Gzip) {
      next(r, w);
      return;
    }
    compressingWriter compressing(w);
    next(r, compressing);
    compressing.Finish();
  };
}

}  // namespace velmar::api
