// Client: the model client for every provider that speaks the OpenAI chat-completions protocol
// with streaming (OpenAI, DeepSeek, Zhipu, DashScope's compatible mode, local model servers, any
// endpoint the user configures).
//
// Stream sends one POST to the base URL + "/chat/completions" (request_body.h) with the headers
// "Authorization: Bearer KEY", "Content-Type: application/json" and "Accept: text/event-stream",
// and returns once the response headers are in. The answer's server-sent events are read line by
// line (CR, LF or CRLF; lines up to 1 MiB); only "data:" lines count, with or without a space
// after the colon; comment lines, other fields and blank lines are skipped; "[DONE]" or the end of
// the body ends the answer (event_decoder.h says what each event yields).
//
// Errors of Stream: "openai api key is empty" (a blank key; nothing is sent); the HTTP layer's
// error for an unusable URL or a failed transport; "openai request failed: status=%d body=%s" for a
// status outside 200-299, with at most the first 4,096 bytes of the body (the key, should a
// provider echo it, replaced by "[REDACTED]"), of the kind the status reports
// (httpclient::StatusKind: 429 resource exhausted, 5xx unavailable), or wrapping
// llm::ErrContentRefused when the text tells of a refused content (IsContentRefusalText, whatever
// the status). Errors of Recv: a decoding error (the stream stays
// open, but callers end the call), the body's read error (a broken connection, the context's end,
// kErrLineTooLong). There is no retry and no state between calls; the stream has no Fail.
//
// The observation hooks of the context hear: the request (its full form) just before it is sent,
// every model name the events report, and every event's kind of output.
//
// Thread-safety: Stream may be called from any number of threads. The stream is read by one
// thread; Close may come from another while a read is blocked (the read then fails).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/httpclient/client.h"
#include "internal/llm/model.h"

namespace velmar::llm::openai {

// The public OpenAI API, used when the base URL is empty.
inline constexpr std::string_view kDefaultBaseURL = "https://api.openai.com/v1";
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;
inline constexpr size_t kMaxErrorBodyBytes = 4096;

// The address the request goes to: the base URL without trailing "/" (or kDefaultBaseURL when it
// is empty) + "/chat/completions".
std::string ChatCompletionsURL(std::string_view base_url);

class Client final : public llm::Client {
 public:
  std::string APIKey;
  std::string BaseURL;                                   // trailing "/" ignored; empty: kDefaultBaseURL
  std::shared_ptr<const httpclient::Client> HTTPClient;  // null: the shared default client

  base::Result<std::unique_ptr<llm::Stream>> Stream(const base::Context& ctx,
                                                    const Request& request) override;
};

}  // namespace velmar::llm::openai
