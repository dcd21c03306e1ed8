/*
 * Drives the edit tool through its public Execute on real files in a sandbox folder, and the edit
 * lock directly. Table-driven tests check both the answer and the file afterwards, so a wrong
 * level, a wrong line number and a wrong write each show up separately. Further tests cover size
 * and binary limits, the file mode, the permission request and edits running in parallel. The lock
 * tests use a manual clock or zero waits, so none of them has to sit out the real time limit.
 */
#include "internal/tools/files/edit_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "internal/base/text.h"
#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::tools::files {
namespace {

namespace fs = std::filesystem;
using base::AnyJson;
using toolapi::testing::ExpectContent;
using toolapi::testing::ExpectPermissionRequest;
using toolapi::testing::FilesystemResource;
using toolapi::testing::ReadFile;
using toolapi::testing::Sandbox;

// Each test gets its own sandbox; files written under "w/" are the ones the tool reaches by a
// relative path such as "f.txt".
class EditToolTest : public ::testing::Test {
 protected:
  // A test passes its own tool only to change the lock wait; the default argument lives until the
  // call has finished, so binding it to a reference is fine.
  base::Result<domain::ToolResult> Edit(AnyJson arguments, const EditTool& tool = EditTool()) {
    return tool.Execute(ctx_, box_.Call("edit", std::move(arguments)));
  }
  // Entries in more are merged last, so they can add keys such as replace_all or override the
  // three set here.
  AnyJson Args(std::string_view old_text, std::string_view new_text, AnyJson more = AnyJson::object()) {
    AnyJson arguments = {{"file_path", "f.txt"}, {"old_string", old_text}, {"new_string", new_text}};
    arguments.update(more);
    return arguments;
  }

  base::Context ctx_;
  Sandbox box_;
};

// The level named in each answer proves where the search stopped. In the indentation case two file
// lines are matched by three new ones: the first two take the file's four spaces, and "e = 5" has
// no counterpart and stays unindented.
TEST_F(EditToolTest, ReplacesAtTheFirstLevelThatMatches) {
  const struct {
    const char* name;
    std::string file;
    AnyJson arguments;
    std::string answer;
    std::string want;  // the file afterwards
  } cases[] = {
      {"exact", "a\nhello world\nb\n", Args("hello", "bye"), "已替换（第2行，精确匹配）", "a\nbye world\nb\n"},
      {"across lines", "a\nb\nc\n", Args("a\nb", "x"), "已替换（第1-2行，精确匹配）", "x\nc\n"},
      {"deletion", "keep drop keep", Args(" drop", ""), "已替换（第1行，精确匹配）", "keep keep"},
      {"extra trailing blanks in old_string", "a\nfoo\nbar\n", Args("foo  \nbar", "x"), "已替换（第2-3行，L2行尾空白归一）",
       "a\nx\n"},
      {"typographic quotes against plain ones on line 3", "1\n2\nsay \"hi\" and 'yo'\n",
       Args("say “hi” and ‘yo’", "said"), "已替换（第3行，L3引号归一）", "1\n2\nsaid\n"},
      {"indentation: each line takes the file's indent", "if x:\n    a = 1  \n    b = 2\n",
       Args("a = 1\nb = 2", "  c = 3\n\td = 4\ne = 5"), "已替换（第2-3行，L4缩进去敏感）",
       "if x:\n    c = 3\n    d = 4\ne = 5\n"},
      {"replace_all at level 1 names the first", "x-x-x", Args("x", "y", {{"replace_all", true}}),
       "已替换（第1行，精确匹配）", "y-y-y"},
      {"replace_all with 3 level-2 matches", "ab\nab\nab\n", Args("ab ", "w", {{"replace_all", true}}),
       "已替换（第1行，L2行尾空白归一）", "w\nw\nw\n"},
      {"match_mode not text means auto", "foo\n", Args("foo  ", "bar", {{"match_mode", 1}}),
       "已替换（第1行，L2行尾空白归一）", "bar\n"},
  };
  for (const auto& c : cases) {
    // All cases share one path, so each write also discards what the previous case left behind.
    const std::string path = box_.Write("w/f.txt", c.file);
    EXPECT_EQ(ExpectContent(Edit(c.arguments)), c.answer) << c.name;
    EXPECT_EQ(ReadFile(path), c.want) << c.name;
  }
}

// Several cases sit just past a limit that the test above stays within: four level-2 matches
// instead of three, and "exact" for text that "auto" would find at level 2. The not-found answers
// also pin the count of levels tried, 1 or 4.
TEST_F(EditToolTest, RefusesWhatCouldTouchTooMuch) {
  const struct {
    const char* name;
    std::string file;
    AnyJson arguments;
    std::string answer;
  } cases[] = {
      {"two exact matches", "x x", Args("x", "y"),
       "找到 2 处匹配，请扩大 old_string 的上下文确保唯一匹配，或确认需要全部替换后使用 replace_all=true"},
      {"exact mode on a level-2 match", "foo\n", Args("foo  ", "y", {{"match_mode", "exact"}}),
       "未找到匹配，已尝试全部 1 层。建议先 read 确认文件内容。"},
      {"no level matches", "foo\n", Args("nothing", "y"), "未找到匹配，已尝试全部 4 层。建议先 read 确认文件内容。"},
      {"plain quotes do not match typographic ones", "say “hi”\n", Args("say \"hi\"", "y"),
       "未找到匹配，已尝试全部 4 层。建议先 read 确认文件内容。"},
      {"replace_all at level 3", "'a'\n'a'\n", Args("‘a’", "b", {{"replace_all", true}}),
       "L3引号归一 时禁止使用 replace_all（匹配范围可能过大）"},
      {"replace_all at level 4", "  a\n  b\n  a\n  b\n", Args("a\nb", "c", {{"replace_all", true}}),
       "L4缩进去敏感 时禁止使用 replace_all（匹配范围可能过大）"},
      {"replace_all with 4 level-2 matches", "v\nv\nv\nv\n", Args("v ", "w", {{"replace_all", true}}),
       "L2 匹配到 4 处，超过上限(3)，请提供更精确的 old_string"},
      {"empty old_string", "x", Args("", "y"), "old_string 不能为空"},
      {"old_string not text", "x", {{"file_path", "f.txt"}, {"old_string", 1}}, "old_string 不能为空"},
  };
  for (const auto& c : cases) {
    const std::string path = box_.Write("w/f.txt", c.file);
    EXPECT_EQ(ExpectContent(Edit(c.arguments), true), c.answer) << c.name;
    // Comparing with the original content catches a refusal that comes only after something was
    // written.
    EXPECT_EQ(ReadFile(path), c.file) << c.name << ": the file is unchanged";
  }
}

// The three cases have 2 CRLF against 1 LF, 1 against 1, and none at all. Only a strict majority
// gives CRLF, and the minority line ends are converted with the rest.
TEST_F(EditToolTest, KeepsTheLineEndsOfMostLines) {
  const struct {
    const char* name;
    std::string file;
    std::string want;
  } cases[] = {
      {"mostly CRLF is CRLF throughout", "a\r\nb\r\nc\nd", "A\r\nb\r\nc\r\nd"},
      {"as many CRLF as LF is LF", "a\r\nb\nc", "A\nb\nc"},
      {"LF stays LF", "a\nb\n", "A\nb\n"},
  };
  for (const auto& c : cases) {
    const std::string path = box_.Write("w/f.txt", c.file);
    ExpectContent(Edit(Args("a", "A")));
    EXPECT_EQ(ReadFile(path), c.want) << c.name;
  }
}

TEST_F(EditToolTest, RefusesBinaryLargeMissingAndFolderPaths) {
  // Index 100 lies within the 512 bytes probed for zeros and index 600 beyond them, so the first
  // file is refused and the second is edited.
  std::string zero_at_100(700, 'x');
  zero_at_100[100] = '\0';
  std::string zero_at_600(700, 'x');
  zero_at_600[600] = '\0';
  // Gives the search a text that occurs once; a lone "x" would match hundreds of times and be
  // refused for that instead.
  zero_at_600.replace(0, 3, "abc");
  // Three bytes short of the limit, so "abc" in front makes a file of exactly the limit, and one
  // more "y" makes it one byte too large.
  const std::string largest(kMaxEditableFileBytes - 3, 'x');

  const std::string binary = box_.Write("w/binary.bin", zero_at_100);
  EXPECT_EQ(ExpectContent(Edit({{"file_path", "binary.bin"}, {"old_string", "x"}}), true),
            "文件包含空字节，可能为二进制文件，禁止编辑");
  box_.Write("w/late-zero.bin", zero_at_600);
  EXPECT_EQ(ExpectContent(Edit({{"file_path", "late-zero.bin"}, {"old_string", "abc"}, {"new_string", "ABC"}})),
            "已替换（第1行，精确匹配）");

  box_.Write("w/large.txt", "abc" + largest + "y");
  EXPECT_EQ(ExpectContent(Edit({{"file_path", "large.txt"}, {"old_string", "abc"}}), true),
            "文件超过 10MB，请使用 write 全量覆盖");
  const std::string limit = box_.Write("w/limit.txt", "abc" + largest);
  EXPECT_EQ(ExpectContent(Edit({{"file_path", "limit.txt"}, {"old_string", "abc"}, {"new_string", "ABC"}})),
            "已替换（第1行，精确匹配）");
  // "ABC" is as long as "abc", so the size must be unchanged; a smaller one would mean that
  // content was lost.
  EXPECT_EQ(fs::file_size(limit), uintmax_t(kMaxEditableFileBytes));

  // The answer names the resolved path, not the "nope.txt" the call was given.
  EXPECT_EQ(ExpectContent(Edit({{"file_path", "nope.txt"}, {"old_string", "x"}}), true),
            "文件 " + base::Quote(box_.InWorkspace("nope.txt")) + " 不存在");
  box_.Folder("w/dir");
  EXPECT_EQ(ExpectContent(Edit({{"file_path", "dir"}, {"old_string", "x"}}), true),
            "路径 " + base::Quote(box_.InWorkspace("dir")) + " 是目录");
}

TEST_F(EditToolTest, KeepsTheFileMode) {
  // The mode set below has execute bits and differs for owner, group and others, so falling back
  // to a default mode would be noticed.
  const std::string script = box_.Write("w/f.txt", "echo a\n");
  ::chmod(script.c_str(), 0751);
  ExpectContent(Edit(Args("a", "b")));
  EXPECT_EQ(testsupport::FileMode(script), 0751u);
}

// Both accesses must be in a single request, or the user would be asked twice for one edit. The
// file stays "a" because resolving the path fails before editBySearchReplace is reached.
TEST_F(EditToolTest, AnOutsideFileAsksOnceForReadAndWrite) {
  const std::string outside = box_.Write("outside.txt", "a");
  const toolapi::PermissionRequiredError request =
      ExpectPermissionRequest(Edit({{"file_path", "../outside.txt"}, {"old_string", "a"}}));
  EXPECT_EQ(request.Resources,
            (std::vector{FilesystemResource(outside, "read"), FilesystemResource(outside, "write")}));
  EXPECT_EQ(ReadFile(outside), "a");
}

// Without the lock both edits could read "alpha\nbeta\n", and the later write would undo the
// earlier one. Either order is fine, as each edit touches its own line.
TEST_F(EditToolTest, TwoEditsOfOneFileInABatchBothLand) {
  const std::string path = box_.Write("w/f.txt", "alpha\nbeta\n");
  base::Result<domain::ToolResult> first, second;
  {
    // The threads join at the end of this block, so both results are complete before they are
    // checked.
    std::jthread a([&] { first = Edit(Args("alpha", "ALPHA")); });
    std::jthread b([&] { second = Edit(Args("beta", "BETA")); });
  }
  ExpectContent(first);
  ExpectContent(second);
  EXPECT_EQ(ReadFile(path), "ALPHA\nBETA\n");
}

// Another edit holds the lock (in another task, as in a batch) for longer than this edit waits.
TEST_F(EditToolTest, ALockedFileIsRefusedAndStaysEditable) {
  const std::string path = box_.Write("w/f.txt", "a\n");
  {
    auto held = acquireEditLock(base::Context::Background(), base::SystemClock(), path, kEditLockWait);
    ASSERT_TRUE(held);
    base::Result<domain::ToolResult> refused;
    // The temporary thread is joined in the same statement, so refused is set before the next line
    // reads it. A wait of zero makes the refusal immediate.
    std::jthread([&] { refused = Edit(Args("a", "b"), EditTool(std::chrono::milliseconds(0))); }).join();
    EXPECT_EQ(ExpectContent(refused, true), "文件 " + path + " 被其他工具锁定（超时 0s）");
    EXPECT_EQ(ReadFile(path), "a\n");
  }
  // The lock was released at the end of the block above, and the refused attempt must not have
  // left a claim of its own.
  ExpectContent(Edit(Args("a", "b")));
  EXPECT_EQ(ReadFile(path), "b\n");
}

// How a wait for a held lock ends: by the lock's release, by its limit on the clock, or by its
// context.
TEST(EditLockTest, AWaitEndsWithTheReleaseTheLimitOrTheContext) {
  const std::string path = "/edit-lock-test/waited";
  // Time on this clock is moved by the test itself, so the 30-second limit can pass without a real
  // wait.
  base::ManualClock clock(base::Time::FromUnix(1740787200, 0));
  const auto wait_in_another_task = [&](const base::Context& ctx) {
    // The context is captured by value because the task outlives this call; the clock and the path
    // are locals of the test that outlast every task.
    return std::async(std::launch::async, [&clock, &path, ctx] {
      auto lock = acquireEditLock(ctx, clock, path, kEditLockWait);
      return lock ? std::string("taken") : lock.error().Text();
    });
  };
  {
    auto first = acquireEditLock(base::Context::Background(), clock, path, kEditLockWait);
    ASSERT_TRUE(first);
    // The optional lets reset() release the lock at a chosen point. The task may ask before or
    // after that, and must get the lock either way.
    std::optional<EditLock> held(std::move(*first));
    auto released = wait_in_another_task(base::Context::Background());
    held.reset();
    EXPECT_EQ(released.get(), "taken");
  }
  auto held = acquireEditLock(base::Context::Background(), clock, path, kEditLockWait);
  ASSERT_TRUE(held);
  auto timed_out = wait_in_another_task(base::Context::Background());
  // The task may not have begun its wait when the clock first moves, and one advance could then be
  // missed. Advancing again until the future is ready removes that race.
  while (timed_out.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    clock.Advance(kEditLockWait);
  EXPECT_EQ(timed_out.get(), "文件 /edit-lock-test/waited 被其他工具锁定（超时 30s）");

  // The lock is still held and the clock no longer moves, which leaves cancellation as the only
  // way for this wait to end.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto canceled = wait_in_another_task(ctx);
  cancel();
  EXPECT_EQ(canceled.get(), "context canceled");
}

TEST(EditLockTest, ATimedOutWaitLeavesNothingLocked) {
  const std::string path = "/edit-lock-test/file";
  // Tries once with no wait and gives back whether the lock was taken, and the error text if not.
  // A lock it does take is released when the thread's function returns.
  const auto try_in_another_task = [](const std::string& p) {
    bool acquired = false;
    std::string text;
    std::jthread([&] {
      auto lock =
          acquireEditLock(base::Context::Background(), base::SystemClock(), p, std::chrono::milliseconds(0));
      acquired = lock.has_value();
      if (!lock) text = lock.error().Text();
    }).join();
    return std::pair(acquired, text);
  };
  {
    auto held =
        acquireEditLock(base::Context::Background(), base::SystemClock(), path, std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    EXPECT_EQ(try_in_another_task(path), std::pair(false, std::string("文件 /edit-lock-test/file 被其他工具锁定（超时 0s）")));
    EXPECT_TRUE(try_in_another_task("/edit-lock-test/other").first) << "other files are free";
  }
  // Twice on purpose: the second try succeeds only if the first one gave its lock back.
  EXPECT_TRUE(try_in_another_task(path).first);
  EXPECT_TRUE(try_in_another_task(path).first) << "a released lock can be taken again and again";
}

}  // namespace
}  // namespace velmar::tools::files
