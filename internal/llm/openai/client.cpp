/*
 * Posts a chat request and turns the event-stream answer into chunks that the caller pulls one at
 * a time. Client::Stream checks the key and the URL, sends the request, then either builds an
 * error from a bad status or hands the body to a ChatStream. There Recv empties queue_ first and
 * reads further lines only when nothing is left in it; the decoder fills that queue, and done_
 * marks that the end was reached.
 */
#include "internal/llm/openai/client.h"

#include <deque>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/line_reader.h"
#include "internal/httpclient/status_kind.h"
#include "internal/httpclient/url.h"
#include "internal/llm/content_refusal.h"
#include "internal/llm/openai/event_decoder.h"
#include "internal/llm/openai/request_body.h"

namespace velmar::llm::openai {
namespace {

class ChatStream final : public llm::Stream {
 public:
  ChatStream(base::Context ctx, httpclient::Body body)
      : ctx_(std::move(ctx)),
        body_(std::move(body)),
        lines_(body_, httpclient::LineReader::kDefaultInitialBuffer, kMaxLineBytes) {}

  base::Result<Chunk> Recv() override {
    if (!queue_.empty()) return Pop();
    if (done_) return base::Fail(kEndOfStream);
    for (;;) {
      VELMAR_ASSIGN_OR_RETURN(std::optional<std::string_view> line, lines_.Next());
      if (!line) return Finish();
      const std::string_view trimmed = base::TrimSpace(*line);
      if (trimmed.empty() || trimmed.front() == ':' || !trimmed.starts_with("data:")) continue;
      const std::string_view payload = base::TrimSpace(trimmed.substr(5));
      if (payload == "[DONE]") return Finish();
      VELMAR_TRY(decoder_.Decode(ctx_, payload, queue_));
      // An event may yield no chunk, such as a fragment of a tool call; the loop then reads on.
      if (!queue_.empty()) return Pop();
    }
  }

  base::Status Close() override {
    body_.Close();
    return base::Ok();
  }

 private:
  Chunk Pop() {
    Chunk c = std::move(queue_.front());
    queue_.pop_front();
    return c;
  }
  base::Result<Chunk> Finish() {
    // Set before End, so that after a failure there Recv no longer reads body_: once queue_ is
    // empty it gives kEndOfStream.
    done_ = true;
    VELMAR_TRY(decoder_.End(queue_));
    return Pop();
  }

  base::Context ctx_;
  // Must stay declared before lines_, which is built from it; members are initialised in
  // declaration order.
  httpclient::Body body_;
  httpclient::LineReader lines_;  // reads body_
  std::deque<Chunk> queue_;
  EventDecoder decoder_;
  bool done_ = false;
};

// The key must never travel on in an error text, even when a provider echoes it.
std::string WithoutKey(std::string text, std::string_view key) {
  // An empty key would match at every position and the loop would insert markers without end.
  if (key.empty()) return text;
  // The 10 is the length of "[REDACTED]": the search resumes behind the marker, so replaced text
  // is not searched again.
  for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 10)) {
    text.replace(pos, key.size(), "[REDACTED]");
  }
  return text;
}

}  // namespace

std::string ChatCompletionsURL(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  // Tested after the trimming, so "///" gets the default too.
  if (base_url.empty()) base_url = kDefaultBaseURL;
  return std::string(base_url) + "/chat/completions";
}

base::Result<std::unique_ptr<llm::Stream>> Client::Stream(const base::Context& ctx, const Request& request) {
  if (base::TrimSpace(APIKey).empty()) return base::Fail("openai api key is empty");
  httpclient::Request http;
  http.method = "POST";
  http.url = ChatCompletionsURL(BaseURL);
  if (auto parsed = httpclient::ParseURL(http.url); !parsed) return base::Fail(parsed.error());
  http.headers = {{"Authorization", "Bearer " + APIKey},
                  {"Content-Type", "application/json"},
                  {"Accept", "text/event-stream"}};
  http.body = base::EncodeJson(BuildChatRequest(request));
  if (ObservesRequests(ctx)) ObserveRequest(ctx, BuildChatRequest(request, true));
  const std::shared_ptr<const httpclient::Client> client =
      HTTPClient ? HTTPClient : httpclient::DefaultClient();
  VELMAR_ASSIGN_OR_RETURN(httpclient::Response resp, client->Do(ctx, std::move(http)));
  if (resp.status_code < 200 || resp.status_code > 299) {
    // Read before Close. A failed read only leaves the body text empty; the status is still
    // reported.
    auto body = resp.body.ReadAll(kMaxErrorBodyBytes);
    resp.body.Close();
    std::string text = "openai request failed: status=" + std::to_string(resp.status_code) +
                       " body=" + WithoutKey(body ? *body : "", APIKey);
    // Comes before the status kind, so a 500 with "Content Exists Risk" counts as refused content,
    // not as unavailable.
    if (IsContentRefusalText(text)) {
      return base::Fail(base::Error::WrapWithText(std::move(text), ErrContentRefused));
    }
    return base::Fail(base::Error::New(std::move(text), httpclient::StatusKind(resp.status_code)));
  }
  return std::unique_ptr<llm::Stream>(new ChatStream(ctx, std::move(resp.body)));
}

}  // namespace velmar::llm::openai
