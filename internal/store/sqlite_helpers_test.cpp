#include "internal/store/sqlite_helpers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "internal/store/errors.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using testing::OpenStore;
using testing::TempDir;

base::Time Parse(std::string_view text) {
  auto t = base::Time::ParseRFC3339(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(base::Time());
}

TEST(TimeStringTest, FixedNineDigitUTCText) {
  struct Case {
    base::Time in;
    std::string want;
  } cases[] = {
      {base::Time(), ""},
      {Parse("2025-03-01T08:15:30.1234567+08:00"), "2025-03-01T00:15:30.123456700Z"},
      {Parse("2025-03-01T08:15:30Z"), "2025-03-01T08:15:30.000000000Z"},
      {Parse("2025-03-01T08:15:30.000000001-05:30"), "2025-03-01T13:45:30.000000001Z"},
      {Parse("2024-12-31T23:59:59.999999999-01:00"), "2025-01-01T00:59:59.999999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(timeString(c.in), c.want) << c.in.FormatRFC3339Nano();
}

// The reason for the fixed width: with trailing zeros dropped, "…30Z" would sort after "…30.5Z".
TEST(TimeStringTest, TextOrderIsTimeOrder) {
  const base::Time t = Parse("2025-03-01T08:15:30Z");
  const base::Time times[] = {t, t.Add(std::chrono::nanoseconds(1)), t.Add(std::chrono::milliseconds(500)),
                              t.Add(std::chrono::seconds(1))};
  for (size_t i = 1; i < std::size(times); ++i) {
    EXPECT_LT(timeString(times[i - 1]), timeString(times[i])) << i;
  }
}

TEST(TimeColumnTest, ParsesWhatTheStoreWritesAndNamesTheColumnOnFailure) {
  const base::Time t = base::Time::FromUnix(1740788130, 123456700);
  struct Case {
    std::string text;
    EmptyTimeText empty;
    std::optional<base::Time> want;  // nullopt: an error
  };
  const Case cases[] = {
      {timeString(t), EmptyTimeText::kZeroTime, t},
      {t.FormatFixedNanoUTC(), EmptyTimeText::kInvalid, t},
      {base::Time().FormatFixedNanoUTC(), EmptyTimeText::kInvalid, base::Time()},
      {"2025-03-01T08:15:30.1234567+08:00", EmptyTimeText::kInvalid, t},
      {"", EmptyTimeText::kZeroTime, base::Time()},
      {"  ", EmptyTimeText::kZeroTime, base::Time()},
      {"", EmptyTimeText::kInvalid, std::nullopt},
      {"yesterday", EmptyTimeText::kZeroTime, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parseTimeColumn("friend_messages.created_at", c.text, c.empty);
    if (!c.want) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().Text().rfind("friend_messages.created_at: ", 0), 0u) << got.error().Text();
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    EXPECT_TRUE(got->Equal(*c.want)) << c.text;
  }
}

class StoreHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = OpenStore(dir_.File("state.db"));
    ASSERT_NE(store_, nullptr);
  }

  base::Result<int64_t> Exec(std::string_view sql, std::initializer_list<Value> args) {
    return store_->WithConnection(base::Context::Background(),
                                  [&](Connection& conn) { return conn.Exec(sql, args); });
  }

  TempDir dir_;
  std::unique_ptr<SQLiteStore> store_;
};

TEST_F(StoreHelpersTest, RequireAffected) {
  ASSERT_TRUE(Exec("INSERT INTO runs VALUES ('run-1', 'c', 'a', 'queued', '{}', '')", {}));

  auto none = sqliteRequireAffected(Exec("UPDATE runs SET status = 'done' WHERE id = ?", {"run-2"}));
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrNotFound));
  EXPECT_EQ(none.error().Text(), "not found");

  EXPECT_TRUE(sqliteRequireAffected(Exec("UPDATE runs SET status = 'done' WHERE id = ?", {"run-1"})));

  // A failed statement's own error comes back, not ErrNotFound.
  auto failed = sqliteRequireAffected(Exec("UPDATE runs SET missing_column = 1", {}));
  ASSERT_FALSE(failed);
  EXPECT_FALSE(base::Is(failed.error(), ErrNotFound));
  EXPECT_EQ(failed.error().Text(), "no such column: missing_column");
}

TEST_F(StoreHelpersTest, ConstraintErrors) {
  const char* insert = "INSERT INTO runs VALUES (?, 'c', 'a', 'queued', '{}', '')";
  ASSERT_TRUE(Exec(insert, {"run-1"}));

  EXPECT_TRUE(isSQLiteConstraintError(Exec(insert, {"run-1"})));  // duplicate primary key
  EXPECT_TRUE(isSQLiteConstraintError(Exec(insert, {nullptr})));  // NOT NULL
  EXPECT_FALSE(isSQLiteConstraintError(Exec("SELECT * FROM nowhere", {})));
  EXPECT_FALSE(isSQLiteConstraintError(Exec(insert, {"run-2"})));  // success
  EXPECT_FALSE(isSQLiteConstraintError(std::nullopt));
  // The result code decides, not the text, and wrapping keeps it.
  EXPECT_FALSE(isSQLiteConstraintError(base::Error::New("FOREIGN KEY CONSTRAINT failed")));
  auto dup = Exec(insert, {"run-1"});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(isSQLiteConstraintError(base::Error::Wrap("creating run", dup.error())));
  EXPECT_EQ(base::As<SQLiteErrorCode>(dup.error())->extended, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_FALSE(isSQLiteConstraintError(
      base::Error::WithPayload("database is locked", SQLiteErrorCode{.extended = SQLITE_BUSY})));
}

TEST(CheckContextTest, EndedContextsGiveTheirError) {
  EXPECT_TRUE(CheckContext(base::Context::Background()));

  auto [cancelled, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto err = CheckContext(cancelled);
  ASSERT_FALSE(err);
  EXPECT_TRUE(base::Is(err.error(), base::kCanceled));

  auto [expired, cancel_expired] =
      base::WithTimeout(base::Context::Background(), std::chrono::nanoseconds(0));
  auto late = CheckContext(expired);
  ASSERT_FALSE(late);
  EXPECT_TRUE(base::Is(late.error(), base::kDeadlineExceeded));
  cancel_expired();
}

}  // namespace
}  // namespace velmar::store
