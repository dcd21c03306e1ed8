// The client of the public ClawHub skills registry: its search, its trending list and the download
// of a skill's latest archive.
//
// Every request is a GET to the registry's base address (kClawhubURL unless the program's
// configuration names another) with its query values form-encoded in ascending key order. The requests carry no
// header of ours: no credential, no cookie, and an empty agent string. A reply is held in memory
// and may hold at most 25 MiB; a larger one fails whatever its status.
//
// Errors read as the user sees them: "无法连接 ClawHub：<cause>", "ClawHub 响应过大", "ClawHub 请求过于
// 频繁，请 30 秒后重试", "ClawHub 返回错误：<first line>", "ClawHub 返回内容无法解析", ...; the
// list and search add their own prefix.
//
// Thread-safety: a ClawhubClient is used by one request; several may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/httpclient/client.h"

namespace velmar::api::skills {

inline constexpr std::string_view kClawhubURL = "https://clawhub.ai";
inline constexpr size_t kMaxClawhubReplyBytes = size_t{25} << 20;

struct ClawhubSkillSecurity {
  std::string Status = "unknown";
  bool HasWarnings = false;
};

constexpr auto JsonFields(std::type_identity<ClawhubSkillSecurity>) {
  using base::JsonField;
  return std::tuple{JsonField("status", &ClawhubSkillSecurity::Status),
                    JsonField("hasWarnings", &ClawhubSkillSecurity::HasWarnings)};
}

struct ClawhubSkillMarketItem {
  std::string Slug;
  std::string DisplayName;
  std::string Summary;
  std::string Owner;
  std::string Version;
  int64_t Downloads = 0;
  int64_t Installs = 0;
  int64_t Stars = 0;
  double Score = 0;
  ClawhubSkillSecurity Security;
};

constexpr auto JsonFields(std::type_identity<ClawhubSkillMarketItem>) {
  using base::JsonField;
  using enum base::Omit;
  using I = ClawhubSkillMarketItem;
  return std::tuple{JsonField("slug", &I::Slug),
                    JsonField("displayName", &I::DisplayName),
                    JsonField("summary", &I::Summary),
                    JsonField("owner", &I::Owner, kEmpty),
                    JsonField("version", &I::Version, kEmpty),
                    JsonField("downloads", &I::Downloads, kEmpty),
                    JsonField("installs", &I::Installs, kEmpty),
                    JsonField("stars", &I::Stars, kEmpty),
                    JsonField("score", &I::Score, kEmpty),
                    JsonField("security", &I::Security)};
}

// The registry's base address: the configured one trimmed and without trailing "/", else
// kClawhubURL.
std::string clawhubBaseURL(std::string_view configured);

class ClawhubClient {
 public:
  ClawhubClient(std::string base_url, std::shared_ptr<const httpclient::Client> http);

  // The search for a non-empty text, else the trending list (filtered, and unfiltered when the
  // filtered one is empty).
  base::Result<std::vector<ClawhubSkillMarketItem>> FetchSkills(const base::Context& ctx,
                                                                std::string_view query) const;
  // Downloads the skill's latest archive and installs it at target (skill_archive.h).
  base::Status InstallSkill(const base::Context& ctx, std::string_view slug, const std::string& target) const;

  // base + path, and "?" with the values when there are any.
  std::string RequestURL(std::string_view path, std::vector<std::pair<std::string, std::string>> query) const;

 private:
  base::Result<std::vector<ClawhubSkillMarketItem>> fetchTrending(const base::Context& ctx,
                                                                  bool filtered) const;
  base::Result<std::string> getBytes(const base::Context& ctx, std::string_view path,
                                     std::vector<std::pair<std::string, std::string>> query,
                                     size_t limit) const;

  std::string base_url_;
  std::shared_ptr<const httpclient::Client> http_;
};

// The first non-empty line of text, trimmed; "请稍后重试" when there is none.
std::string firstLine(std::string_view text);

}  // namespace velmar::api::skills
