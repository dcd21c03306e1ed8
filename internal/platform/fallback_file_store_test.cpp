/*
 * Exercises the credential file through the store's public calls and then looks at the file
 * itself: its content, its mode and whether it exists at all. Each test starts with a fresh
 * temporary folder in which the store's own subfolder does not exist yet. Failures are checked
 * from two sides: the error must not repeat the secret, and the file must be left as it was. The
 * marker "LEAK" inside the secrets makes a repeated one easy to find.
 */
#include "internal/platform/fallback_file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "internal/base/json.h"
#include "tests/support/temp_dir.h"

namespace velmar::platform {
namespace {

using testsupport::TempDir;

using testsupport::ReadFile;

using testsupport::FileMode;

// The order of the fields matters: path_ is built from dir_ and store_ from path_, and members are
// initialised in the order they are declared.
class FallbackFileStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("velmar/credentials.json");
  FallbackFileStore store_{path_};
  base::Context ctx_;
};

TEST_F(FallbackFileStoreTest, KeepsEntriesInAPrivateFile) {
  EXPECT_TRUE(base::Is(store_.Get(ctx_, kCredentialService, "model").error(), ErrCredentialNotFound));
  EXPECT_FALSE(std::filesystem::exists(path_)) << "reading creates nothing";

  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, "model", "sk-中文-1"));
  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, kCredentialUserOpenAICodex, "{\"a\":1}"));
  ASSERT_TRUE(store_.Set(ctx_, "other-service", "model", "sk-other"));
  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, "model", "sk-2")) << "replacing";

  EXPECT_EQ(store_.Get(ctx_, kCredentialService, "model").value(), "sk-2");
  EXPECT_EQ(store_.Get(ctx_, "other-service", "model").value(), "sk-other");
  EXPECT_EQ(FileMode(path_), 0600u);
  EXPECT_EQ(FileMode(dir_.File("velmar")), 0700u) << "a folder made for it is private too";

  auto doc = base::ParseJson(ReadFile(path_));
  ASSERT_TRUE(doc);
  // The file is written indented, so it is parsed and encoded again to compare it without the
  // spacing. Services and users come out sorted because the entries pass through a std::map:
  // "other-service" before "velmar-go", "model" before "openai-codex".
  EXPECT_EQ(
      base::EncodeJson(*doc),
      "{\"version\":1,\"credentials\":{\"other-service\":{\"model\":\"sk-other\"},\"velmar-go\":{\"model\":"
      "\"sk-2\",\"openai-codex\":\"{\\\"a\\\":1}\"}}}");

  // The file escapes markup characters; they come back as they were.
  ASSERT_TRUE(store_.Set(ctx_, "other-service", "a<b>&c", "sk-<&>\u2028"));

  // Another store on the same file (another process, or the next run) sees the same entries.
  FallbackFileStore again(path_);
  EXPECT_EQ(again.Get(ctx_, kCredentialService, kCredentialUserOpenAICodex).value(), "{\"a\":1}");
  EXPECT_EQ(again.Get(ctx_, "other-service", "a<b>&c").value(), "sk-<&>\u2028");
}

TEST_F(FallbackFileStoreTest, DeletingIsQuietForMissingEntriesAndTheLastOneRemovesTheFile) {
  // There is no file yet: the read gives no entries, nothing is erased, and Delete returns before
  // any write.
  ASSERT_TRUE(store_.Delete(ctx_, kCredentialService, "never-set"));
  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, "a", "1"));
  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, "b", "2"));
  ASSERT_TRUE(store_.Delete(ctx_, kCredentialService, "a"));
  EXPECT_TRUE(base::Is(store_.Get(ctx_, kCredentialService, "a").error(), ErrCredentialNotFound));
  EXPECT_EQ(store_.Get(ctx_, kCredentialService, "b").value(), "2");
  // This leaves the entries empty, which makes the store unlink the file instead of writing an
  // empty object.
  ASSERT_TRUE(store_.Delete(ctx_, kCredentialService, "b"));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(FallbackFileStoreTest, AnUnreadableFileFailsWithoutRepeatingItsContent) {
  // The store makes this folder only when it writes, and here the file is written by hand first.
  std::filesystem::create_directories(dir_.File("velmar"));
  struct Case {
    const char* name;
    std::string content;
  };
  // Each row stops at a different check: the parse, the version number, the type of the secret,
  // the type of the whole document, the UTF-8 test that comes before the parse, and the parser's
  // depth limit, passed by one bracket.
  const Case cases[] = {
      {"not json", "{\"version\":1,\"credentials\":{\"velmar-go\":{\"model\":\"sk-LEAK"},
      {"other version", "{\"version\":2,\"credentials\":{\"velmar-go\":{\"model\":\"sk-LEAK\"}}}"},
      {"secret not text", "{\"version\":1,\"credentials\":{\"velmar-go\":{\"model\":[\"sk-LEAK\"]}}}"},
      {"no credentials", "[\"sk-LEAK\"]"},
      {"secret not UTF-8", "{\"version\":1,\"credentials\":{\"velmar-go\":{\"model\":\"sk-\xff-LEAK\"}}}"},
      {"nested past the bound",
       "{\"version\":1,\"credentials\":{\"velmar-go\":{\"model\":\"sk-LEAK\",\"deep\":" +
           std::string(base::kMaxJsonDepth + 1, '[') + std::string(base::kMaxJsonDepth + 1, ']') + "}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(path_, std::ios::trunc) << c.content; }
    // The stream above is closed at the end of its block, so the whole content is in the file
    // before the store reads it.
    auto got = store_.Get(ctx_, kCredentialService, "model");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "凭据文件 " + path_ + " 的内容无效");
    // Set reads the existing entries before it changes them, so it fails here and never gets to
    // the write that would lose them.
    auto set = store_.Set(ctx_, kCredentialService, "other", "x");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Text().find("LEAK"), std::string::npos);
    EXPECT_EQ(ReadFile(path_), c.content) << "a file it cannot read is never overwritten";
  }
}

TEST_F(FallbackFileStoreTest, RefusesSecretsThatAreNotTextAndBadNames) {
  // The length 9 is given because a string_view made from a plain literal would end at the NUL.
  // The NUL is refused with the same message as the broken bytes.
  for (std::string_view secret : {std::string_view("sk-\xff\xfe-LEAK"), std::string_view("sk-\0-LEAK", 9)}) {
    auto set = store_.Set(ctx_, kCredentialService, "model", secret);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Text(), "凭据 velmar-go/model 的内容不是有效的 UTF-8 文本");
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(store_.Set(ctx_, kCredentialService, "", "x"));
  EXPECT_FALSE(store_.Get(ctx_, "", "model"));

  // A provider name is user input: one that is not UTF-8 is refused as an error, not thrown.
  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, "model", "sk-kept"));
  // Taken after a good write, so that the comparison below shows the earlier secret surviving. The
  // names are checked while the JSON is built, before the file is replaced.
  const std::string before = ReadFile(path_);
  // Declared outside the macro, which runs its statement in a scope of its own, so the result can
  // be examined afterwards.
  base::Status bad_name = base::Ok();
  EXPECT_NO_THROW(bad_name = store_.Set(ctx_, kCredentialService, "model-provider:\xff", "sk-LEAK"));
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().Text().find("LEAK"), std::string::npos);
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(FallbackFileStoreTest, LoosePermissionsAreNarrowedByTheNextWrite) {
  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, "a", "1"));
  ::chmod(path_.c_str(), 0644);
  // Reading accepts the looser mode; the write then replaces the file with one of mode 0600.
  ASSERT_TRUE(store_.Set(ctx_, kCredentialService, "b", "2"));
  EXPECT_EQ(FileMode(path_), 0600u);
}

TEST_F(FallbackFileStoreTest, AnEndedContextTouchesNothing) {
  // Only the derived context is cancelled. The call is checked against it before the file is read
  // or its folder made.
  auto [ctx, cancel] = base::WithCancel(ctx_);
  cancel();
  auto set = store_.Set(ctx, kCredentialService, "a", "1");
  ASSERT_FALSE(set);
  EXPECT_TRUE(base::Is(set.error(), base::kCanceled));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
}  // namespace velmar::platform
