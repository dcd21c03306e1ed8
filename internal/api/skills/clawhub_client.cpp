/*
 * Turns a search text or a skill's slug into GET requests to the ClawHub registry, and the replies
 * into market items or an installed skill. FetchSkills and InstallSkill both go through getBytes,
 * which builds the address, sends the request, bounds the body and maps the status to an error
 * text. JSON replies then pass through decodeReply into structs private to this source, whose
 * strings are moved into ClawhubSkillMarketItem, while an archive goes straight to
 * installSkillZipArchive. The methods are const and keep nothing in the client between calls.
 */
#include "internal/api/skills/clawhub_client.h"

#include <type_traits>

#include "internal/api/skills/skill_archive.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/url.h"

namespace velmar::api::skills {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kListLimit = "24";

// A search hit carries a score and an owner but no counts; a ListItem is the reverse. The two
// conversions below therefore leave different market fields at their defaults.
struct SearchResult {
  double Score = 0;
  std::string Slug;
  std::string DisplayName;
  std::string Summary;
  std::string Version;
  std::string OwnerHandle;
};

// Argument-dependent lookup finds this overload, because the template argument of
// std::type_identity brings in the unnamed namespace. The tag names the type without a value
// having to be built.
constexpr auto JsonFields(std::type_identity<SearchResult>) {
  using base::JsonField;
  return std::tuple{JsonField("score", &SearchResult::Score),
                    JsonField("slug", &SearchResult::Slug),
                    JsonField("displayName", &SearchResult::DisplayName),
                    JsonField("summary", &SearchResult::Summary),
                    JsonField("version", &SearchResult::Version),
                    JsonField("ownerHandle", &SearchResult::OwnerHandle)};
}

struct SearchReply {
  std::vector<SearchResult> Results;
};

constexpr auto JsonFields(std::type_identity<SearchReply>) {
  return std::tuple{base::JsonField("results", &SearchReply::Results)};
}

// The list nests the newest version under "tags"; fetchTrending flattens it into Version.
struct ListTags {
  std::string Latest;
};

constexpr auto JsonFields(std::type_identity<ListTags>) {
  return std::tuple{base::JsonField("latest", &ListTags::Latest)};
}

struct ListStats {
  int64_t Downloads = 0;
  int64_t InstallsAllTime = 0;
  int64_t InstallsCurrent = 0;
  int64_t Stars = 0;
};

constexpr auto JsonFields(std::type_identity<ListStats>) {
  using base::JsonField;
  return std::tuple{JsonField("downloads", &ListStats::Downloads),
                    JsonField("installsAllTime", &ListStats::InstallsAllTime),
                    JsonField("installsCurrent", &ListStats::InstallsCurrent),
                    JsonField("stars", &ListStats::Stars)};
}

struct ListItem {
  std::string Slug;
  std::string DisplayName;
  std::string Summary;
  ListTags Tags;
  ListStats Stats;
};

constexpr auto JsonFields(std::type_identity<ListItem>) {
  using base::JsonField;
  return std::tuple{JsonField("slug", &ListItem::Slug), JsonField("displayName", &ListItem::DisplayName),
                    JsonField("summary", &ListItem::Summary), JsonField("tags", &ListItem::Tags),
                    JsonField("stats", &ListItem::Stats)};
}

struct ListReply {
  std::vector<ListItem> Items;
};

constexpr auto JsonFields(std::type_identity<ListReply>) {
  return std::tuple{base::JsonField("items", &ListReply::Items)};
}

// Puts the prefix before the cause's text and keeps the cause inside, so an oversized search reply
// reads "搜索 ClawHub 技能失败：ClawHub 响应过大".
base::Error wrapped(std::string_view prefix, const base::Error& cause) {
  return base::Error::WrapWithText(std::string(prefix) + cause.Text(), cause);
}

// Reply needs a JsonFields overload. Malformed JSON and JSON that does not fit Reply give the same
// error, without the parser's reason.
template <class Reply>
base::Result<Reply> decodeReply(const std::string& body) {
  Reply reply;
  auto value = base::ParseJson(body);
  if (!value || !base::FromJson(*value, reply)) return base::Fail("ClawHub 返回内容无法解析");
  return reply;
}

}  // namespace

std::string clawhubBaseURL(std::string_view configured) { return httpclient::CleanBaseURL(configured, kClawhubURL); }

// Either of CR and LF ends a piece, so a CRLF pair only adds an empty piece that is skipped. In
// "\r\nNot found\r\nmore" the pieces at 0 and 1 are empty, and the one from 2 to 11 gives "Not
// found".
std::string firstLine(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) return std::string(base::TrimSpace(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return "请稍后重试";
}

ClawhubClient::ClawhubClient(std::string base_url, std::shared_ptr<const httpclient::Client> http)
    : base_url_(std::move(base_url)), http_(std::move(http)) {}

// The path is appended as it stands, so it starts with "/" and base_url_ must not end with one.
// The filtered trending list becomes
// "/api/v1/skills?limit=24&nonSuspiciousOnly=true&sort=trending" after the base.
std::string ClawhubClient::RequestURL(std::string_view path, Query query) const {
  std::string url = base_url_ + std::string(path);
  if (!query.empty()) url += "?" + httpclient::FormEncode(std::move(query));
  return url;
}

base::Result<std::string> ClawhubClient::getBytes(const base::Context& ctx, std::string_view path,
                                                  Query query, size_t limit) const {
  const std::string url = RequestURL(path, std::move(query));
  // An unusable base address is reported here, before a connection is tried.
  if (!httpclient::ParseURL(url)) return base::Fail("ClawHub 请求地址不正确");
  // curl names itself "velmar" unless told otherwise; the registry learns nothing of us.
  auto response =
      http_->Do(ctx, httpclient::Request{.method = "GET", .url = url, .headers = {{"User-Agent", ""}}});
  if (!response) return base::Fail(wrapped("无法连接 ClawHub：", response.error()));
  // The extra byte tells a body of exactly limit bytes from a longer one: at 25 MiB, 26214400
  // bytes pass and 26214401 fail, with no need to read the rest.
  auto body = response->body.ReadAll(limit + 1);
  // Closed ahead of the checks, so each return below leaves the body closed.
  response->body.Close();
  if (!body) return base::Fail("读取 ClawHub 响应失败");
  if (body->size() > limit) return base::Fail("ClawHub 响应过大");
  // Kept apart from the other failures so that the wait the registry asks for reaches the user;
  // without Retry-After the text names no time.
  if (response->status_code == 429) {
    const std::string retry_after(base::TrimSpace(response->Header("Retry-After")));
    if (!retry_after.empty()) return base::Fail("ClawHub 请求过于频繁，请 " + retry_after + " 秒后重试");
    return base::Fail("ClawHub 请求过于频繁，请稍后重试");
  }
  if (response->status_code >= 200 && response->status_code <= 299) return body;
  // The view points into body, which outlives the call to firstLine, and firstLine returns a copy.
  // A blank body gives way to the status text.
  const std::string_view trimmed = base::TrimSpace(*body);
  return base::Fail("ClawHub 返回错误：" +
                    firstLine(trimmed.empty() ? std::string_view(response->status) : trimmed));
}

base::Result<std::vector<ClawhubSkillMarketItem>> ClawhubClient::fetchTrending(const base::Context& ctx,
                                                                               bool filtered) const {
  Query query{{"limit", std::string(kListLimit)}, {"sort", "trending"}};
  if (filtered) query.emplace_back("nonSuspiciousOnly", "true");
  auto body = getBytes(ctx, "/api/v1/skills", std::move(query), kMaxClawhubReplyBytes);
  if (!body) return base::Fail(body.error());
  VELMAR_ASSIGN_OR_RETURN(ListReply reply, decodeReply<ListReply>(*body));
  std::vector<ClawhubSkillMarketItem> items;
  for (ListItem& item : reply.Items) {
    // Current installs win unless they are zero: 7 current and 120 in all give 7, while 0 and 120
    // give 120. Owner, Score and Security keep their defaults, as ListItem has nothing for them.
    items.push_back({.Slug = std::move(item.Slug),
                     .DisplayName = std::move(item.DisplayName),
                     .Summary = std::move(item.Summary),
                     .Version = std::move(item.Tags.Latest),
                     .Downloads = item.Stats.Downloads,
                     .Installs = item.Stats.InstallsCurrent != 0 ? item.Stats.InstallsCurrent
                                                                 : item.Stats.InstallsAllTime,
                     .Stars = item.Stats.Stars});
  }
  return items;
}

base::Result<std::vector<ClawhubSkillMarketItem>> ClawhubClient::FetchSkills(const base::Context& ctx,
                                                                             std::string_view query) const {
  if (query.empty()) {
    auto filtered = fetchTrending(ctx, true);
    if (!filtered) return base::Fail(wrapped("读取 ClawHub 技能市场失败：", filtered.error()));
    // Only a successful but empty filtered list leads to the second request; a failed one is
    // reported at once. Both requests run under ctx and share its deadline.
    if (!filtered->empty()) return filtered;
    auto all = fetchTrending(ctx, false);
    if (!all) return base::Fail(wrapped("读取 ClawHub 技能市场失败：", all.error()));
    return all;
  }
  // The lambda confines the early return of VELMAR_ASSIGN_OR_RETURN, so a failed request and an
  // unreadable reply both reach the one place that adds the search prefix.
  auto searched = [&]() -> base::Result<SearchReply> {
    Query values{
        {"limit", std::string(kListLimit)}, {"nonSuspiciousOnly", "true"}, {"q", std::string(query)}};
    VELMAR_ASSIGN_OR_RETURN(std::string body,
                            getBytes(ctx, "/api/v1/search", std::move(values), kMaxClawhubReplyBytes));
    return decodeReply<SearchReply>(body);
  }();
  if (!searched) return base::Fail(wrapped("搜索 ClawHub 技能失败：", searched.error()));
  std::vector<ClawhubSkillMarketItem> items;
  for (SearchResult& result : searched->Results) {
    items.push_back({.Slug = std::move(result.Slug),
                     .DisplayName = std::move(result.DisplayName),
                     .Summary = std::move(result.Summary),
                     .Owner = std::move(result.OwnerHandle),
                     .Version = std::move(result.Version),
                     .Score = result.Score});
  }
  return items;
}

// The target is passed on as given; handlePurchaseSkill makes its parent folders first and adds
// the prefix to the error.
base::Status ClawhubClient::InstallSkill(const base::Context& ctx, std::string_view slug,
                                         const std::string& target) const {
  VELMAR_ASSIGN_OR_RETURN(std::string archive,
                          getBytes(ctx, "/api/v1/download", {{"slug", std::string(slug)}, {"tag", "latest"}},
                                   kMaxClawhubReplyBytes));
  return installSkillZipArchive(archive, target);
}

}  // namespace velmar::api::skills
