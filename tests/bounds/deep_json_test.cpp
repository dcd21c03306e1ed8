// Every decoder of JSON from outside refuses text nested past base::kMaxJsonDepth with an error,
// and the process lives: stored records, model stream events and tool-call arguments of both
// providers, the sign-in answers and the stored credential.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "internal/base/base64.h"
#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"
#include "internal/llm/openai/event_decoder.h"
#include "internal/openaicodex/credential.h"
#include "internal/openaicodex/encoding.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/oauth.h"
#include "internal/openaicodex/responses_decoder.h"
#include "internal/platform/credential_store.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/nested_json.h"

namespace velmar {
namespace {

using testsupport::NestedJsonArrays;

// Drops the decoded value and keeps only success or the error, so decoders with different result
// types fit the one function type in the table below.
template <class T>
base::Status StatusOf(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

// The error a chat-completions stream gives for these payloads, the end of the answer included.
base::Status ChatStream(const std::vector<std::string>& payloads) {
  // One decoder takes all the payloads in turn, because tool-call arguments may be gathered over
  // several events and are complete only at the end.
  llm::openai::EventDecoder decoder;
  std::deque<llm::Chunk> out;
  for (const std::string& p : payloads) VELMAR_TRY(decoder.Decode(base::Context::Background(), p, out));
  return decoder.End(out);
}

// There is no end step here, unlike in ChatStream: the refusal has to come from decoding an event.
// The first event that fails stops the loop.
base::Status CodexStream(const std::vector<std::string>& payloads) {
  openaicodex::ResponsesDecoder decoder;
  for (const std::string& p : payloads) {
    auto chunk = decoder.Decode(base::Context::Background(), p);
    if (!chunk) return base::Fail(chunk.error());
  }
  return base::Ok();
}

// Puts the secret into an in-memory store under the service and user names of the Codex
// credential, then loads it through the real KeyringStore. A failed Set would also return an
// error, but not one with the text the test looks for.
base::Status StoredCredential(const std::string& secret) {
  auto keyring = std::make_shared<platform::MemoryCredentialStore>();
  VELMAR_TRY(keyring->Set(base::Context::Background(), platform::kCredentialService,
                          platform::kCredentialUserOpenAICodex, secret));
  openaicodex::KeyringStore store(keyring);
  return StatusOf(store.Load(base::Context::Background()));
}

TEST(DeepJsonTest, EveryDecoderRefusesItAndTheProcessLives) {
  struct Case {
    const char* decoder;
    int depth;
    std::function<base::Status(const std::string& nested)> decode;
  };
  // The number is spelled out, so a different limit in the message has to be repeated here.
  const std::string kTooDeep = "JSON nested deeper than 512 levels";
  const Case cases[] = {
      {"FromJsonText of a message", 50'000,
       [](const std::string& n) { return StatusOf(base::FromJsonText<domain::Message>(n)); }},
      {"FromJsonText of an event's payload", 50'000,
       [](const std::string& n) {
         // The nested text is joined in as raw JSON, not as a string, so it is part of the event's
         // own structure.
         return StatusOf(base::FromJsonText<domain::Event>(R"({"id":"e","payload":)" + n + "}"));
       }},
      {"chat-completions event", 50'000, [](const std::string& n) { return ChatStream({n}); }},
      {"chat-completions tool-call arguments", 300'000,
       [](const std::string& n) {
         // Here the nested text is encoded as a JSON string. The event around it is only seven
         // levels deep and parses, so the refusal has to come from the second parse, that of the
         // arguments. The finish reason in the same event completes the call.
         return ChatStream({R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"f","arguments":)" +
                            base::EncodeJson(base::Json(n)) + R"(}}]},"finish_reason":"tool_calls"}]})"});
       }},
      {"Codex Responses event", 50'000, [](const std::string& n) { return CodexStream({n}); }},
      {"Codex Responses function call arguments", 300'000,
       [](const std::string& n) {
         // Again a string inside a shallow event, two objects deep. The item arrives as done, with
         // its arguments whole, so no earlier delta events are needed.
         return CodexStream({R"({"type":"response.output_item.done","output_index":0,"item":)"
                             R"({"type":"function_call","call_id":"c","name":"f","arguments":)" +
                             base::EncodeJson(base::Json(n)) + "}}"});
       }},
      {"sign-in token answer", 50'000,
       [](const std::string& n) { return StatusOf(openaicodex::ParseTokenAnswer(n)); }},
      {"sign-in device code answer", 50'000,
       [](const std::string& n) { return StatusOf(openaicodex::ParseDeviceCodeAnswer(n, std::chrono::seconds(5))); }},
      {"sign-in device poll answer", 50'000,
       [](const std::string& n) { return StatusOf(openaicodex::ParseDevicePollAnswer(n)); }},
      {"access token payload", 50'000,
       [](const std::string& n) {
         // An access token is three parts joined by dots, with the payload in the middle as
         // base64url. The outer parts are filler, as the depth error has to come from the payload.
         return StatusOf(openaicodex::ExtractAccountID("a." + base::Base64URLEncode(n) + ".c"));
       }},
      {"stored credential", 50'000, [](const std::string& n) { return StoredCredential(n); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decoder);
    const base::Status st = c.decode(NestedJsonArrays(c.depth));
    // An assertion rather than an expectation, because the error is read right after it and exists
    // only on failure.
    ASSERT_FALSE(st);
    // The refusal is the error or what it wraps (the providers' user errors wrap it).
    std::string texts;
    // Walks from the outermost error down to the one with no cause. All the texts are collected,
    // so a failed check prints the whole chain.
    for (std::optional<base::Error> e = st.error(); e; e = e->Cause()) texts += e->Text() + "\n";
    EXPECT_NE(texts.find(kTooDeep), std::string::npos) << texts;
  }
}

}  // namespace
}  // namespace velmar
