/*
 * Encodes batches of spans and metrics as OTLP requests and posts them over HTTP. A batch is
 * encoded once and compressed at most once, and the same bytes go out on every attempt. Post owns
 * the timing and the retries, while attempt makes one request and says whether its failure may be
 * repeated. The status wrappers stand outside that loop, so their callback hears the final outcome
 * and not the failures before it.
 */
#include "internal/observability/otlp_exporter.h"

#include "internal/httpclient/gzip.h"
#include "internal/observability/otlp_encoding.h"

namespace velmar::observability {
namespace {

constexpr size_t kAnswerLimit = 64 * 1024;

bool retryableStatus(int status) { return status == 429 || status == 502 || status == 503 || status == 504; }

// Posts body to target with the attempt limit and the retries of the file comment.
class OTLPPoster {
 public:
  explicit OTLPPoster(OTLPExporterOptions options)
      : options_(std::move(options)),
        clock_(options_.Clock != nullptr ? options_.Clock : &base::SystemClock()),
        client_(options_.Client != nullptr ? options_.Client : httpclient::DefaultClient()) {}

  const TelemetryResource& Resource() const { return options_.Resource; }

  base::Status Post(const base::Context& ctx, const std::string& body) const {
    // Taken before compression, so the time spent compressing counts against the retry window.
    const auto first = clock_->Monotonic();
    std::string packed;
    if (options_.Target.Gzip) {
      VELMAR_ASSIGN_OR_RETURN(packed, httpclient::GzipCompress(body));
    }
    const std::string& sent = options_.Target.Gzip ? packed : body;
    // A time-out of zero or less falls back to kExportAttemptLimit.
    const base::Duration attempt_limit = options_.Target.Timeout.count() > 0
                                             ? base::Duration(options_.Target.Timeout)
                                             : base::Duration(kExportAttemptLimit);
    while (true) {
      auto [attempt_ctx, release] = base::WithTimeout(ctx, attempt_limit, *clock_);
      auto [outcome, retryable] = attempt(attempt_ctx, sent);
      release();
      // Asks ctx and not attempt_ctx: an attempt that ran into its own limit may be retried, but
      // nothing is once the caller's context has ended.
      if (outcome || !retryable || ctx.Done()) return outcome;
      // The pause is counted in before it is taken. If attempts fail at 0.5 s and 1.5 s, the sums
      // 1.5 and 2.5 allow a retry; a failure at 2.5 s gives 3.5 and ends it. An attempt that used
      // up the full 3 seconds is therefore not repeated.
      if (clock_->Monotonic() - first + kExportRetryPause >= kExportRetryWindow) return outcome;
      if (!clock_->WaitFor(ctx, kExportRetryPause)) return outcome;
    }
  }

 private:
  struct Attempt {
    base::Status outcome;
    bool retryable = false;
  };

  Attempt attempt(const base::Context& ctx, const std::string& body) const {
    const OTLPTarget& target = options_.Target;
    httpclient::Request request{.method = "POST", .url = target.URL, .body = body};
    request.headers = target.Headers;
    request.headers.emplace_back("Content-Type", "application/x-protobuf");
    if (target.Gzip) request.headers.emplace_back("Content-Encoding", "gzip");
    request.ca_file = target.CertificateFile;
    request.client_cert_file = target.ClientCertificateFile;
    request.client_key_file = target.ClientKeyFile;
    request.headers.emplace_back("User-Agent", "velmar-otlp-exporter");
    auto response = client_->Do(ctx, std::move(request));
    // Without a response there is no status to judge by, so every such failure counts as retryable
    // and Post decides.
    if (!response) return {base::Fail(response.error()), true};
    (void)response->body.ReadAll(kAnswerLimit);
    response->body.Close();
    if (response->status_code >= 200 && response->status_code < 300) return {};
    return {base::Fail("OTLP collector answered " + response->status), retryableStatus(response->status_code)};
  }

  OTLPExporterOptions options_;
  const base::Clock* clock_;
  std::shared_ptr<const httpclient::Client> client_;
};

class OTLPSpanExporter final : public SpanExporter {
 public:
  explicit OTLPSpanExporter(OTLPExporterOptions options) : poster_(std::move(options)) {}
  base::Status ExportSpans(const base::Context& ctx, const std::vector<ExportedSpan>& spans) override {
    // An empty batch succeeds without a request; the metric exporter has no such check and posts
    // even an empty collection.
    if (spans.empty()) return {};
    return poster_.Post(ctx, encodeTraceRequest(poster_.Resource(), spans));
  }

 private:
  OTLPPoster poster_;
};

class OTLPMetricExporter final : public MetricExporter {
 public:
  explicit OTLPMetricExporter(OTLPExporterOptions options) : poster_(std::move(options)) {}
  base::Status Export(const base::Context& ctx, const std::vector<CollectedMetric>& metrics) override {
    return poster_.Post(ctx, encodeMetricsRequest(poster_.Resource(), metrics));
  }

 private:
  OTLPPoster poster_;
};

}  // namespace

std::unique_ptr<SpanExporter> newOTLPSpanExporter(OTLPExporterOptions options) {
  return std::make_unique<OTLPSpanExporter>(std::move(options));
}

std::unique_ptr<MetricExporter> newOTLPMetricExporter(OTLPExporterOptions options) {
  return std::make_unique<OTLPMetricExporter>(std::move(options));
}

base::Status statusTraceExporter::ExportSpans(const base::Context& ctx, const std::vector<ExportedSpan>& spans) {
  base::Status outcome = wrapped_->ExportSpans(ctx, spans);
  // Runs on the exporting thread before the outcome is returned. The check matters because calling
  // an empty std::function throws.
  if (result_) result_(outcome);
  return outcome;
}

base::Status statusMetricExporter::Export(const base::Context& ctx, const std::vector<CollectedMetric>& metrics) {
  base::Status outcome = wrapped_->Export(ctx, metrics);
  if (result_) result_(outcome);
  return outcome;
}

}  // namespace velmar::observability
