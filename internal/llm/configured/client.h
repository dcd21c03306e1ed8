// Client: the one model client the rest of the system holds.
//
// It is built once at start-up from the store, the ChatGPT-account client and the observability
// service, and serves every model call (run turns, compaction, internal agent runs, self-review,
// memory extraction, one-shot generators). Each call reads the settings anew (so a change applies
// from the next call), resolves the requested "provider/model" (resolve.h), adapts the request to
// the model (images replaced by a note for text-only models; a reasoning effort dropped for models
// that take none), opens the observation of the call (observed_stream.h) and hands the request to
// the ChatGPT-account client (provider "openai-codex") or to a new chat-completions client with
// the resolved key, base URL and an HTTP client made from the proxy settings. The stream it
// returns delivers exactly one "done" chunk, carrying the usage of the whole call.
//
// The ChatGPT-account provider plugs in through the model interface itself: OpenAICodex is any
// llm::Client (the account manager's), called with the bare model ID, the adapted request and the
// observed call's context.
//
// Errors, unchanged and before any chunk: "model settings store is not configured"; the store's
// error; the texts of Resolve; "model api key is not configured for provider %q"; "openai codex
// oauth manager is not configured"; the provider client's error (after the span is ended). Nothing
// is retried. Failures before the provider is called open no span and write no log line; after
// that one line is logged per call ("模型流已创建", or "模型流创建失败" at error, at info when the call
// was cancelled), never with the key.
//
// Ownership: Store (the store as a settings reader) and Observer are borrowed and must outlive
// the client; OpenAICodex is shared.
// Thread-safety: one Client serves all threads at once; it keeps nothing between calls.
#pragma once

#include <functional>
#include <memory>

#include "internal/base/clock.h"
#include "internal/httpclient/client.h"
#include "internal/llm/configured/resolve.h"
#include "internal/llm/model.h"
#include "internal/logging/logger.h"
#include "internal/observability/service.h"
#include "internal/store/settings_store.h"

namespace velmar::llm::configured {

struct Options {
  store::SettingsReader* Store = nullptr;      // required: where the settings are read
  std::shared_ptr<llm::Client> OpenAICodex;    // may be null
  observability::Service* Observer = nullptr;  // may be null: spans do nothing
  // Where key variables are read; the process environment by default.
  httpclient::EnvLookup Env = httpclient::ProcessEnv();
  logging::Logger Logger;
  // The HTTP client of one call, from the proxy settings; by default httpclient::New with no
  // overall time-out.
  std::function<std::shared_ptr<const httpclient::Client>(const domain::ProxySettings&)> HTTPClientFor;
  // What the stream's opening and its observation are timed on; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

class Client final : public llm::Client {
 public:
  explicit Client(Options options);

  base::Result<std::unique_ptr<llm::Stream>> Stream(const base::Context& ctx,
                                                    const Request& request) override;

 private:
  Options options_;
};

}  // namespace velmar::llm::configured
