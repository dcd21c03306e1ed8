/*
 * Opens a model stream for one request: it reads the settings on each call, resolves the requested
 * model, adapts a copy of the request, and calls either the Codex manager or an OpenAI chat
 * client. Missing configuration returns an error before the observed stream is opened and before
 * anything is logged here. From then on the provider call runs under the observed stream's
 * context, and its outcome is both logged and handed to that stream.
 */
#include "internal/llm/configured/client.h"

#include <chrono>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/text.h"
#include "internal/llm/observed_stream.h"
#include "internal/llm/openai/client.h"
#include "internal/llm/request_content.h"
#include "internal/modelcatalog/reasoning_effort.h"

namespace velmar::llm::configured {

// Fills in the client factory and the clock, which Stream uses unchecked. Store and OpenAICodex
// get no default; Stream tests them and returns an error.
Client::Client(Options options) : options_(std::move(options)) {
  if (!options_.HTTPClientFor) {
    options_.HTTPClientFor = [](const domain::ProxySettings& proxy) {
      return httpclient::New(proxy.HTTP, proxy.HTTPS, proxy.NoProxy, std::chrono::milliseconds(0));
    };
  }
  if (options_.Clock == nullptr) options_.Clock = &base::SystemClock();
}

base::Result<std::unique_ptr<llm::Stream>> Client::Stream(const base::Context& ctx, const Request& request) {
  if (options_.Store == nullptr) return base::Fail("model settings store is not configured");
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, options_.Store->GetSettings(ctx));
  VELMAR_ASSIGN_OR_RETURN(ResolvedModel resolved, Resolve(request.Model, settings.Model));

  // Changes go to a copy, so request.Model still holds the name the caller asked for when it is
  // reported as RequestedModel.
  Request adapted = request;
  adapted.Model = resolved.Model;
  if (resolved.ModelType == domain::kModelTypeText) adapted = WithoutImageInput(adapted);
  if (!adapted.ReasoningEffort.empty() &&
      !modelcatalog::SupportsReasoningEffort(resolved.Provider + "/" + resolved.Model)) {
    // Cleared before the log attributes are built, so they show the effort actually sent.
    adapted.ReasoningEffort.clear();
  }

  const base::Clock::MonotonicTime started = options_.Clock->Monotonic();
  std::vector<logging::Attr> attrs = {
      {"component", "llm"},
      {"provider", resolved.Provider},
      {"model", resolved.Model},
      {"base_url_host", BaseURLHost(resolved.BaseURL)},
      {"messages", static_cast<int64_t>(adapted.Messages.size())},
      {"tools", static_cast<int64_t>(adapted.Tools.size())},
      {"reasoning_effort", adapted.ReasoningEffort},
  };

  const bool codex = resolved.Provider == kOpenAICodexProvider;
  std::string key;
  if (!codex) {
    key = ResolveAPIKey(resolved, options_.Env);
    // A key made only of whitespace counts as missing.
    if (base::TrimSpace(key).empty()) {
      return base::Fail("model api key is not configured for provider " + base::Quote(resolved.Provider));
    }
  } else if (!options_.OpenAICodex) {
    return base::Fail("openai codex oauth manager is not configured");
  }

  std::unique_ptr<ObservedStream> observed =
      ObservedStream::Open(ctx, options_.Observer,
                           {.Provider = resolved.Provider,
                            .Model = resolved.Model,
                            .RequestedModel = request.Model,
                            .MessageCount = static_cast<int64_t>(adapted.Messages.size()),
                            .ToolCount = static_cast<int64_t>(adapted.Tools.size())},
                           *options_.Clock);
  if (!observed->TraceID().empty()) {
    attrs.emplace_back("trace_id", observed->TraceID());
    attrs.emplace_back("span_id", observed->SpanID());
  }

  // A placeholder that both branches below overwrite.
  base::Result<std::unique_ptr<llm::Stream>> provider = base::Fail("no provider call");
  if (codex) {
    provider = options_.OpenAICodex->Stream(observed->CallContext(), adapted);
  } else {
    openai::Client chat;
    chat.APIKey = std::move(key);
    chat.BaseURL = resolved.BaseURL;
    chat.HTTPClient = options_.HTTPClientFor(settings.Proxy);
    provider = chat.Stream(observed->CallContext(), adapted);
  }
  // Added before the outcome is examined, so both log lines carry it. It covers the time until the
  // stream was created, not the reading of it.
  attrs.push_back(logging::DurationMS(*options_.Clock, started));
  if (!provider) {
    observed->ProviderFailed(provider.error());
    attrs.push_back(logging::ErrorAttr(provider.error()));
    // A cancelled call is what its caller asked for (the chairman stopped the run), no failure.
    const bool cancelled = base::Is(provider.error(), base::kCanceled);
    options_.Logger.Log(cancelled ? logging::Level::kInfo : logging::Level::kError, "模型流创建失败", attrs);
    return base::Fail(provider.error());
  }
  options_.Logger.Log(logging::Level::kInfo, "模型流已创建", attrs);
  observed->Attach(std::move(*provider));
  return std::unique_ptr<llm::Stream>(std::move(observed));
}

}  // namespace velmar::llm::configured
