/*
 * Answers how large a model's context window is from an index built out of one downloaded JSON
 * document. A lookup turns the name into candidates, obtains the index, and takes the first
 * candidate found there. Obtaining the index either returns the stored one, repeats a recent
 * failure, or joins the download in flight, starting one if there is none. The download task
 * publishes its outcome under the mutex and wakes the waiters. Destruction cancels that task
 * before waiting for it, because the task uses the catalog's members.
 */
#include "internal/modelcatalog/context_window.h"

#include <algorithm>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/status_kind.h"

namespace velmar::modelcatalog {
namespace {

// 128 MiB (134,217,728 bytes), the limit handed to ReadAll for the catalog body.
constexpr size_t kMaxCatalogBytes = size_t{128} << 20;

std::string_view TrimSlashSpace(std::string_view s) {
  while (!s.empty() && (s.front() == '/' || s.front() == ' ')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '/' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> ModelLookupCandidates(std::string_view name) {
  const std::string s = base::LowerTrimmed(name);
  std::vector<std::string> out;
  if (s.empty()) return out;
  auto add = [&out](std::string_view c) {
    c = TrimSlashSpace(c);
    if (c.empty() || std::find(out.begin(), out.end(), c) != out.end()) return;
    out.emplace_back(c);
  };
  add(s);
  if (const size_t first = s.find('/'); first != std::string::npos) {
    add(std::string_view(s).substr(first + 1));
    // With a single "/" both substrings are the same, as in "a/b" giving "b" twice; add drops the
    // repeat.
    add(std::string_view(s).substr(s.rfind('/') + 1));
  }
  return out;
}

void AddModelContext(ContextWindowIndex& index, std::string_view name, int64_t window) {
  const std::string key = base::LowerTrimmed(name);
  if (key.empty()) return;
  auto it = index.find(key);
  // A stored value of zero or less does not block a later one; a positive value stays, so the
  // order of calls decides between duplicates.
  if (it != index.end() && it->second > 0) return;
  index[key] = window;
}

ContextWindowIndex BuildContextWindowIndex(const base::AnyJson& catalog) {
  ContextWindowIndex index;
  if (!catalog.is_object()) return index;
  for (auto p = catalog.begin(); p != catalog.end(); ++p) {
    if (!p->is_object()) continue;
    auto models = p->find("models");
    if (models == p->end() || !models->is_object()) continue;
    const std::string& provider = p.key();
    for (auto m = models->begin(); m != models->end(); ++m) {
      if (!m->is_object()) continue;
      auto limit = m->find("limit");
      if (limit == m->end() || !limit->is_object()) continue;
      auto context = limit->find("context");
      if (context == limit->end() || !context->is_number_integer()) continue;
      // An unsigned number above INT64_MAX is clamped, since converting it to int64_t could turn
      // it negative and the entry would then be dropped as non-positive.
      const int64_t window = context->is_number_unsigned() && context->get<uint64_t>() > uint64_t(INT64_MAX)
                                 ? INT64_MAX
                                 : context->get<int64_t>();
      if (window <= 0) continue;
      std::string id;
      // Without a string "id" the plain name is empty and skipped, while the provider form ends in
      // "/", which no lookup candidate does.
      if (auto it = m->find("id"); it != m->end() && it->is_string()) id = it->get<std::string>();
      AddModelContext(index, m.key(), window);
      AddModelContext(index, id, window);
      AddModelContext(index, provider + "/" + m.key(), window);
      AddModelContext(index, provider + "/" + id, window);
    }
  }
  return index;
}

ContextWindowCatalog::ContextWindowCatalog(CatalogOptions options) : options_(std::move(options)) {
  std::tie(lifetime_, stop_) = base::WithCancel(base::Context::Background());
}

ContextWindowCatalog::~ContextWindowCatalog() {
  // Cancel first: Wait alone would last until the download finished or reached its own time-out.
  stop_();
  downloads_.Wait();
}

void ContextWindowCatalog::SetURL(std::string url) {
  std::lock_guard lock(mu_);
  options_.url = std::move(url);
}

base::Result<std::optional<int64_t>> ContextWindowCatalog::LookupContextWindow(
    const base::Context& ctx, std::shared_ptr<const httpclient::Client> client, std::string_view model) {
  const std::vector<std::string> candidates = ModelLookupCandidates(model);
  if (candidates.empty()) return std::optional<int64_t>();
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<const ContextWindowIndex> index, Index(ctx, std::move(client)));
  // Most specific name first: "x/openai/gpt-5.1" tries itself, then "openai/gpt-5.1", then
  // "gpt-5.1".
  for (const std::string& c : candidates) {
    auto it = index->find(c);
    if (it != index->end() && it->second > 0) return std::optional<int64_t>(it->second);
  }
  return std::optional<int64_t>();
}

base::Result<std::shared_ptr<const ContextWindowIndex>> ContextWindowCatalog::Index(
    const base::Context& ctx, std::shared_ptr<const httpclient::Client> client) {
  std::shared_ptr<Flight> flight;
  {
    std::lock_guard lock(mu_);
    if (index_) return index_;
    // The pause ends exactly at retry_at_: with five minutes, a failure at 0:00 still answers at
    // 4:59, and a lookup at 5:00 starts a new download.
    if (last_failure_ && options_.clock->Monotonic() < retry_at_) return base::Fail(*last_failure_);
    if (!flight_) {
      flight_ = std::make_shared<Flight>();
      // The address is copied while mu_ is held, so a later SetURL does not affect this download.
      // The first caller's client serves everyone who joins the flight.
      downloads_.Go([this, f = flight_, client = std::move(client), url = options_.url]() mutable {
        auto result = Download(std::move(client), std::move(url));
        std::lock_guard lock(mu_);
        if (result) {
          index_ = *result;
          last_failure_.reset();
        } else {
          last_failure_ = result.error();
          retry_at_ = options_.clock->Monotonic() + options_.retry_after;
        }
        // Waiters hold their own pointer to the flight, so they can still read the result after
        // flight_ is reset. The reset lets a lookup after the retry pause start afresh.
        f->result = std::move(result);
        f->done = true;
        flight_.reset();
        cv_.notify_all();
      });
    }
    flight = flight_;
  }
  // Taking mu_ before notifying keeps the wake-up from falling between a waiter's check of
  // ctx.Done() and its going to sleep, where it would be lost.
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return flight->done || ctx.Done(); });
  // Checked before the context, so a finished download wins even when the caller's context has
  // ended as well.
  if (flight->done) return flight->result;
  return base::Fail(*ctx.Err());
}

base::Result<std::shared_ptr<const ContextWindowIndex>> ContextWindowCatalog::Download(
    std::shared_ptr<const httpclient::Client> client, std::string url) {
  // Derived from the catalog's lifetime and not from a caller's context, so one impatient caller
  // cannot end the download for the rest.
  auto [ctx, cancel] = base::WithTimeout(lifetime_, options_.fetch_timeout, *options_.clock);
  if (!client) client = httpclient::DefaultClient();
  httpclient::Request req;
  req.url = std::move(url);
  req.follow_redirects = true;  // a public document fetched without credentials
  auto resp = client->Do(ctx, std::move(req));
  if (!resp) {
    cancel();
    return base::Fail(resp.error());
  }
  if (resp->status_code < 200 || resp->status_code > 299) {
    resp->body.Close();
    cancel();
    return base::Fail(base::Error::New("fetch model catalog failed: " + resp->status,
                                       httpclient::StatusKind(resp->status_code)));
  }
  auto body = resp->body.ReadAll(kMaxCatalogBytes);
  resp->body.Close();
  cancel();
  if (!body) return base::Fail(body.error());
  VELMAR_ASSIGN_OR_RETURN(const base::AnyJson doc, base::ParseAnyJson(*body));
  return std::make_shared<const ContextWindowIndex>(BuildContextWindowIndex(doc));
}

ContextWindowCatalog& DefaultCatalog() {
  // Allocated once on first use and not deleted, so its destructor does not run at process exit.
  static ContextWindowCatalog* catalog = new ContextWindowCatalog();
  return *catalog;
}

base::Result<std::optional<int64_t>> LookupContextWindow(const base::Context& ctx,
                                                         std::shared_ptr<const httpclient::Client> client,
                                                         std::string_view model) {
  return DefaultCatalog().LookupContextWindow(ctx, std::move(client), model);
}

}  // namespace velmar::modelcatalog
