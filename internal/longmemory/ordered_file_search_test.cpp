// The search over many files gives what a search of one file after the other gives: the matches
// in file order up to the limit, and a failing file's error only when the limit was not reached
// before it.
#include "internal/longmemory/ordered_file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmar::longmemory {
namespace {

constexpr int kFiles = 500;  // enough for every task

class OrderedFileSearchTest : public ::testing::Test {
 protected:
  // kFiles files, every seventh holding two matching lines; the one numbered unreadable a pipe.
  std::vector<SearchedFile> Files(int unreadable = -1) {
    std::vector<SearchedFile> files;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "rollout_summaries/r" + std::to_string(100000 + i) + ".md";
      const std::string path = dir_.File(name);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::filesystem::remove(path);
      if (i == unreadable) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else {
        std::ofstream(path, std::ios::trunc) << (i % 7 == 0 ? "Needle one\nplain\nneedle two\n" : "plain\n");
      }
      files.push_back({.RelativePath = name, .FullPath = path});
    }
    return files;
  }
  // The numbers of the files the searches found matches in, one per match.
  static std::vector<int> MatchedFiles(const std::vector<FileLineSearch>& searches, size_t limit) {
    std::vector<int> numbers;
    for (const FileLineSearch& search : searches) {
      for (const auto& match : search.Matches) {
        if (numbers.size() < limit) numbers.push_back(std::stoi(match.Path.substr(19, 6)) - 100000);
      }
    }
    return numbers;
  }

  testsupport::TempDir dir_;
};

TEST_F(OrderedFileSearchTest, AnswersAsOneFileAfterTheOther) {
  struct Case {
    std::string name;
    int unreadable;
    size_t limit;
    std::string error;  // "" when the search succeeds
  };
  const std::vector<Case> cases = {
      {"the limit reached in the first files", -1, 20, ""},
      {"fewer matches than the limit", -1, 1000, ""},
      {"a failing file after the limit is never reached", 400, 20, ""},
      {"a failing file before the limit fails the search", 30, 20, "长期记忆文件无效或过大: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SearchedFile> files = Files(c.unreadable);
    auto found = searchFilesInOrder(base::Context::Background(), files, "needle", c.limit);
    if (!c.error.empty()) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().Text(), c.error + files[c.unreadable].FullPath);
      continue;
    }
    ASSERT_TRUE(found) << found.error().Text();
    std::vector<int> expected;
    for (int i = 0; i < kFiles && expected.size() < c.limit; i += 7) {
      for (int twice = 0; twice < 2 && expected.size() < c.limit; ++twice) expected.push_back(i);
    }
    EXPECT_EQ(MatchedFiles(*found, c.limit), expected);
    // The searches end with the file that completes the limit, or with the last file.
    ASSERT_FALSE(found->empty());
    const int last = expected.size() < c.limit ? kFiles - 1 : expected.back();
    EXPECT_EQ(found->back().RelativePath, files[last].RelativePath);
  }

  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto stopped = searchFilesInOrder(ended, Files(), "needle", 20);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "context canceled");
}

}  // namespace
}  // namespace velmar::longmemory
