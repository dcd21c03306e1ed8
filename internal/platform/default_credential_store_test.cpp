/*
 * Checks where the default store puts secrets when no session bus can be reached, and when it
 * makes that choice. Both tests point D-Bus at a socket path inside a fresh temporary folder and
 * capture the log in a string stream, so a warning marks the moment the choice falls. The first
 * test follows it through a write, reads and a deletion; the second cancels the first call and
 * sees the choice left open for the next. The environment is changed for the whole process, so it
 * stays changed after a test ends.
 */
#include "internal/platform/default_credential_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "internal/platform/fallback_file_store.h"
#include "tests/support/temp_dir.h"

namespace velmar::platform {
namespace {

using testsupport::TempDir;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A machine without any session bus: every call lands in the fallback file, and the reason is
// logged once.
TEST(DefaultCredentialStore, WithoutASessionBusFallsBackToThePrivateFileWithOneWarning) {
  TempDir dir;
  // Points D-Bus at nothing, so that this test never reaches a real session of the machine.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
  ::unsetenv("DISPLAY");

  // Declared before the store, whose logger writes to it, so it is destroyed after the store.
  std::ostringstream log;
  const std::string config = dir.File("home/.velmar/config.yaml");
  EXPECT_EQ(FallbackCredentialPathFor(config), dir.File("home/.velmar/credentials.json"));
  auto store = NewDefaultCredentialStore({.fallback_path = FallbackCredentialPathFor(config),
                                          .logger = logging::NewLogger("info", "text", &log)});
  EXPECT_TRUE(log.str().empty()) << "nothing is probed before the first call";

  base::Context ctx;
  ASSERT_TRUE(store->Set(ctx, kCredentialService, kCredentialUserModel, "sk-secret-value"));
  EXPECT_EQ(store->Get(ctx, kCredentialService, kCredentialUserModel).value(), "sk-secret-value");
  // Deleting an entry that was never set succeeds, while getting it reports not found.
  ASSERT_TRUE(store->Delete(ctx, kCredentialService, "absent"));
  EXPECT_TRUE(base::Is(store->Get(ctx, kCredentialService, "absent").error(), ErrCredentialNotFound));

  // A second store opened straight on the file shows that the secret really went there.
  FallbackFileStore file(FallbackCredentialPathFor(config));
  EXPECT_EQ(file.Get(ctx, kCredentialService, kCredentialUserModel).value(), "sk-secret-value");

  const std::string lines = log.str();
  EXPECT_EQ(Count(lines, "\n"), 1u) << lines;
  EXPECT_EQ(Count(lines, "level=WARN msg=系统凭据存储不可用，密钥改存本地文件 path=" +
                             dir.File("home/.velmar/credentials.json") + " error=\"连接系统凭据存储失败: "),
            1u)
      << lines;
  EXPECT_EQ(lines.find("sk-secret-value"), std::string::npos);
}

TEST(DefaultCredentialStore, AProbeCutShortByTheCallerDecidesNothing) {
  TempDir dir;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
  std::ostringstream log;
  auto store = NewDefaultCredentialStore(
      {.fallback_path = dir.File("credentials.json"), .logger = logging::NewLogger("info", "text", &log)});

  auto [ended, cancel] = base::WithCancel(base::Context{});
  cancel();
  auto got = store->Get(ended, kCredentialService, kCredentialUserModel);
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::kCanceled));
  EXPECT_TRUE(log.str().empty());

  // The log was still empty after the cancelled call, so this one warning comes from this call.
  ASSERT_TRUE(store->Set(base::Context{}, kCredentialService, kCredentialUserModel, "k"));
  EXPECT_EQ(Count(log.str(), "level=WARN"), 1u);
}

}  // namespace
}  // namespace velmar::platform
