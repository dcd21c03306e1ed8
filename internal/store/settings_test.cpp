// The settings record of the store as its users meet it: opening over a settings file (or none),
// reading, saving and updating under the settings lock, and the keys in the credential store.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "internal/platform/fallback_file_store.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/resources/builtin_agents.h"
#include "internal/resources/builtin_teams.h"
#include "internal/store/settings_file.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using domain::Settings;
using platform::kCredentialService;
using testing::RunSqliteCli;
using testing::TempDir;

using testsupport::ReadFile;

// Creates the parent folders first, so a test may write under .velmar before any store has made
// it. The stream is a temporary in its own block, so the text is flushed and closed before the
// mode is set; chmod then applies the mode exactly, whatever the umask.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  ::chmod(path.c_str(), mode);
}

// A failed stat is a non-fatal failure and yields a zeroed struct, so the caller's own comparison
// still runs, against zeros.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// POSIX offers no plain read of the umask: it has to be set to learn the old value, which is put
// back at once. The mask belongs to the whole process, so call this while no other thread is
// creating files.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A credential store whose failures a test switches on.
class SwitchableCredentialStore final : public platform::CredentialStore {
 public:
  base::Result<std::string> Get(const base::Context& ctx, std::string_view service,
                                std::string_view user) override {
    // Counted before the switch is looked at, so a count of zero means the store never asked, not
    // that its lookups failed.
    ++gets;
    if (fail_get) return base::Fail("读取凭据 " + std::string(user) + " 失败: The name is not activatable");
    return inner.Get(ctx, service, user);
  }
  // Refuses one user by name and lets the others through, so a save can fail halfway. A refused
  // Set never reaches inner, which keeps the former value of that entry.
  base::Status Set(const base::Context& ctx, std::string_view service, std::string_view user,
                   std::string_view secret) override {
    ++sets;
    if (fail_set_user == user) return base::Fail("保存凭据 " + std::string(user) + " 失败: locked");
    return inner.Set(ctx, service, user, secret);
  }
  // Neither counted nor able to fail by a switch, so removals leave sets as it was.
  base::Status Delete(const base::Context& ctx, std::string_view service, std::string_view user) override {
    return inner.Delete(ctx, service, user);
  }

  // Public so that tests can seed and inspect entries without touching the counters or meeting the
  // switches.
  platform::MemoryCredentialStore inner;
  std::atomic<bool> fail_get = false;
  // A plain string, unlike the atomics around it: change it only while no store operation is
  // running.
  std::string fail_set_user;
  std::atomic<int> gets = 0;
  std::atomic<int> sets = 0;
};

// Each test gets a fresh fixture, and with it its own folder and an empty credential store.
// Calling Open a second time in one test plays a restart of the program over the same database,
// file and keys.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Opens the store over db_ and config_ with creds_; the test fails (and gets null) when it
  // cannot.
  std::unique_ptr<SQLiteStore> Open() {
    auto opened = NewSQLiteStoreWithConfig(db_, config_, creds_);
    if (!opened) {
      ADD_FAILURE() << opened.error().Text();
      return nullptr;
    }
    return std::move(*opened);
  }

  std::string Secret(const std::string& user) {
    auto got = creds_->inner.Get(ctx_, kCredentialService, user);
    return got ? *got : "<none>";
  }

  // Must stay the first member: db_ and config_ are built from it in declaration order, and it is
  // destroyed last.
  TempDir dir_;
  // Kept out of .velmar, so that creating the database does not create the settings folder whose
  // absence some tests check.
  std::string db_ = dir_.File("workspaces/state.db");
  std::string config_ = dir_.File(".velmar/config.yaml");
  // Shared with each store the test opens, so the entries outlive a closed store as they would
  // outlive the program.
  std::shared_ptr<SwitchableCredentialStore> creds_ = std::make_shared<SwitchableCredentialStore>();
  base::Context ctx_;
};

TEST_F(SettingsStoreTest, AFirstStartWritesNoFileAndStillHoldsEveryBuiltIn) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  auto s = store->GetSettings(ctx_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Agents.Items, resources::BuiltInAgentConfigs());
  EXPECT_EQ(s->Teams.Items, resources::BuiltInTeamConfigs());
  EXPECT_EQ(s->Teams.DefaultTeamTemplateID, "dev") << "the first enabled, visible template";
  EXPECT_FALSE(std::filesystem::exists(config_));
  EXPECT_FALSE(std::filesystem::exists(dir_.File(".velmar"))) << "not even the folder";
  EXPECT_EQ(creds_->gets, 0) << "no file, no keys to look up";
}

TEST_F(SettingsStoreTest, AnEmptyFileKeepsTheDefaultsAndStaysEmpty) {
  WriteFile(config_, "");
  auto store = Open();
  ASSERT_NE(store, nullptr);
  // The defaults fill the record in memory, yet they do not count as a change worth writing back
  // to an empty file.
  EXPECT_EQ(ReadFile(config_), "");
  EXPECT_EQ(store->GetSettings(ctx_)->Model.MaxOutputTokens, 16384);
}

TEST_F(SettingsStoreTest, AClearTextProviderKeyMovesIntoTheCredentialStore) {
  WriteFile(config_,
            "model:\n"
            "  providers:\n"
            "    - name: deepseek\n"
            "      baseUrl: https://api.deepseek.com\n"
            "      apiKey: sk-clear-text-1\n"
            "      models: [deepseek-chat]\n"
            "      enabled: true\n"
            "transcription:\n"
            "  apiKey: asr-clear-text\n");
  auto store = Open();
  ASSERT_NE(store, nullptr);

  const std::string file = ReadFile(config_);
  // Both keys contain "clear-text", so one search covers the provider key and the transcription
  // key.
  EXPECT_EQ(file.find("clear-text"), std::string::npos) << file;
  // Decoding the text directly bypasses the credential store, so this shows what the file alone
  // holds.
  auto reread = decodeSettingsFile(file);
  ASSERT_TRUE(reread) << reread.error().Text();
  ASSERT_EQ(reread->Model.Providers.size(), 1u);
  EXPECT_TRUE(reread->Model.Providers[0].APIKeyConfigured) << "the file says the key is configured";
  EXPECT_TRUE(reread->Transcription.APIKeyConfigured);
  // The file was written with mode 0644, so 0600 shows that the rewrite narrowed it.
  EXPECT_EQ(StatOf(config_).st_mode & 07777, 0600u);

  EXPECT_EQ(Secret("model-provider:deepseek"), "sk-clear-text-1");
  EXPECT_EQ(Secret("speech-transcription"), "asr-clear-text");
  auto s = store->GetSettings(ctx_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Model.Providers[0].APIKey, "sk-clear-text-1") << "the system's own code gets the key";
  EXPECT_EQ(s->Transcription.APIKey, "asr-clear-text");

  // The next start reads the keys from the credential store, and leaves the file alone.
  ASSERT_TRUE(store->Close());
  store.reset();
  // An atomic write renames a new file over the old one, which changes the inode. An equal inode
  // after the next opening therefore means no rewrite took place, which comparing the text could
  // not tell.
  const ino_t inode = StatOf(config_).st_ino;
  auto again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetSettings(ctx_)->Model.Providers[0].APIKey, "sk-clear-text-1");
  EXPECT_EQ(StatOf(config_).st_ino, inode) << "a file already in normal form is not rewritten";
}

TEST_F(SettingsStoreTest, AClearTextKeyStaysInTheFileUntilItsEntryReadsBack) {
  WriteFile(config_, "model:\n  apiKey: sk-clear-text-2\n");
  // "model" is the entry of the model's own key; refusing it fails the move out of the file but
  // not the opening.
  creds_->fail_set_user = "model";
  auto store = Open();
  ASSERT_NE(store, nullptr) << "the program still starts, on the key it read";
  // The text is compared whole: even the defaults and built-ins that normalising would add are
  // held back while the key has no other home.
  EXPECT_EQ(ReadFile(config_), "model:\n  apiKey: sk-clear-text-2\n") << "the only copy is not thrown away";
  EXPECT_EQ(store->GetSettings(ctx_)->Model.APIKey, "sk-clear-text-2");
  EXPECT_EQ(Secret("model"), "<none>");
}

TEST_F(SettingsStoreTest, AFileChangedByNormalisingIsRewrittenAtOnceWithMode0600) {
  // 4096 is a value normalising replaces: it becomes 16384 in the file as well as in the record.
  WriteFile(config_, "model:\n  maxOutputTokens: 4096\n", 0644);
  auto store = Open();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(StatOf(config_).st_mode & 07777, 0600u);
  auto reread = decodeSettingsFile(ReadFile(config_));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->Model.MaxOutputTokens, 16384);
  EXPECT_EQ(reread->Agents.Items, resources::BuiltInAgentConfigs()) << "the built-ins were merged in";
  EXPECT_EQ(store->GetSettings(ctx_)->Model.MaxOutputTokens, 16384);
  // A leftover from the atomic write would lie beside config.yaml, so any other name in the folder
  // fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File(".velmar"))) {
    EXPECT_EQ(entry.path().filename(), "config.yaml") << "no temporary file is left";
  }
}

TEST_F(SettingsStoreTest, KeysOfTheCredentialStoreFillTheRecord) {
  ASSERT_TRUE(creds_->inner.Set(ctx_, kCredentialService, "model", "sk-stored"));
  ASSERT_TRUE(creds_->inner.Set(ctx_, kCredentialService, "web-search:brave", "brave-stored"));
  {
    // The file has to exist for this test, even with nothing but defaults in it: without one the
    // opening looks up no keys and the seeded entries would go unseen.
    Settings s = domain::DefaultSettings();
    WriteFile(config_, encodeSettingsFile(s));
  }
  auto store = Open();
  ASSERT_NE(store, nullptr);
  auto s = store->GetSettings(ctx_);
  EXPECT_EQ(s->Model.APIKey, "sk-stored");
  EXPECT_EQ(s->WebSearch.Providers.at("brave").APIKey, "brave-stored");
  EXPECT_TRUE(s->WebSearch.Providers.at("brave").APIKeyConfigured);
}

TEST_F(SettingsStoreTest, AnUnreadableCredentialStoreStopsTheOpening) {
  WriteFile(config_, encodeSettingsFile(domain::DefaultSettings()));
  // A lookup that fails is not the same as a missing entry: a missing one simply leaves the key
  // blank, while a failure ends the opening rather than starting with keys silently absent.
  creds_->fail_get = true;
  auto opened = NewSQLiteStoreWithConfig(db_, config_, creds_);
  ASSERT_FALSE(opened);
  // Every lookup fails here, so the entry named in the error is the first one asked for. The
  // store's own message is kept whole behind the path of the settings file.
  EXPECT_EQ(opened.error().Text(),
            "读取配置文件 " + config_ + " 的密钥失败: 读取凭据 model 失败: The name is not activatable");
}

TEST_F(SettingsStoreTest, MalformedOrMistypedFilesStopTheOpening) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"model: [unclosed\n", "yaml: line 2, column 1: end of sequence flow not found"},
      {"model:\n  maxOutputTokens: many\n", "yaml: line 2: model.maxOutputTokens must be an integer"},
      {"model: {}\nmodel: {}\n", "yaml: line 2: mapping key \"model\" already defined at line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Truncates, so each case replaces the text of the one before; the database file is shared by
    // all of them.
    WriteFile(config_, c.text);
    auto opened = NewSQLiteStoreWithConfig(db_, config_, creds_);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Text(), "读取配置文件 " + config_ + " 失败: " + c.error);
    EXPECT_EQ(ReadFile(config_), c.text) << "a file the program cannot read is left alone";
    // BEGIN IMMEDIATE takes SQLite's write lock from a separate connection, so the exact output
    // "free" shows that the failed opening left no lock behind.
    EXPECT_EQ(RunSqliteCli(db_, "BEGIN IMMEDIATE; COMMIT; SELECT 'free';"), "free\n")
        << "the database was closed";
  }
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReadStopsTheOpening) {
  // A folder can be opened for reading on Linux but not read, which is why the expected error
  // comes from the read step.
  std::filesystem::create_directories(config_);  // a folder where the file should be
  auto opened = NewSQLiteStoreWithConfig(db_, config_, creds_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Text(), "读取配置文件 " + config_ + " 失败: read " + config_ + ": is a directory");
}

TEST_F(SettingsStoreTest, SavingStoresKeysRemovesEmptiedOnesAndThoseOfRemovedProviders) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  // The copy carries the keys too, so it can be edited and saved whole without losing any.
  Settings s = *store->GetSettings(ctx_);
  s.Model.Providers = {{.Name = "deepseek", .APIKey = "sk-d"}, {.Name = "qwen", .APIKey = "sk-q"}};
  s.TextToSpeech.APIKey = "tts-1";
  ASSERT_TRUE(store->SaveSettings(ctx_, s));
  EXPECT_EQ(Secret("model-provider:deepseek"), "sk-d");
  EXPECT_EQ(Secret("model-provider:qwen"), "sk-q");
  EXPECT_EQ(Secret("speech-text-to-speech"), "tts-1");
  const std::string file = ReadFile(config_);
  // Both provider keys begin with "sk-", so one search covers them.
  EXPECT_EQ(file.find("sk-"), std::string::npos) << file;
  EXPECT_EQ(StatOf(config_).st_mode & 07777, 0600u);
  // The store made this folder itself, as no WriteFile ran before. mkdir applies the umask to the
  // requested mode: with 0022, 0700 stays 0700, while 0277 would leave 0500.
  EXPECT_EQ(StatOf(dir_.File(".velmar")).st_mode & 0777, 0700u & ~CurrentUmask());

  // qwen has to carry its key again: the save replaces the whole record, and a blank key means its
  // entry is to be removed.
  s.Model.Providers = {{.Name = "qwen", .APIKey = "sk-q"}};
  s.TextToSpeech.APIKey = "";
  const int sets_before = creds_->sets;
  ASSERT_TRUE(store->SaveSettings(ctx_, s));
  EXPECT_EQ(Secret("model-provider:deepseek"), "<none>") << "its provider is gone";
  EXPECT_EQ(Secret("speech-text-to-speech"), "<none>") << "its key was emptied";
  EXPECT_EQ(Secret("model-provider:qwen"), "sk-q");
  // The two removals go through Delete, which is not counted, so any rise here would be a needless
  // write of qwen's key.
  EXPECT_EQ(creds_->sets, sets_before) << "an unchanged key is not written again";
  auto reread = decodeSettingsFile(ReadFile(config_));
  ASSERT_TRUE(reread);
  EXPECT_FALSE(reread->TextToSpeech.APIKeyConfigured);
}

TEST_F(SettingsStoreTest, AFailedSaveLeavesRecordFileAndEntriesAsTheyWere) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  Settings s = *store->GetSettings(ctx_);
  s.Company.Name = "一号公司";
  s.Model.APIKey = "sk-old";
  // Gives the failures below a former state to return to: a record, a file and a "model" entry,
  // but no text-to-speech entry.
  ASSERT_TRUE(store->SaveSettings(ctx_, s));
  const std::string file_before = ReadFile(config_);

  // The credential store refuses one of the new keys after another one was already changed.
  Settings next = s;
  next.Company.Name = "二号公司";
  next.Model.APIKey = "sk-new";
  next.TextToSpeech.APIKey = "tts-new";
  // Just this one user is refused, so putting "model" back to its old value, itself a Set, can
  // still succeed.
  creds_->fail_set_user = "speech-text-to-speech";
  auto saved = store->SaveSettings(ctx_, next);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(), "保存凭据 speech-text-to-speech 失败: locked");
  EXPECT_EQ(store->GetSettings(ctx_)->Company.Name, "一号公司");
  EXPECT_EQ(store->GetSettings(ctx_)->Model.APIKey, "sk-old");
  EXPECT_EQ(ReadFile(config_), file_before);
  EXPECT_EQ(Secret("model"), "sk-old") << "the entry changed on the way was put back";
  EXPECT_EQ(Secret("speech-text-to-speech"), "<none>");

  // The file cannot be replaced (a crash just before the rename): the same.
  creds_->fail_set_user.clear();
  // Now both credential writes succeed and the file step fails, so two entries need undoing:
  // "model" returns to "sk-old" and the new text-to-speech entry is removed. The hook's error
  // reaches the caller unchanged.
  store->SetSettingsWriteHook([](const std::string&) { return base::Status(base::Fail("disk full")); });
  saved = store->SaveSettings(ctx_, next);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(), "disk full");
  EXPECT_EQ(store->GetSettings(ctx_)->Company.Name, "一号公司");
  EXPECT_EQ(ReadFile(config_), file_before);
  EXPECT_EQ(Secret("model"), "sk-old");
  EXPECT_EQ(Secret("speech-text-to-speech"), "<none>");

  // A write cut short never leaves a file the next start refuses.
  ASSERT_TRUE(store->Close());
  store.reset();
  // The hook was set on the old store object, so it plays no part in this opening.
  auto again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetSettings(ctx_)->Company.Name, "一号公司");
}

TEST_F(SettingsStoreTest, AFolderThatCannotBeMadeFailsTheSaveAndChangesNothing) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  // Placed after the opening, so that the save is what meets the obstacle.
  WriteFile(dir_.File(".velmar"), "x");  // a file where the settings folder belongs
  Settings s = *store->GetSettings(ctx_);
  s.Model.APIKey = "sk-1";
  s.Company.Name = "x";
  auto saved = store->SaveSettings(ctx_, s);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(), "mkdir " + dir_.File(".velmar") + ": not a directory");
  EXPECT_EQ(store->GetSettings(ctx_)->Company.Name, "");
  EXPECT_EQ(Secret("model"), "<none>");
}

TEST_F(SettingsStoreTest, UpdateSettingsSerialisesConcurrentChangesOfDifferentParts) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  constexpr int kEach = 25;
  // Each thread appends to a list of its own, but both lists sit in the one record. Were the copy
  // taken outside the lock, thread a could store a record without b's latest server, and a list
  // would end with fewer than 25 items.
  auto worker = [&](auto change) {
    for (int i = 0; i < kEach; ++i) {
      auto updated = store->UpdateSettings(ctx_, [&](Settings s) -> base::Result<Settings> {
        change(s, i);
        return s;
      });
      // A fatal assertion in a worker returns from that worker alone; the size checks after the
      // joins then fail too.
      ASSERT_TRUE(updated) << updated.error().Text();
    }
  };
  std::thread a(worker, [](Settings& s, int i) { s.Proxy.NoProxy.push_back("a" + std::to_string(i)); });
  std::thread b(worker,
                [](Settings& s, int i) { s.MCP.Servers.push_back({.Name = "b" + std::to_string(i)}); });
  a.join();
  b.join();

  auto s = store->GetSettings(ctx_);
  ASSERT_EQ(s->Proxy.NoProxy.size(), size_t(kEach)) << "no change of one thread undid the other's";
  ASSERT_EQ(s->MCP.Servers.size(), size_t(kEach));
  // Each thread waits for its update before the next, so its own items stand in order however the
  // two threads interleave.
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(s->Proxy.NoProxy[i], "a" + std::to_string(i));
    EXPECT_EQ(s->MCP.Servers[i].Name, "b" + std::to_string(i));
  }
  // The file is written under the same lock as the record changes, so after the last update the
  // two agree.
  auto file = decodeSettingsFile(ReadFile(config_));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Proxy.NoProxy, s->Proxy.NoProxy);
  EXPECT_EQ(file->MCP.Servers.size(), size_t(kEach));
}

TEST_F(SettingsStoreTest, UpdateSettingsReturnsWhatItStoredAndAFailingChangeChangesNothing) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  auto updated = store->UpdateSettings(ctx_, [](Settings s) -> base::Result<Settings> {
    // Out of the accepted range on purpose: 50 comes back as 5, which tells the normalised result
    // from what the change returned.
    s.WebSearch.MaxResults = 50;
    s.Model.APIKey = "sk-upd";
    return s;
  });
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->WebSearch.MaxResults, 5) << "normalised before it is stored and returned";
  EXPECT_EQ(updated->Model.APIKey, "sk-upd");
  EXPECT_EQ(*store->GetSettings(ctx_), *updated);
  const std::string file_before = ReadFile(config_);

  // Kept in a variable so that base::Is can recognise this very error in the result.
  const base::Error refused = base::Error::New("名称重复");
  // Proves the change ran; otherwise the expectation inside it could be skipped without notice.
  bool called = false;
  auto failed = store->UpdateSettings(ctx_, [&](Settings s) -> base::Result<Settings> {
    called = true;
    EXPECT_EQ(s.Model.APIKey, "sk-upd") << "the change sees the keys";
    return base::Fail(refused);
  });
  ASSERT_TRUE(called);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(base::Is(failed.error(), refused));
  EXPECT_EQ(*store->GetSettings(ctx_), *updated);
  EXPECT_EQ(ReadFile(config_), file_before);
}

TEST_F(SettingsStoreTest, AnEndedContextChangesNothing) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  // Cancelling the derived context leaves ctx_ alive, so the same store can still be read through
  // it below.
  auto [ended, cancel] = base::WithCancel(ctx_);
  cancel();
  EXPECT_TRUE(base::Is(store->GetSettings(ended).error(), base::kCanceled));
  Settings s = *store->GetSettings(ctx_);
  s.Company.Name = "x";
  EXPECT_TRUE(base::Is(store->SaveSettings(ended, s).error(), base::kCanceled));
  bool called = false;
  auto updated = store->UpdateSettings(ended, [&](Settings v) -> base::Result<Settings> {
    called = true;
    return v;
  });
  EXPECT_TRUE(base::Is(updated.error(), base::kCanceled));
  // The context is checked before the change is called, so an ended caller causes no side effects
  // in its own callback.
  EXPECT_FALSE(called);
  EXPECT_FALSE(std::filesystem::exists(config_));
}

TEST_F(SettingsStoreTest, WithoutASettingsPathTheRecordLivesInMemory) {
  // Must come before Open, which passes config_ on as it stands.
  config_.clear();
  auto store = Open();
  ASSERT_NE(store, nullptr);
  Settings s = *store->GetSettings(ctx_);
  s.Model.APIKey = "sk-mem";
  ASSERT_TRUE(store->SaveSettings(ctx_, s));
  EXPECT_EQ(store->GetSettings(ctx_)->Model.APIKey, "sk-mem");
  // Without a file the credential store is left out as well: the key lives in the record and ends
  // with the store.
  EXPECT_TRUE(creds_->inner.Entries().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.File(".velmar")));
}

// The store as start-up opens it: the default credential store, which on a machine without a
// session bus keeps the keys in a private file beside config.yaml.
TEST(SettingsDefaultCredentialsTest, WithoutASecretServiceKeysGoToThePrivateFileBesideTheSettings) {
  // The environment has to be set before the opening, which picks the credential store. The bus
  // path points into this fresh folder, where nothing listens. Both changes last for the rest of
  // the process.
  TempDir dir;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
  ::unsetenv("DISPLAY");
  const std::string config = dir.File(".velmar/config.yaml");
  WriteFile(config, "model:\n  apiKey: sk-from-the-file\n");

  // No credential store is passed, unlike in the fixture, so the default one is chosen.
  auto opened = NewSQLiteStoreWithConfig(dir.File("state.db"), config);
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ((*opened)->GetSettings(base::Context{})->Model.APIKey, "sk-from-the-file");
  EXPECT_EQ(ReadFile(config).find("sk-from-the-file"), std::string::npos);

  const std::string fallback = dir.File(".velmar/credentials.json");
  EXPECT_EQ(StatOf(fallback).st_mode & 07777, 0600u);
  // A second, independent reader of the file: finding the key through it shows that it reached the
  // disk and not just the memory of the open store.
  platform::FallbackFileStore file(fallback);
  EXPECT_EQ(file.Get(base::Context{}, kCredentialService, "model").value(), "sk-from-the-file");
}

}  // namespace
}  // namespace velmar::store
