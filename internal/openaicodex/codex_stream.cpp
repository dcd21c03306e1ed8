// The Manager as the model client of "openai-codex": one request to the Codex Responses backend
// and the stream that reads its answer.
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/line_reader.h"
#include "internal/httpclient/url.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/manager.h"
#include "internal/openaicodex/responses_decoder.h"
#include "internal/openaicodex/responses_request.h"

namespace velmar::openaicodex {
namespace {

constexpr size_t kInitialLineBuffer = size_t{64} << 10;
constexpr size_t kMaxLineBytes = size_t{4} << 20;
constexpr size_t kMaxErrorBodyBytes = 65536;

// Reads on demand: each Recv pulls lines only until the decoder yields one chunk, so nothing is
// buffered ahead as chunks.
class ResponseStream final : public llm::Stream {
 public:
  ResponseStream(base::Context ctx, httpclient::Body body)
      : ctx_(std::move(ctx)), body_(std::move(body)), lines_(body_, kInitialLineBuffer, kMaxLineBytes) {}

  base::Result<llm::Chunk> Recv() override {
    // Checked before any read, as the backend may keep the body open after its final event. The
    // end is thus reported by the call after the one that returned the last chunk.
    if (decoder_.Terminal()) return base::Fail(llm::kEndOfStream);
    for (;;) {
      auto line = lines_.Next();
      if (!line) return base::Fail(NewUserError(kStreamReadFailed, line.error()));
      // The body ended without a final event, because a finished stream does not get past the
      // check above.
      if (!*line) return base::Fail(NewUserError(kStreamIncomplete));
      std::string_view text = base::TrimSpace(**line);
      // Only data lines count; the event's kind comes from its JSON "type".
      if (text.empty() || text.front() == ':' || !text.starts_with("data:")) continue;
      // Drops the five characters of "data:". The space after the colon is optional, so "data: {}"
      // and "data:{}" give the same text.
      text = base::TrimSpace(text.substr(5));
      if (text == "[DONE]") return base::Fail(NewUserError(kStreamIncomplete));
      VELMAR_ASSIGN_OR_RETURN(std::optional<llm::Chunk> chunk, decoder_.Decode(ctx_, text));
      // Many events yield no chunk; the loop then goes on to the next line.
      if (chunk) return std::move(*chunk);
    }
  }

  base::Status Close() override {
    body_.Close();
    return base::Ok();
  }

 private:
  base::Context ctx_;  // for the observation hooks only
  httpclient::Body body_;
  // Declared after body_ because members are built in that order and the reader is made from it.
  httpclient::LineReader lines_;  // reads body_
  ResponsesDecoder decoder_;
};

}  // namespace

base::Result<std::unique_ptr<llm::Stream>> Manager::Stream(const base::Context& ctx,
                                                           const llm::Request& request) {
  auto credential = Credential(ctx, false);
  if (!credential) {
    // Only a missing credential becomes login_required; other errors pass through unchanged.
    if (credential.error().Is(ErrCodexCredentialNotFound)) {
      return base::Fail(NewUserError(kLoginRequired, credential.error()));
    }
    return base::Fail(credential.error());
  }
  return StartStream(ctx, request, *credential, true);
}

// Sends one attempt. The first call passes retry as true and the repeated one false, so a request
// goes out at most twice.
base::Result<std::unique_ptr<llm::Stream>> Manager::StartStream(const base::Context& ctx,
                                                                const llm::Request& request,
                                                                const openaicodex::Credential& credential,
                                                                bool retry) {
  const base::Json body = BuildResponsesRequest(request);
  httpclient::Request http;
  http.method = "POST";
  http.url = endpoints_.BackendURL + "/codex/responses";
  VELMAR_TRY(httpclient::ParseURL(http.url));
  ApplyHeaders(http, credential);
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", "text/event-stream");
  http.headers.emplace_back("OpenAI-Beta", "responses=experimental");
  // The header repeats the body's cache key and is left out when the body has none.
  if (auto it = body.find("prompt_cache_key"); it != body.end()) {
    http.headers.emplace_back("session-id", it->get<std::string>());
  }
  http.body = base::EncodeJson(body);
  llm::ObserveRequest(ctx, body);

  auto resp = ClientFor(ctx)->Do(ctx, std::move(http));
  if (!resp) return base::Fail(NewUserError(kRequestFailed, resp.error()));
  // The refused body is closed before the credential is renewed. A second 401 arrives with retry
  // false and falls into the error branch below.
  if (resp->status_code == 401 && retry) {
    resp->body.Close();
    VELMAR_ASSIGN_OR_RETURN(openaicodex::Credential fresh, Credential(ctx, true));
    return StartStream(ctx, request, fresh, false);
  }
  if (resp->status_code < 200 || resp->status_code > 299) {
    auto text = resp->body.ReadAll(kMaxErrorBodyBytes);
    resp->body.Close();
    // An unreadable body counts as empty text, so the status still reaches the error.
    return base::Fail(ResponseError(resp->status_code, text ? *text : ""));
  }
  // Reached only by 2xx answers.
  UpdateRateLimits(resp->headers);
  return std::unique_ptr<llm::Stream>(new ResponseStream(ctx, std::move(resp->body)));
}

}  // namespace velmar::openaicodex
