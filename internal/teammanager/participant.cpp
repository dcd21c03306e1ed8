/*
 * Makes one participant from a position by combining its fixed fields with random draws for the
 * ID, the name and the appearance. The three draws go through randomIndex, which turns random
 * bytes into an even choice from a table. The name alone depends on the roster passed in, so a
 * caller adding several participants must append each one before making the next.
 */
#include "internal/teammanager/participant.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "internal/base/text.h"
#include "internal/resources/appearance.h"

namespace velmar::teammanager {
namespace {

// The size is written out and must match the list: a shorter list would leave empty names at the
// end, and a longer one would not compile.
constexpr std::array<std::string_view, 136> kNamePool = {
    "林舟", "许然", "沈知", "陆衡", "周屿", "陈序", "顾言", "叶澜", "宋临", "韩越",
    "秦川", "程一", "苏简", "姜宁", "唐亦", "温言", "梁辰", "何安", "赵禾", "方远",
    "夏清", "江晚", "罗森", "白景", "林澈", "许知", "沈砚", "陆遥", "周眠", "陈越",
    "顾南", "叶序", "宋禾", "韩舟", "秦野", "程澈", "苏眠", "姜越", "唐宁", "温澈",
    "梁序", "何舟", "赵远", "方知", "夏禾", "江澈", "罗予", "白宁", "谢迟", "魏然",
    "薛青", "孟舟", "邵临", "贺远", "傅安", "戴序", "钟澈", "乔一", "严知", "尹川",
    "邱禾", "黎序", "段宁", "夏予", "陆青", "沈禾", "许舟", "林远", "周安", "陈澈",
    "顾眠", "叶川", "宋予", "韩知", "秦序", "程野", "苏澈", "姜舟", "唐远", "温宁",
    "梁予", "何澈", "赵青", "方眠", "谢知", "魏舟", "薛远", "孟宁", "邵禾", "贺川",
    "傅序", "戴安", "钟澈", "乔澈", "严舟", "尹远", "邱宁", "黎禾", "段澈", "夏序",
    "陆予", "沈青", "许安", "林眠", "周澈", "陈知", "顾舟", "叶远", "宋安", "韩眠",
    "秦禾", "程宁", "苏予", "姜澈", "唐知", "温舟", "梁远", "何眠", "赵序", "方安",
    "谢禾", "魏澈", "薛予", "孟远", "邵宁", "贺知", "傅舟", "戴澈", "钟安", "乔眠",
    "严禾", "尹序", "邱远", "黎知", "段舟", "夏宁",
};

constexpr std::array<std::string_view, 8> kAppearances = {"style-01", "style-02", "style-03", "style-04",
                                                          "style-05", "style-06", "style-07", "style-08"};

// A uniform index in [0, n) from the cryptographic random source; 0 when n is at most 1.
std::size_t randomIndex(std::size_t n) {
  // Also keeps n = 0 away from the modulo below, where it would divide by zero.
  if (n <= 1) return 0;
  // Draws at or above the largest multiple of n are thrown back, so every index is equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  // For n = 8 the limit is 2^64 - 8, so just the top eight values are redrawn. At most n values
  // out of 2^64 are ever refused, which makes a second round rare for small tables.
  uint64_t draw = 0;
  do {
    base::RandomBytes(&draw, sizeof draw);
  } while (draw >= limit);
  return static_cast<std::size_t>(draw % n);
}

// The position " 003 " gives "003-" and six characters. With 32 characters to choose from, one
// prefix has 32^6 = 1,073,741,824 possible IDs.
std::string shortParticipantID(std::string_view type) {
  std::string id;
  const std::string_view prefix = base::TrimSpace(type);
  if (!prefix.empty()) id = std::string(prefix) + "-";
  for (std::size_t i = 0; i < kParticipantIDRandomLength; ++i) {
    id += kParticipantIDAlphabet[randomIndex(kParticipantIDAlphabet.size())];
  }
  return id;
}

std::string uniqueParticipantName(const std::vector<domain::ConversationAgent>& existing) {
  // The transparent comparison lets the pool's string views be looked up without building a string
  // for each draw.
  std::set<std::string, std::less<>> taken;
  for (const domain::ConversationAgent& participant : existing) taken.emplace(base::TrimSpace(participant.Name));
  // Twice the pool's size in draws finds a free name with near certainty while most are free.
  for (std::size_t draw = 0; draw < 2 * kNamePool.size(); ++draw) {
    const std::string_view name = kNamePool[randomIndex(kNamePool.size())];
    if (!taken.contains(name)) return std::string(name);
  }
  // Ends because the roster is finite: with k names taken, one of the first k + 1 numbers is free.
  for (int n = 1;; ++n) {
    std::string name = "成员" + std::to_string(n);
    if (!taken.contains(name)) return name;
  }
}

}  // namespace

std::span<const std::string_view> ParticipantNamePool() { return kNamePool; }
std::span<const std::string_view> EmployeeAppearances() { return kAppearances; }

domain::ConversationAgent NewParticipant(const std::vector<domain::ConversationAgent>& existing, base::Time now,
                                         const domain::AgentConfig& position) {
  // Drawn ahead of the initialiser because both the appearance and the gender derive from it and
  // must agree.
  const std::string appearance(kAppearances[randomIndex(kAppearances.size())]);
  return domain::ConversationAgent{
      .ID = shortParticipantID(position.ID),
      .Type = position.ID,
      .Name = uniqueParticipantName(existing),
      .Title = position.Name,
      .Description = position.Description,
      .Appearance = appearance,
      .Gender = resources::EmployeeGenderFromAppearance(appearance),
      .JoinedAt = now,
  };
}

}  // namespace velmar::teammanager
