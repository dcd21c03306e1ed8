/*
 * Exercises AppendSelfReview on real stores in a temporary folder and judges it by the returned
 * path or error and by the bytes left on disk. The fixture keeps the database at one fixed path
 * while the settings path can change, so a reopened store still finds its conversations although
 * its review files go to another folder. Expected contents are built as the literal heading
 * followed by one time-stamp pattern per section, matched against the whole file where order is
 * known.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/domain/conversation.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "tests/support/test_store.h"

namespace velmar::store {
namespace {

using testing::TempDir;

using testsupport::ReadFile;

// One section as appended, with the time stamp matched by pattern.
std::string SectionPattern(const std::string& text) {
  // The stamp has no place for fractional seconds, so "23:11:32.5" would fail the match. QuoteMeta
  // makes the review text match literally, whatever regex characters it holds.
  return R"(## Self Review \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:Z|[+-]\d\d:\d\d)\n\n)" + RE2::QuoteMeta(text) +
         R"(\n\n)";
}

class SelfReviewTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(dir_.File("config/config.yaml")); }

  // Another store over the same database and settings file, as a second process would open.
  std::unique_ptr<SQLiteStore> OpenAnother(const std::string& config_path) {
    return testsupport::OpenTestStore(dir_.File("state/state.db"), config_path);
  }
  // The old store is released before the next one opens the same database. The settings folder is
  // created here, since appending creates the file but not its folder.
  void Open(const std::string& config_path) {
    store_.reset();
    config_path_ = config_path;
    std::filesystem::create_directories(std::filesystem::path(config_path).parent_path());
    store_ = OpenAnother(config_path);
    ASSERT_NE(store_, nullptr);
    // "a/b" and "..\x" need real rows: the conversation is looked up before its ID is checked as a
    // file name, so without them the result would be ErrNotFound.
    for (const char* id : {"conv-1", "conv-2", "a/b", "..\\x"}) {
      domain::Conversation c;
      c.ID = id;
      c.Title = "研发部";
      c.ThreadID = std::string("thread-") + id;
      c.WorkspacePath = dir_.File("ws");
      // After a second Open the rows are already in the shared database, and only missing ones are
      // created.
      if (!store_->GetConversation(ctx_, id)) {
        ASSERT_TRUE(store_->CreateConversation(ctx_, c)) << id;
      }
    }
  }
  std::string Append(std::string_view conversation, std::string_view text) {
    auto path = store_->AppendSelfReview(ctx_, conversation, text);
    EXPECT_TRUE(path) << path.error().Text();
    return path.value_or("");
  }

  TempDir dir_;
  std::string config_path_;
  base::Context ctx_ = base::Context::Background();
  std::unique_ptr<SQLiteStore> store_;
};

TEST_F(SelfReviewTest, TheFirstReviewWritesTheHeadingAndLaterOnesOnlyTheirSections) {
  // Only the outer blanks are trimmed; the line feed between the two lines stays in the section.
  const std::string path = Append("conv-1", "\n\n  工具很好用。\n第二行\n\n");
  EXPECT_EQ(path, dir_.File("config/self-review-conv-1.md"));
  EXPECT_TRUE(RE2::FullMatch(ReadFile(path), "# Self Review\n\n" + SectionPattern("工具很好用。\n第二行")))
      << ReadFile(path);

  EXPECT_EQ(Append("conv-1", "second"), path);
  EXPECT_TRUE(RE2::FullMatch(ReadFile(path), "# Self Review\n\n" + SectionPattern("工具很好用。\n第二行") +
                                                 SectionPattern("second")))
      << ReadFile(path);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 07133 is the complement of 0644 within 07777: 0600 & 07133 is 0, while a group-writable 0620
  // leaves 020 and fails.
  EXPECT_EQ(st.st_mode & 07133, 0u) << std::oct << st.st_mode;  // at most 0644
}

TEST_F(SelfReviewTest, ADeletedFileStartsAgainWithTheHeading) {
  const std::string path = Append("conv-1", "one");
  std::filesystem::remove(path);
  // Each append opens the path anew and sees size 0 in the recreated file, which brings the
  // heading back.
  EXPECT_EQ(Append("conv-1", "two"), path);
  EXPECT_TRUE(RE2::FullMatch(ReadFile(path), "# Self Review\n\n" + SectionPattern("two"))) << ReadFile(path);
}

TEST_F(SelfReviewTest, TheFileFollowsTheSettingsFile) {
  Open(dir_.File("elsewhere/deep/settings.yaml"));
  EXPECT_EQ(Append("conv-2", "x"), dir_.File("elsewhere/deep/self-review-conv-2.md"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("elsewhere/deep/self-review-conv-2.md")));
}

TEST_F(SelfReviewTest, NothingIsWrittenForABlankTextAMissingConversationOrAnUnsafeID) {
  auto blank = store_->AppendSelfReview(ctx_, "conv-1", " \n\t ");
  ASSERT_TRUE(blank) << blank.error().Text();
  EXPECT_EQ(*blank, "");

  auto missing = store_->AppendSelfReview(ctx_, "conv-none", "text");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));

  for (const char* id : {"a/b", "..\\x"}) {
    auto unsafe = store_->AppendSelfReview(ctx_, id, "text");
    ASSERT_FALSE(unsafe) << id;
    EXPECT_NE(unsafe.error().Text().find("cannot name a file"), std::string::npos) << unsafe.error().Text();
  }

  auto cancelled = store_->AppendSelfReview(testing::CancelledContext(), "conv-1", "text");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::Is(cancelled.error(), base::kCanceled));

  // The walk covers the whole temporary folder, so a file that landed outside the settings folder
  // is found too.
  std::vector<std::string> reviews;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (entry.path().filename().string().starts_with("self-review")) reviews.push_back(entry.path().string());
  }
  EXPECT_TRUE(reviews.empty()) << reviews.front();
}

TEST_F(SelfReviewTest, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
  const std::string path = dir_.File("config/self-review-conv-2.md");
  // Opening a directory for writing fails, even for a privileged user, which permission bits would
  // not ensure.
  std::filesystem::create_directory(path);  // a folder where the file should be
  auto r = store_->AppendSelfReview(ctx_, "conv-2", "text");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find(path), std::string::npos) << r.error().Text();
}

TEST_F(SelfReviewTest, ConcurrentFirstReviewsKeepOneHeadingAndEverySection) {
  // Writers through several stores over the same files, as separate processes would be, two per
  // store, all let go at once while the file does not exist yet.
  constexpr int kStores = 8;
  constexpr int kWriters = 2 * kStores;
  std::vector<std::unique_ptr<SQLiteStore>> stores;
  for (int i = 0; i < kStores; ++i) {
    stores.push_back(OpenAnother(config_path_));
    ASSERT_NE(stores.back(), nullptr);
  }
  std::latch start(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // Writers i and i + 8 share a store, such as 3 and 11. The raw pointer stays valid because all
    // threads are joined before the vector of stores goes.
    writers.emplace_back([this, i, &start, store = stores[i % kStores].get()] {
      start.arrive_and_wait();
      auto path = store->AppendSelfReview(ctx_, "conv-1", "review " + std::to_string(i));
      EXPECT_TRUE(path) << path.error().Text();
    });
  }
  for (auto& w : writers) w.join();

  const std::string content = ReadFile(dir_.File("config/self-review-conv-1.md"));
  ASSERT_TRUE(content.starts_with("# Self Review\n\n")) << content;
  size_t headings = 0;
  for (size_t at = content.find("# Self Review\n"); at != std::string::npos;
       at = content.find("# Self Review\n", at + 1)) {
    if (at == 0 || content[at - 1] == '\n') ++headings;
  }
  EXPECT_EQ(headings, 1u) << content;
  for (int i = 0; i < kWriters; ++i) {
    // The two line feeds that end the pattern keep "review 1" from being satisfied by "review 10".
    EXPECT_TRUE(RE2::PartialMatch(content, SectionPattern("review " + std::to_string(i)))) << i << "\n"
                                                                                           << content;
  }
  // Nothing else: the heading and one whole section per writer.
  const std::string body = content.substr(std::string("# Self Review\n\n").size());
  // The piece only views body, which must outlive it. Consume matches at the front and advances,
  // so the loop stops at the first torn or interleaved section; 16 sections with nothing left,
  // each number found above, mean one per writer.
  re2::StringPiece rest(body);
  int sections = 0;
  while (RE2::Consume(&rest, R"(## Self Review [^\n]+\n\nreview \d+\n\n)")) ++sections;
  EXPECT_EQ(sections, kWriters);
  EXPECT_TRUE(rest.empty()) << rest;
}

}  // namespace
}  // namespace velmar::store
