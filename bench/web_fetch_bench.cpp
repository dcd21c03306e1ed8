// What turning a fetched page into text costs next to fetching it: stripHTML of a 2 MiB page
// (markup, scripts, styles, character references) and httpGet of the same page from a loopback
// server, with the ratio of the two printed at the end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "internal/tools/web/http_get.h"
#include "internal/tools/web/strip_html.h"
#include "tests/support/stub_server.h"

namespace {

using velmar::testsupport::StubAnswer;
using velmar::testsupport::StubServer;

// 2 << 20 is 2,097,152 bytes, the exact length of the finished page and the number printed in the
// ratio's title.
constexpr size_t kPageBytes = size_t{2} << 20;

std::string MakePage() {
  const std::string block =
      "<div class=\"item\" data-id=\"42\"><h2>标题 &amp; 副标题</h2>\n"
      "<p>Paragraph text with &nbsp;&nbsp;spaces, &lt;code&gt;, &#20013;&#x6587;&hellip; and &copy; "
      "2024.</p>\n"
      "<script type=\"text/javascript\">var a = '<b>' + 1; if (a < 2) { run(); }</script>\n"
      "<STYLE>.item > h2 { color: red; }</STYLE>\n"
      "<a href=\"/link?a=1&amp;b=2\">a link</a> <img src=\"x.png\" alt=\"\"></div>\n";
  std::string page = "<!DOCTYPE html><html><head><title>bench</title></head><body>\n";
  while (page.size() + block.size() < kPageBytes - 16) page += block;
  // The loop leaves at least 17 bytes free and the closing tags take 14, so the resize below only
  // adds spaces and never cuts markup.
  page += "</body></html>";
  page.resize(kPageBytes, ' ');
  return page;
}

const std::string& Page() {
  static const std::string page = MakePage();
  return page;
}

StubServer& Server() {
  // Started on the first call and kept until the program exits. A server that cannot start aborts
  // the run, since there would be nothing to fetch from.
  static const std::unique_ptr<StubServer> server = [] {
    auto s = StubServer::Start();
    if (!s) std::abort();
    (*s)->SetDefault("GET /page", StubAnswer::Body(200, Page(), "text/html; charset=utf-8"));
    return std::move(*s);
  }();
  return *server;
}

void BM_StripHTML(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmar::tools::web::stripHTML(Page()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page().size()));
}
// Wall time, because a fetch spends part of its time waiting, which CPU time would leave out. Both
// benchmarks use it so that the ratio compares like with like.
BENCHMARK(BM_StripHTML)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchFromLoopback(benchmark::State& state) {
  // Taken before the loop, so that starting the server stays out of the measured time.
  const std::string url = Server().URL("/page");
  for (auto _ : state) {
    auto body = velmar::tools::web::httpGet(velmar::base::Context(), url, {});
    // A body of the wrong length is an error too, so a truncated fetch cannot pass for a fast one.
    if (!body || body->size() != Page().size()) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page().size()));
}
BENCHMARK(BM_FetchFromLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // UseRealTime adds "/real_time" to a benchmark's name, so the names given here carry that
  // suffix.
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {{"BM_StripHTML/real_time", "BM_FetchFromLoopback/real_time",
        "stripHTML / loopback fetch of a " + std::to_string(kPageBytes) + "-byte page"}});
  return 0;
}
