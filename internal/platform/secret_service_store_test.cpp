// Runs inside keyring_session.sh, which gives the process a private session bus in a throwaway
// home: with an unlocked gnome-keyring ("keyring"), with gnome-keyring but no login keyring
// ("no-keyring"), or with no Secret Service at all ("no-service"). Started any other way, the
// tests skip, so that they never reach the user's own keyring.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "internal/platform/default_credential_store.h"
#include "internal/platform/fallback_file_store.h"
#include "internal/platform/secret_service_store.h"
#include "tests/support/temp_dir.h"

namespace velmar::platform {
namespace {

using testsupport::TempDir;

// With the variable unset the result equals none of the mode names, so both fixtures skip.
std::string Mode() {
  const char* mode = ::getenv("VELMAR_KEYRING_TEST_MODE");
  return mode != nullptr ? mode : "";
}

// secret-tool, the Secret Service's own command-line client, as an outside reader.
std::string SecretToolLookup(const std::string& user) {
  // The error output is discarded, so a missing entry simply reads as empty text.
  const std::string command = "secret-tool lookup service velmar-go user '" + user + "' 2>/dev/null";
  // pclose runs when the pointer goes out of scope, and is not called if popen returned null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  // fgets takes at most 255 characters a turn; longer output is pieced together by the loop.
  std::array<char, 256> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
  return out;
}

class WithKeyring : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no store is created outside the prepared
  // session.
  void SetUp() override {
    if (Mode() != "keyring") GTEST_SKIP() << "runs only inside keyring_session.sh keyring";
  }
  base::Context ctx_;
};

// Follows two entries through their life, to show that service and user together pick an entry and
// that changing one leaves the other alone.
TEST_F(WithKeyring, StoresReadsReplacesAndDeletesEntries) {
  SecretServiceStore store;
  ASSERT_TRUE(store.Probe(ctx_));

  // Expects a keyring that has no "model" entry yet, so the order of these steps matters.
  EXPECT_TRUE(base::Is(store.Get(ctx_, kCredentialService, "model").error(), ErrCredentialNotFound));
  ASSERT_TRUE(store.Set(ctx_, kCredentialService, "model", "sk-模型-1"));
  ASSERT_TRUE(store.Set(ctx_, kCredentialService, "model-provider:deepseek", "sk-deep"));
  EXPECT_EQ(store.Get(ctx_, kCredentialService, "model").value(), "sk-模型-1");
  // Read by another process, so the value cannot come from something the store merely remembers.
  EXPECT_EQ(SecretToolLookup("model"), "sk-模型-1") << "a real item of the keyring";

  // Same service and user as before: the second Set has to overwrite "sk-模型-1", and the provider's
  // entry must still read "sk-deep".
  ASSERT_TRUE(store.Set(ctx_, kCredentialService, "model", "sk-2"));
  EXPECT_EQ(store.Get(ctx_, kCredentialService, "model").value(), "sk-2") << "replaced, not added";
  EXPECT_EQ(store.Get(ctx_, kCredentialService, "model-provider:deepseek").value(), "sk-deep");
  // Same user under a different service, which must not match.
  EXPECT_TRUE(base::Is(store.Get(ctx_, "another-service", "model").error(), ErrCredentialNotFound));

  ASSERT_TRUE(store.Delete(ctx_, kCredentialService, "model"));
  ASSERT_TRUE(store.Delete(ctx_, kCredentialService, "model")) << "a missing entry deletes quietly";
  EXPECT_TRUE(base::Is(store.Get(ctx_, kCredentialService, "model").error(), ErrCredentialNotFound));
  EXPECT_EQ(SecretToolLookup("model"), "");
}

// The keyring is available here, so the only reason for Get to fail with kCanceled is the context.
TEST_F(WithKeyring, AnEndedContextIsAnsweredAtOnce) {
  SecretServiceStore store;
  auto [ended, cancel] = base::WithCancel(ctx_);
  cancel();
  auto got = store.Get(ended, kCredentialService, "model");
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::kCanceled));
}

// Starts from a token that only the file holds, and expects the default store to serve it from the
// keyring afterwards.
TEST_F(WithKeyring, TheDefaultStorePicksTheKeyringAndMovesOldFileEntriesIntoIt) {
  TempDir dir;
  const std::string fallback = dir.File("credentials.json");
  {
    // The inner scope closes the file store before the default store looks at the same path.
    FallbackFileStore file(fallback);
    ASSERT_TRUE(file.Set(ctx_, kCredentialService, kCredentialUserWeixinBotToken, "bot-token-1"));
  }
  std::ostringstream log;
  auto store = NewDefaultCredentialStore(
      {.fallback_path = fallback, .logger = logging::NewLogger("info", "text", &log)});

  ASSERT_TRUE(store->Set(ctx_, kCredentialService, kCredentialUserCloudNode, "node-secret"));
  EXPECT_EQ(SecretToolLookup("cloud-node"), "node-secret");
  EXPECT_EQ(store->Get(ctx_, kCredentialService, kCredentialUserWeixinBotToken).value(), "bot-token-1");
  // secret-tool sees only the keyring, so finding the token there shows that it was moved and not
  // just read from the file.
  EXPECT_EQ(SecretToolLookup("weixin-bot-token"), "bot-token-1");
  EXPECT_FALSE(std::filesystem::exists(fallback)) << "its only entry moved out";
  // Choosing the keyring is the normal case and must not warn; the moved secret must not show up
  // in the log either.
  EXPECT_EQ(log.str().find("WARN"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("bot-token-1"), std::string::npos);
}

// The leftover file is broken JSON. The keyring's answer still decides the result, Set and Delete
// go on working, and the trouble with the file appears only in the log.
TEST_F(WithKeyring, AnUnreadableLeftoverFileDoesNotTurnAMissingEntryIntoAnError) {
  TempDir dir;
  const std::string fallback = dir.File("credentials.json");
  { std::ofstream(fallback) << "{broken"; }
  std::ostringstream log;
  auto store = NewDefaultCredentialStore(
      {.fallback_path = fallback, .logger = logging::NewLogger("info", "text", &log)});
  auto got = store->Get(ctx_, kCredentialService, "never-stored");
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrCredentialNotFound)) << got.error().Text();
  ASSERT_TRUE(store->Set(ctx_, kCredentialService, "never-stored", "v"));
  ASSERT_TRUE(store->Delete(ctx_, kCredentialService, "never-stored"));
  EXPECT_NE(log.str().find("读取本地凭据文件失败"), std::string::npos) << log.str();
}

// Deleting has to cover the file's copy too. The file is made impossible to rewrite, so that
// Delete can succeed in the keyring and still has to report failure.
TEST_F(WithKeyring, ADeleteThatLeavesAReadableCopyInTheFileFails) {
  TempDir dir;
  const std::string fallback = dir.File("credentials.json");
  std::ostringstream log;
  auto store = NewDefaultCredentialStore(
      {.fallback_path = fallback, .logger = logging::NewLogger("info", "text", &log)});
  ASSERT_TRUE(store->Set(ctx_, kCredentialService, "chosen", "v"));  // the keyring is chosen now
  {
    // Another run, without the Secret Service, left copies in the file meanwhile.
    FallbackFileStore file(fallback);
    ASSERT_TRUE(file.Set(ctx_, kCredentialService, "removed", "sk-old"));
    // The second entry matters: the file cannot just be deleted once "removed" is taken out, but
    // has to be written again, which the limit below prevents.
    ASSERT_TRUE(file.Set(ctx_, kCredentialService, "other", "sk-other"));
  }
  // The file can be read but no longer rewritten.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default a write beyond the size limit kills the process with SIGXFSZ. With the signal
  // ignored, the write fails with an error that the store can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = old_limit;
  // Lowers only the soft limit, to one byte. The hard limit stays, so the process may raise the
  // soft one again afterwards.
  tiny.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  // The result is kept and checked later, because the limit applies to the whole process and has
  // to be lifted first.
  const base::Status deleted = store->Delete(ctx_, kCredentialService, "removed");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  auto got = store->Get(ctx_, kCredentialService, "removed");
  // States the general rule: either Delete fails, or the entry is gone. The last expectation then
  // pins down which of the two happens here.
  EXPECT_TRUE(!deleted || (!got && base::Is(got.error(), ErrCredentialNotFound)))
      << "a delete that says it succeeded must not leave the secret readable";
  EXPECT_FALSE(deleted);
}

// Serves two situations, no service at all and a service without a default collection; tests that
// expect different texts ask Mode again.
class WithoutSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Mode() != "no-service" && Mode() != "no-keyring") {
      GTEST_SKIP() << "runs only inside keyring_session.sh no-service or no-keyring";
    }
  }
  base::Context ctx_;
};

TEST_F(WithoutSecretService, TheProbeSaysWhy) {
  SecretServiceStore store;
  auto probed = store.Probe(ctx_);
  ASSERT_FALSE(probed);
  if (Mode() == "no-service") {
    // The text before the colon is Probe's own, and the rest is the D-Bus message that
    // ServiceError appends.
    EXPECT_EQ(
        probed.error().Text(),
        "连接系统凭据存储失败: The name org.freedesktop.secrets was not provided by any .service files");
  } else {
    // Here the service does answer, so there is no library message to append and Probe's sentence
    // stands alone.
    EXPECT_EQ(probed.error().Text(), "系统凭据存储没有默认的密钥集合");
  }
}

// Without a usable keyring the same calls must succeed through the file, with a single warning for
// the whole run.
TEST_F(WithoutSecretService, TheDefaultStoreKeepsSecretsInThePrivateFile) {
  TempDir dir;
  const std::string fallback = dir.File("credentials.json");
  std::ostringstream log;
  auto store = NewDefaultCredentialStore(
      {.fallback_path = fallback, .logger = logging::NewLogger("info", "text", &log)});

  ASSERT_TRUE(store->Set(ctx_, kCredentialService, kCredentialUserOpenAICodex, "{\"access_token\":\"t\"}"));
  ASSERT_TRUE(store->Set(ctx_, kCredentialService, kCredentialUserModel, "sk-1"));
  EXPECT_EQ(store->Get(ctx_, kCredentialService, kCredentialUserModel).value(), "sk-1");

  struct stat st {};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  // The mask removes the file type bits: a regular file's mode 0100600 becomes 0600, readable and
  // writable by its owner only.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A second store opened on the path shows that the entry is on disk and not only in the first
  // store's memory.
  FallbackFileStore file(fallback);
  EXPECT_EQ(file.Get(ctx_, kCredentialService, kCredentialUserOpenAICodex).value(),
            "{\"access_token\":\"t\"}");

  const std::string lines = log.str();
  EXPECT_NE(lines.find("level=WARN msg=系统凭据存储不可用，密钥改存本地文件 path=" + fallback),
            std::string::npos)
      << lines;
  // Searches again from one character past the first match. Two Sets and a Get went through the
  // store, yet no second warning may follow.
  EXPECT_EQ(lines.find("level=WARN", lines.find("level=WARN") + 1), std::string::npos) << "one warning";
}

}  // namespace
}  // namespace velmar::platform
