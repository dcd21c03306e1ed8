/*
 * Runs the cache against real temporary folders and looks at both the returned values and the
 * files left on disk. The streams come from small in-memory sources, which deliver their bytes
 * once and then report the end. Each test, and each case of the table, makes its own folder and
 * cache, so file counts are not disturbed by other cases.
 */
#include "internal/socialattachment/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

#include "internal/base/text.h"
#include "tests/support/temp_dir.h"

namespace velmar::socialattachment {
namespace {

namespace fs = std::filesystem;

// A stream of the given bytes, handed out in pieces of at most 1000 bytes.
ByteSource StringSource(std::string bytes) {
  // The position is shared because std::function copies its target: copies of the source go on
  // from the same place. A source that has been read is used up, so a second store needs a new
  // one.
  auto state = std::make_shared<std::pair<std::string, size_t>>(std::move(bytes), 0);
  return [state](std::span<char> into) -> base::Result<size_t> {
    auto& [bytes, pos] = *state;
    // At the end the remainder is 0, so n is 0, which is the end mark of a ByteSource. The limit
    // of 1000 is below the cache's buffer size, so its loop has to cope with short reads.
    const size_t n = std::min({into.size(), bytes.size() - pos, size_t{1000}});
    std::memcpy(into.data(), bytes.data() + pos, n);
    pos += n;
    return n;
  };
}

// n bytes of one value without holding them: for the 50 MiB bounds.
ByteSource RepeatedSource(int64_t n) {
  auto left = std::make_shared<int64_t>(n);
  return [left](std::span<char> into) -> base::Result<size_t> {
    // Once the count has dropped to 0, the source returns 0 and the stream ends.
    const size_t count = static_cast<size_t>(std::min<int64_t>(*left, static_cast<int64_t>(into.size())));
    std::memset(into.data(), 'a', count);
    *left -= static_cast<int64_t>(count);
    return count;
  };
}

// Folders are not counted, so the "incoming" and "blobs" made by NewCache still give 0. The folder
// must exist, or the iterator throws.
size_t FilesUnder(const fs::path& dir) {
  size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// A failed stat gives 0, which differs from the modes expected below, so a missing path fails the
// test.
mode_t Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The length of 16 must be given because the literal contains zero bytes, where a plain C string
// would end.
const std::string kPNG = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + "rest of the picture";
// sha256 of "hello"
constexpr std::string_view kHelloSHA = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

TEST(CacheTest, NewCacheRefusesABlankRootAndMakesPrivateFolders) {
  for (std::string_view root : {"", "   ", ".", " ./ "}) {
    auto cache = Cache::NewCache(root);
    ASSERT_FALSE(cache) << "[" << root << "]";
    EXPECT_EQ(cache.error().Text(), "附件缓存目录无效");
  }
  testsupport::TempDir dir;
  // The blanks lie outside the path and the slash at its end; both must be gone for Root() to
  // equal the plain path.
  auto cache = Cache::NewCache("  " + (dir.path() / "cache").string() + "/  ");
  ASSERT_TRUE(cache) << cache.error().Text();
  EXPECT_EQ(cache->Root(), dir.path() / "cache");
  EXPECT_EQ(Mode(dir.path() / "cache" / "incoming"), 0700u);
  EXPECT_EQ(Mode(dir.path() / "cache" / "blobs"), 0700u);
}

TEST(CacheTest, StoresTableOfStreams) {
  struct Case {
    std::string name;
    ByteSource source;
    int64_t expected_size;
    std::string expected_sha;
    bool exact_hash;  // Save rather than SaveExpected
    std::string error;
    std::string kind;
    std::string media_type;
  };
  std::vector<Case> cases;
  cases.push_back({"empty stream", StringSource(""), 0, "", false, "单个附件不能超过 50MB", "", ""});
  // The two bounds are 52,428,800 bytes, which must pass, and 52,428,801, which must not.
  cases.push_back({"50 MiB exactly", RepeatedSource(kMaxAttachmentBytes), 0, "", false, "", "file",
                   "text/plain; charset=utf-8"});
  cases.push_back({"one byte past 50 MiB", RepeatedSource(kMaxAttachmentBytes + 1), 0, "", false, "单个附件不能超过 50MB",
                   "", ""});
  cases.push_back({"hash in upper case with blanks", StringSource("hello"), 5,
                   "  " + base::ToUpperASCII(kHelloSHA) + "\t", false, "", "file", "text/plain; charset=utf-8"});
  // The same hash as in the case before, but Save does not fold its case, so it differs from the
  // lower-case digest.
  cases.push_back({"upper-case hash compared exactly", StringSource("hello"), 0,
                   base::ToUpperASCII(kHelloSHA), true, "附件完整性校验失败", "", ""});
  cases.push_back({"size of 0 or below is not compared", StringSource("hello"), -3, std::string(kHelloSHA), false, "",
                   "file", "text/plain; charset=utf-8"});
  // Six bytes are expected of a stream of five and the hash is wrong too; the size message shows
  // which check runs first.
  cases.push_back({"wrong size before wrong hash", StringSource("hello"), 6, std::string(64, '0'), false,
                   "附件大小校验失败", "", ""});
  cases.push_back({"wrong hash", StringSource("hello"), 5, std::string(64, '0'), false, "附件完整性校验失败", "", ""});
  cases.push_back({"png", StringSource(kPNG), 0, "", false, "", "image", "image/png"});
  // BMP is recognised by its content but is not in the cache's list of image types, so its kind is
  // "file".
  cases.push_back({"bmp is a file", StringSource("BM" + std::string(60, '\0')), 0, "", false, "", "file", "image/bmp"});
  cases.push_back({"a failing source", [](std::span<char>) -> base::Result<size_t> {
                     return base::Fail(base::Error::New("client went away"));
                   }, 0, "", false, "client went away", "", ""});

  for (Case& c : cases) {
    testsupport::TempDir dir;
    auto cache = Cache::NewCache(dir.path().string());
    ASSERT_TRUE(cache);
    auto stored = c.exact_hash ? cache->Save(base::Context::Background(), c.source, c.expected_size, c.expected_sha)
                               : cache->SaveExpected(base::Context::Background(), c.source, c.expected_size, c.expected_sha);
    // This holds for both outcomes: a stored file was renamed away and a refused one was deleted.
    EXPECT_EQ(FilesUnder(dir.path() / "incoming"), 0u) << c.name;
    // An empty error text marks a case that must succeed.
    if (!c.error.empty()) {
      ASSERT_FALSE(stored) << c.name;
      EXPECT_EQ(stored.error().Text(), c.error) << c.name;
      EXPECT_EQ(FilesUnder(dir.path() / "blobs"), 0u) << c.name;
      continue;
    }
    ASSERT_TRUE(stored) << c.name << ": " << stored.error().Text();
    EXPECT_EQ(stored->Kind, c.kind) << c.name;
    EXPECT_EQ(stored->MediaType, c.media_type) << c.name;
    EXPECT_EQ(stored->Path, (dir.path() / "blobs" / stored->SHA256.substr(0, 2) / stored->SHA256).string()) << c.name;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(stored->Path)), stored->SizeBytes) << c.name;
    // The mode comes from mkstemp and survives because a rename does not change it.
    EXPECT_EQ(Mode(stored->Path), 0600u) << c.name;
    EXPECT_EQ(Mode(fs::path(stored->Path).parent_path()), 0700u) << c.name;
  }
}

TEST(CacheTest, TheSameBytesTwiceLeaveOneBlob) {
  testsupport::TempDir dir;
  auto cache = Cache::NewCache(dir.path().string());
  ASSERT_TRUE(cache);
  auto first = cache->Save(base::Context::Background(), StringSource("hello"), 0, "");
  // The second store finds the blob in place and discards its own temporary file, so "incoming"
  // must be empty as well.
  auto second = cache->SaveExpected(base::Context::Background(), StringSource("hello"), 5, kHelloSHA);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->SHA256, kHelloSHA);
  EXPECT_EQ(first->Path, second->Path);
  EXPECT_EQ(FilesUnder(dir.path() / "blobs"), 1u);
  EXPECT_EQ(FilesUnder(dir.path() / "incoming"), 0u);
  EXPECT_EQ(testsupport::ReadFile(first->Path), "hello");
}

TEST(CacheTest, ACancelledStoreLeavesNothing) {
  testsupport::TempDir dir;
  auto cache = Cache::NewCache(dir.path().string());
  ASSERT_TRUE(cache);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelled before the store begins. The source ignores the context and still delivers its
  // bytes, so the error comes from the check after the read loop.
  cancel();
  auto stored = cache->Save(ctx, StringSource("hello"), 0, "");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().Text(), "context canceled");
  // Counted from the root, so this covers temporary files and blobs together.
  EXPECT_EQ(FilesUnder(dir.path()), 0u);
}

TEST(CacheTest, OpenServesOnlyBlobs) {
  testsupport::TempDir dir;
  auto cache = Cache::NewCache(dir.path().string());
  ASSERT_TRUE(cache);
  auto stored = cache->Save(base::Context::Background(), StringSource("hello"), 0, "");
  ASSERT_TRUE(stored);
  auto opened = cache->Open(stored->Path);
  ASSERT_TRUE(opened) << opened.error().Text();
  ::close(*opened);

  const fs::path incoming = dir.path() / "incoming" / "x";
  // These files really exist, so the refusal comes from where they lie and not from a failed open.
  std::ofstream(incoming) << "x";
  std::ofstream(dir.path() / "loose") << "x";
  // The path through ".." begins with the blobs folder as text but resolves outside it; the last
  // entry is the blobs folder itself, which is not a blob.
  for (const fs::path& path : {incoming, dir.path(), dir.path() / "loose", fs::path("/etc/passwd"),
                               dir.path() / "blobs" / ".." / "loose", dir.path() / "blobs"}) {
    auto refused = cache->Open(path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().Text(), "附件路径不在应用缓存中") << path;
  }
}

}  // namespace
}  // namespace velmar::socialattachment
