// Context windows of models, looked up in a public model catalog.
//
// The catalog document ("/api.json" of a public HTTPS endpoint; the address is an option, so tests
// and start-up may point elsewhere) maps provider keys to {"models": {model key: {"id", "limit":
// {"context"}}}}. From its first successful download a process-wide index is built — every model
// with a positive context window under four names: its key, its "id", provider key + "/" + key,
// provider key + "/" + id, each trimmed and lower-cased, the first window stored for a name kept —
// and then kept for the life of the process.
//
// Concurrency: lookups never hold a lock across the network. Concurrent lookups while the index is
// missing share one download (single flight), which runs on a task of the catalog's own under its
// own time-out; each waiter stops waiting when its own context ends (returning that context's
// error) while the download goes on for the others. A failed download is remembered: lookups within
// the next few minutes (retry_after) get that failure at once, without a request.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/base/wait_group.h"
#include "internal/httpclient/client.h"

namespace velmar::modelcatalog {

inline constexpr std::string_view kPublicCatalogURL = "https://models.dev/api.json";

using ContextWindowIndex = std::map<std::string, int64_t>;

// The names a model is looked up under, in order: the name trimmed and lower-cased, then (when it
// holds "/") what follows its first "/", then what follows its last "/"; each trimmed of "/" and
// " ", empty ones and repeats skipped. A blank name gives none.
std::vector<std::string> ModelLookupCandidates(std::string_view name);

// Adds name (trimmed, lower-cased; empty skipped) with window unless it already holds a positive one.
void AddModelContext(ContextWindowIndex& index, std::string_view name, int64_t window);

// The index of a decoded catalog document; entries of another shape are skipped.
ContextWindowIndex BuildContextWindowIndex(const base::AnyJson& catalog);

struct CatalogOptions {
  std::string url = std::string(kPublicCatalogURL);
  std::chrono::milliseconds retry_after = std::chrono::minutes(5);
  std::chrono::milliseconds fetch_timeout = std::chrono::seconds(30);
  // What the download's time-out and the pause after a failure run on; borrowed.
  const base::Clock* clock = &base::SystemClock();
};

class ContextWindowCatalog {
 public:
  explicit ContextWindowCatalog(CatalogOptions options = {});
  // Stops a download in progress and waits for its task.
  ~ContextWindowCatalog();
  ContextWindowCatalog(const ContextWindowCatalog&) = delete;
  ContextWindowCatalog& operator=(const ContextWindowCatalog&) = delete;

  // The window of the first candidate name with a positive value; nullopt when none has one or the
  // name is blank (then without touching the catalog). Errors: the download's transport error
  // unchanged, "fetch model catalog failed: STATUS" for an unsuccessful status, the decoder's error,
  // or the caller's context error when it ends first. A null client means the default client.
  base::Result<std::optional<int64_t>> LookupContextWindow(const base::Context& ctx,
                                                           std::shared_ptr<const httpclient::Client> client,
                                                           std::string_view model);

  // The address used by the next download.
  void SetURL(std::string url);

 private:
  struct Flight {
    bool done = false;
    base::Result<std::shared_ptr<const ContextWindowIndex>> result = base::Fail("not fetched");
  };
  base::Result<std::shared_ptr<const ContextWindowIndex>> Index(
      const base::Context& ctx, std::shared_ptr<const httpclient::Client> client);
  base::Result<std::shared_ptr<const ContextWindowIndex>> Download(
      std::shared_ptr<const httpclient::Client> client, std::string url);

  CatalogOptions options_;
  base::Context lifetime_;  // ends when the catalog goes away: stops a download
  base::CancelFunc stop_;
  mutable std::mutex mu_;  // guards the fields below; never held across the network
  std::condition_variable cv_;
  std::shared_ptr<const ContextWindowIndex> index_;
  std::shared_ptr<Flight> flight_;
  std::optional<base::Error> last_failure_;
  base::Clock::MonotonicTime retry_at_;
  base::WaitGroup downloads_;  // declared last: waited for first on destruction
};

// The process-wide catalog (public address).
ContextWindowCatalog& DefaultCatalog();

// LookupContextWindow of DefaultCatalog().
base::Result<std::optional<int64_t>> LookupContextWindow(const base::Context& ctx,
                                                         std::shared_ptr<const httpclient::Client> client,
                                                         std::string_view model);

}  // namespace velmar::modelcatalog
