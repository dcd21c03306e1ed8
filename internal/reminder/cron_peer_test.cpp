// The next times of the cron dialect next to croner's (tests/peers/cron, installed by
// scripts/install-deps.sh) for random six-field expressions in UTC whose day of month or day of
// week is "*", where the two readings of the day fields agree.
#include <date/tz.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal/reminder/cron_schedule.h"
#include "tests/support/temp_dir.h"

namespace velmar::reminder {
namespace {

// Draws its expressions and times from one seeded generator, so the order of the calls matters: an
// extra draw changes everything that follows it.
class Expressions {
 public:
  explicit Expressions(uint32_t seed) : rng_(seed) {}

  std::string Next() {
    // One of the two day fields is set to "*" in each expression; with both restricted, this
    // dialect accepts a day that matches either.
    const bool by_weekday = Pick(0, 1) == 1;
    return Field(0, 59) + " " + Field(0, 59) + " " + Field(0, 23) + " " + (by_weekday ? "*" : Field(1, 31)) + " " +
           Field(1, 12) + " " + (by_weekday ? Field(0, 6) : "*");
  }
  // A moment within 1460 days of the start, with a millisecond fraction, so that rounding up to
  // the next whole second is exercised too.
  base::Time Now() {
    const int64_t from = 1772323200;  // 2026-03-01T00:00:00Z
    const int64_t span = 4LL * 365 * 86400;
    return base::Time::FromUnix(from + Pick(0, span), static_cast<int32_t>(Pick(0, 999)) * 1'000'000);
  }

 private:
  int64_t Pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }
  std::string Value(int lo, int hi) { return std::to_string(Pick(lo, hi)); }

  // Produces only terms the parser accepts: a range draws its end from a to hi, so it never runs
  // backwards, and no step is 0.
  std::string Term(int lo, int hi) {
    switch (Pick(0, 5)) {
      case 0: return "*";
      case 1: return Value(lo, hi);
      case 2: {
        const int a = static_cast<int>(Pick(lo, hi));
        return std::to_string(a) + "-" + Value(a, hi);
      }
      case 3: return "*/" + Value(1, std::max(1, (hi - lo) / 2));
      case 4: return Value(lo, hi) + "/" + Value(1, std::max(1, (hi - lo) / 2));
      default: {
        const int a = static_cast<int>(Pick(lo, hi));
        return std::to_string(a) + "-" + Value(a, hi) + "/" + Value(1, 5);
      }
    }
  }
  // About one field in four gains a second value, such as "10-20,45"; a bare "*" is left alone.
  std::string Field(int lo, int hi) {
    std::string field = Term(lo, hi);
    if (field != "*" && Pick(0, 3) == 0) field += "," + Value(lo, hi);
    return field;
  }

  std::mt19937 rng_;
};

TEST(CronPeerTest, NextTimesAgreeWithCroner) {
  struct Case {
    std::string expression;
    base::Time now;
  };
  std::vector<Case> cases;
  Expressions gen(20260301);
  for (int i = 0; i < 400; ++i) cases.push_back({gen.Next(), gen.Now()});

  testsupport::TempDir dir;
  {
    std::ofstream in(dir.File("in.txt"));
    for (const Case& c : cases) in << c.expression << "|" << c.now.FormatRFC3339Nano() << "\n";
  }
  // One run of the peer answers all cases, one line for each in input order; the loop below relies
  // on that pairing.
  const std::string command = std::string(VELMAR_NODE) + " " + VELMAR_CRON_PEERS_DIR + "/next_runs.mjs < " +
                              dir.File("in.txt") + " > " + dir.File("out.txt");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream out(dir.File("out.txt"));
  const date::time_zone& utc = *date::locate_zone("UTC");
  for (const Case& c : cases) {
    std::string want;
    ASSERT_TRUE(std::getline(out, want)) << "croner answered fewer lines";
    auto schedule = CronSchedule::Parse(c.expression);
    ASSERT_TRUE(schedule) << c.expression << ": " << schedule.error().Text();
    std::optional<base::Time> next = schedule->Next(c.now, utc);
    // A schedule that never fires must be answered with "none" on both sides.
    EXPECT_EQ(next ? next->UTC().FormatRFC3339Millis() : "none", want)
        << c.expression << " after " << c.now.FormatRFC3339Nano();
  }
}

}  // namespace
}  // namespace velmar::reminder
