/*
 * Drives the plugin service through real packages: each test builds and signs a ZIP with a key
 * made for that test, hands the bytes to a service, and compares the results with the settings
 * store, the folders under "state/plugins" and, in one test, the process table. The fixture shares
 * one store with the service, so a test can change the recorded settings without going through it
 * and see how the next call or the next service reacts. Accepted packages start the Node MCP
 * server of kServerCommand, so these tests need Node and that server's script at the paths set by
 * the build.
 */
#include "internal/plugins/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "tests/support/plugin_package.h"
#include "tests/support/proc_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::plugins {
namespace {

namespace fs = std::filesystem;
using testsupport::PluginPackage;

// One command line with its parts joined by spaces; a test may append a further argument, as the
// process-counting test does to recognise its own servers.
const std::string kServerCommand =
    std::string(VELMAR_NODE) + " " + VELMAR_MCP_PEERS_DIR +
    "/node_modules/@modelcontextprotocol/server-everything/dist/index.js stdio";

// Members are destroyed in reverse order of declaration: the service goes first, then the store it
// shares, and dir_ last, so the folders outlive their users. A new member that opens files under
// dir_ belongs below it.
class PluginInstallation : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so tests may use publisher_, store_ and
  // service_ without checking them.
  void SetUp() override {
    fs::create_directories(dir_.File("keys"));
    auto publisher = testsupport::TestPublisher::Create(dir_.File("keys"));
    ASSERT_TRUE(publisher) << publisher.error().Text();
    publisher_ = std::move(*publisher);
    // Opened as the sole owner, then moved into the shared store_, because the service keeps a
    // share of its own.
    std::unique_ptr<store::SQLiteStore> opened =
        testsupport::OpenTestStore(dir_.File("state/state.db"), ConfigPath());
    ASSERT_NE(opened, nullptr);
    store_ = std::move(opened);
    // The spaces around the state path are deliberate: the service has to trim them, or the
    // folders it makes would not be those that InstalledPath names.
    service_ =
        std::make_unique<Service>(ServiceOptions{.StatePath = " " + State() + " ",
                                                 .Store = store_,
                                                 .Trusted = {{"acme-test-1", publisher_.PublicKey()}}});
  }

  std::string State() const { return dir_.File("state"); }
  std::string ConfigPath() const { return dir_.File("config.yaml"); }
  // Normalised so that the text can be compared with the PLUGIN_ROOT a server reports. The
  // argument must be relative: joining a path that starts with "/" would replace the whole prefix.
  std::string InstalledPath(std::string_view rest = "") const {
    return (fs::path(State()) / "plugins" / "installed" / rest).lexically_normal().string();
  }

  // Starts from an empty build folder, so no file of an earlier package gets into this one; what
  // stays there afterwards is the last build, whose staged files the official-package test reads.
  // On failure it records the error and returns an empty string, since ASSERT cannot be used in a
  // function that returns a value.
  std::string Build(const PluginPackage& package) {
    fs::remove_all(dir_.File("build"));
    fs::create_directories(dir_.File("build"));
    auto built = testsupport::BuildPluginPackage(package, publisher_, dir_.File("build"));
    EXPECT_TRUE(built) << built.error().Text();
    return built.value_or("");
  }

  base::Result<Installed> Install(const std::string& bytes) {
    return service_->InstallZip(base::Context::Background(), bytes, "zip");
  }

  // Reads the store at each call instead of asking the service, so it shows what was really
  // recorded.
  std::vector<domain::PluginInstallation> Recorded() {
    return store_->GetSettings(base::Context::Background())->Plugins.Installations;
  }

  // Every path below plugins/ with its mode, and the settings file: what a refused installation
  // must leave as it was.
  std::string Snapshot() const {
    // File contents below plugins/ are not part of the text, only paths and modes; the settings
    // file is included whole.
    std::string out;
    // Before the first installation there may be no plugins folder. With an error code the
    // iterator then equals the end instead of throwing, and the snapshot holds the settings alone.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(State()) / "plugins", ec), end; !ec && it != end;
         it.increment(ec)) {
      // lstat describes a symbolic link itself, not its target, and st_mode holds the file type
      // beside the permissions, so a folder replaced by a file of the same name shows up too.
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      out += it->path().string() + " " + std::to_string(st.st_mode) + "\n";
    }
    return out + testsupport::ReadFile(ConfigPath());
  }

  // Null when no tool has that name; callers check this before they use the result.
  static std::shared_ptr<const toolapi::Tool> Find(const toolapi::ToolList& list, std::string_view name) {
    for (const auto& tool : list) {
      if (tool->Spec().Name == name) return tool;
    }
    return nullptr;
  }

  // What the plugin's server sees of its environment.
  static base::AnyJson ServerEnvironment(const toolapi::ToolList& tools) {
    // Asks the running server itself, through its get-env tool, whose result is the environment as
    // JSON text. A failed call or an unreadable text is recorded or gives an empty value, so the
    // caller's comparison fails instead of crashing.
    auto get_env = Find(tools, "acme-tools__srv__get-env");
    EXPECT_NE(get_env, nullptr);
    if (get_env == nullptr) return {};
    toolapi::Execution execution;
    execution.Call = {.ID = "c1", .Name = get_env->Spec().Name};
    auto result = get_env->Execute(base::Context::Background(), execution);
    EXPECT_TRUE(result) << result.error().Text();
    return base::ParseAnyJson(result ? result->Content : "").value_or(base::AnyJson());
  }

  // A set makes the comparison exact in both directions, so an extra variable fails the test just
  // as a missing one does, whatever the order.
  static std::set<std::string> Keys(const base::AnyJson& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    return keys;
  }

  static void Replace(std::string& text, std::string_view from, std::string_view to) {
    text = base::ReplaceAll(text, from, to);
  }

  testsupport::TempDir dir_;
  testsupport::TestPublisher publisher_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::unique_ptr<Service> service_;
};

// Follows one successful installation through its three results: the files on disk, the record in
// the settings, and the environment of the server started for the inspection.
TEST_F(PluginInstallation, TheFixtureIsInstalledWithExactlyItsFiles) {
  auto installed = Install(Build(testsupport::AcmePlugin(kServerCommand)));
  ASSERT_TRUE(installed) << installed.error().Text();

  // Maps each regular file, by its path inside the plugin folder, to its mode. Comparing whole
  // maps finds surplus files as well as missing ones.
  std::map<std::string, mode_t> files;
  for (fs::recursive_directory_iterator it(InstalledPath("acme-tools")), end; it != end; ++it) {
    if (it->is_regular_file())
      files[fs::relative(it->path(), InstalledPath("acme-tools")).string()] =
          testsupport::FileMode(it->path().string());
  }
  // The paths start below the package's own root folder, which is not carried over. Only the
  // server program keeps its execute bits, without which it could not be started.
  EXPECT_EQ(files, (std::map<std::string, mode_t>{{".codex-plugin/plugin.json", 0644},
                                                  {".mcp.json", 0644},
                                                  {"bin/server", 0755},
                                                  {"checksums.json", 0644},
                                                  {"signature.ed25519", 0644},
                                                  {"skills/pdf/SKILL.md", 0644}}));
  // Only the owner may enter the folder in which the plugin's servers keep their data.
  EXPECT_EQ(testsupport::FileMode((fs::path(State()) / "plugins" / "data" / "acme-tools").string()), 0700u);
  for (const auto& entry : fs::directory_iterator(InstalledPath())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".install-")) << entry.path();
  }

  const domain::PluginInstallation& record = installed->Installation;
  EXPECT_EQ(record.ID, "acme-tools");
  EXPECT_EQ(record.Name, "acme-tools");
  EXPECT_EQ(record.Author, "Acme");
  EXPECT_EQ(record.Source, "zip");
  EXPECT_TRUE(record.Enabled);
  EXPECT_TRUE(record.SignatureVerified);
  EXPECT_EQ(record.PublisherKeyID, "acme-test-1");
  // The digest covers checksums.json, which in turn lists the hash of the other files.
  // RuntimeTools later compares the installed list with this value.
  EXPECT_EQ(record.Digest,
            base::HexEncode(base::SHA256(testsupport::ReadFile(InstalledPath("acme-tools/checksums.json")))));
  EXPECT_EQ(record.Platforms, (std::vector<std::string>{"linux-amd64", "windows-amd64"}));
  EXPECT_EQ(record.Permissions, std::vector<std::string>{"network"});
  EXPECT_EQ(record.ApprovalMode, "plugin-grant");
  EXPECT_EQ(record.Skills, std::vector<std::string>{"acme-tools:pdf"});
  // Server and tool names carry the plugin ID in front: "acme-tools" and the server "srv" give
  // "acme-tools__srv", and its tool "echo" becomes "acme-tools__srv__echo".
  EXPECT_EQ(record.MCPServers, std::vector<std::string>{"acme-tools__srv"});
  ASSERT_FALSE(record.MCPToolNames.empty());
  // rfind with position 0 can match only at the start, so a result of 0 means the name begins with
  // this prefix.
  EXPECT_EQ(record.MCPToolNames[0].rfind("acme-tools__srv__", 0), 0u);
  EXPECT_NE(std::find(record.MCPToolNames.begin(), record.MCPToolNames.end(), "acme-tools__srv__echo"),
            record.MCPToolNames.end());
  // Local time with its offset, whole seconds.
  auto at = base::Time::ParseRFC3339(record.InstalledAt);
  ASSERT_TRUE(at) << record.InstalledAt;
  EXPECT_EQ(at->Nanosecond(), 0);
  // Looks at the text as well, because a fraction of ".000" would still parse to zero nanoseconds.
  EXPECT_EQ(record.InstalledAt.find('.'), std::string::npos);
  EXPECT_EQ(at->OffsetSeconds(), base::Time::Now().OffsetSeconds());
  // What the caller receives and what the store holds must be the same record, field for field.
  EXPECT_EQ(Recorded(), std::vector<domain::PluginInstallation>{record});

  // While inspecting, the server runs in the temporary folder; its environment is exactly its
  // "env" with the service's two folders over the package's own PLUGIN_ROOT.
  const base::AnyJson seen = ServerEnvironment(installed->Tools);
  EXPECT_EQ(Keys(seen), (std::set<std::string>{"ACME_MODE", "PLUGIN_ROOT", "PLUGIN_DATA"})) << seen.dump();
  EXPECT_EQ(seen.value("ACME_MODE", ""), "test");
  // The server was started before the folder was renamed, and a process keeps the environment it
  // was started with, so it still reports the temporary name although that folder is gone.
  EXPECT_TRUE(seen.value("PLUGIN_ROOT", "").starts_with(InstalledPath(".install-acme-tools-")))
      << seen.dump();
  EXPECT_EQ(seen.value("PLUGIN_DATA", ""), (fs::path(State()) / "plugins" / "data" / "acme-tools").string());
}

// Runs a table of faulty packages, each with the exact message expected. Each row changes one
// thing in a package that would otherwise install, so the message shows which check refused it.
TEST_F(PluginInstallation, RefusedPackagesLeaveNothingBehind) {
  struct Row {
    std::string name;
    // A function rather than finished bytes, so a package is built only when its row runs; Build
    // empties its folder each time, and the two 64 MiB strings need not exist together.
    std::function<std::string()> package;
    std::string want;
  };
  const auto acme = [] { return testsupport::AcmePlugin(kServerCommand); };
  // The change is applied before Build, so it is signed along with the rest and the refusal comes
  // from the content, not the signature. The returned function copies the parameter, which is gone
  // by the time the row runs, while acme is captured by reference and lives until the test ends.
  const auto built = [&](std::function<void(PluginPackage&)> change) {
    return [&, change] {
      PluginPackage package = acme();
      change(package);
      return Build(package);
    };
  };
  // Adds raw entries to the finished ZIP, after signing, which allows names such as "../x" that
  // could not be staged as files in a folder. The optional change still happens before signing.
  const auto with_entries = [&](std::vector<std::pair<std::string, std::string>> entries,
                                std::function<void(PluginPackage&)> change = nullptr) {
    return [&, entries, change] {
      PluginPackage package = acme();
      if (change) change(package);
      auto added = testsupport::AddZipEntries(Build(package), entries);
      EXPECT_TRUE(added) << added.error().Text();
      return added.value_or("");
    };
  };
  // Replaces text inside the manifest, so the first argument must match it exactly, spaces and
  // quotes included. A text that no longer occurs leaves a good package, and the row fails because
  // the installation succeeds.
  const auto manifest = [](std::string_view from, std::string_view to) {
    return [from = std::string(from), to = std::string(to)](PluginPackage& p) {
      Replace(p.Files[".codex-plugin/plugin.json"].Content, from, to);
    };
  };
  const auto servers = [](std::string text) {
    return [text](PluginPackage& p) { p.Files[".mcp.json"].Content = text; };
  };
  // A well-formed SHA-256 of other content, so the rows using it fail on the comparison and not on
  // the digest's format.
  const std::string other_digest = base::HexEncode(base::SHA256("other"));
  // The limit is 64 × 1024 × 1024 = 67,108,864 bytes: a string of that size passes the size check
  // and is refused as no ZIP, one byte more is refused for its size. The row for another platform
  // expects "linux-amd64" in its message, which ties the table to that platform.
  const std::vector<Row> rows = {
      {"empty", [] { return std::string(); }, "插件包为空或超过 64MB"},
      {"one byte over 64 MiB", [] { return std::string(67'108'865, 'x'); }, "插件包为空或超过 64MB"},
      {"exactly 64 MiB passes the size check", [] { return std::string(67'108'864, 'x'); },
       "插件包不是有效 ZIP"},
      {"not a zip", [] { return std::string("PK not really"); }, "插件包不是有效 ZIP"},
      {"climbing entry", with_entries({{"../x", "x"}}), "插件包包含越界路径"},
      {"absolute entry", with_entries({{"/x", "x"}}), "插件包包含越界路径"},
      {"backslash entry", with_entries({{"a\\b", "x"}}), "插件包包含越界路径"},
      {"two manifests", built([](PluginPackage& p) {
         // This file also lies outside the package's root, yet the message about several manifests
         // is expected, so that check has to come first.
         p.Beside["other/.codex-plugin/plugin.json"] = p.Files[".codex-plugin/plugin.json"];
       }),
       "插件包包含多个 plugin.json"},
      {"file beside the root", built([](PluginPackage& p) { p.Beside["README.md"] = {"hi"}; }),
       "插件包包含根目录外的文件"},
      {"symbolic link", built([](PluginPackage& p) { p.Symlinks["bin/link"] = "server"; }),
       "插件包不能包含符号链接"},
      {"a//b beside a/b",
       with_entries({{"acme/a//b", "x"}}, [](PluginPackage& p) { p.Files["a/b"] = {"x"}; }),
       "插件包包含重复文件"},
      {"unknown key ID", built(manifest("acme-test-1", "velmar-official-1")), "插件发布者不受信任"},
      {"flipped byte in checksums.json", built([](PluginPackage& p) {
         // Flips the lowest bit of the middle byte once the signature exists, so the signature no
         // longer fits the list.
         p.AfterSigning = [](std::string& checksums) { checksums[checksums.size() / 2] ^= 1; };
       }),
       "插件签名验证失败"},
      {"manifest unlisted", built([](PluginPackage& p) { p.Unlisted = {".codex-plugin/plugin.json"}; }),
       "插件包包含未签名文件"},
      {"changed file", built([&](PluginPackage& p) {
         // The altered list still passes the signature check, as the expected message shows, so
         // the mismatch is found only when bin/server is hashed.
         p.EditChecksums = [&](base::Json& c) {
           for (auto& f : c["files"]) {
             if (f["path"] == "bin/server") f["sha256"] = other_digest;
           }
         };
       }),
       "插件文件校验失败"},
      {"listed missing file", built([&](PluginPackage& p) {
         // The reverse of an unlisted file: the list names a file that the package does not
         // contain.
         p.EditChecksums = [&](base::Json& c) {
           c["files"].push_back({{"path", "gone.txt"}, {"sha256", other_digest}});
         };
       }),
       "插件校验清单引用了不存在的文件"},
      {"approval mode with a space", built(manifest("\"plugin-grant\"", "\" plugin-grant\"")),
       "plugin.json 缺少有效的 Velmar 平台、发布者或授权模式"},
      {"upper-case name", built(manifest("\" acme-tools \"", "\"Acme\"")),
       "plugin.json 缺少有效的 name、version 或 description"},
      {"another platform", built(manifest("\"linux-amd64\", \"windows-amd64\"", "\"windows-amd64\"")),
       "插件不支持当前系统 linux-amd64"},
      {"absolute command", built(servers(R"({"mcpServers": {"srv": {"command": "/bin/sh"}}})")),
       "插件 MCP 命令必须位于插件目录内"},
      {"bare command", built(servers(R"({"mcpServers": {"srv": {"command": "sh"}}})")),
       "插件 MCP 命令必须位于插件目录内"},
      {"command climbing out", built(servers(R"({"mcpServers": {"srv": {"command": "./../x"}}})")),
       "插件 MCP 命令路径无效"},
      {"command not executable", built([](PluginPackage& p) {
         // The program exists inside the plugin folder and is a script; it lacks nothing but the
         // execute bits.
         p.Files["bin/plain"] = {"#!/bin/sh\n", 0644};
         p.Files[".mcp.json"].Content = R"({"mcpServers": {"srv": {"command": "./bin/plain"}}})";
       }),
       "插件 MCP 命令不可执行"},
      {"no command or url", built(servers(R"({"mcpServers": {"srv": {"args": ["x"]}}})")),
       "插件 MCP srv 缺少可用连接"},
      {"working folder climbing out",
       built(servers(R"({"mcpServers": {"srv": {"command": "./bin/server", "cwd": "../"}}})")),
       "插件 MCP 工作目录无效"},
      {"server that cannot start", built([](PluginPackage& p) {
         // The command is valid and executable, but exits before it can answer. This refusal comes
         // only when the server is started, with the package already extracted, so the unchanged
         // snapshot shows that the service cleaned up after itself.
         p.Files["bin/server"] = {"#!/bin/sh\nexit 3\n", 0755};
       }),
       "连接插件 MCP 失败，请确认插件程序可以在本机运行"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = row.package();
    // Taken anew for each row, so anything left behind is reported under the row that caused it.
    const std::string before = Snapshot();
    auto refused = Install(bytes);
    // Ends the test at the first accepted package: it would stay installed, and the later rows
    // would run against a plugin folder that is no longer empty.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), row.want);
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_TRUE(Recorded().empty());
}

// The counterpart of the refusals: harmless differences in how the signature and the list are
// written must not stop an installation.
TEST_F(PluginInstallation, AcceptedVariants) {
  struct Row {
    std::string name;
    std::function<void(PluginPackage&)> change;
  };
  const std::vector<Row> rows = {
      {"signature ending in a line break", [](PluginPackage& p) { p.SignatureSuffix = "\n"; }},
      {"upper-case algorithm and digests",
       [](PluginPackage& p) {
         p.EditChecksums = [](base::Json& c) {
           c["algorithm"] = "SHA256";
           for (auto& f : c["files"]) f["sha256"] = base::ToUpperASCII(f["sha256"].get<std::string>());
         };
       }},
      {"./x listed for x",
       [](PluginPackage& p) {
         // For example "bin/server" is listed as "./bin/server" and has to be matched with the
         // same file.
         p.EditChecksums = [](base::Json& c) {
           for (auto& f : c["files"]) f["path"] = "./" + f["path"].get<std::string>();
         };
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PluginPackage package = testsupport::AcmePlugin(kServerCommand);
    row.change(package);
    auto installed = Install(Build(package));
    ASSERT_TRUE(installed) << installed.error().Text();
    // The rows share one plugin ID, so without this the second would be refused as already
    // installed.
    ASSERT_TRUE(service_->Uninstall(base::Context::Background(), "acme-tools"));
  }
}

TEST_F(PluginInstallation, InstallingAgainAndUninstalling) {
  const std::string bytes = Build(testsupport::AcmePlugin(kServerCommand));
  ASSERT_TRUE(Install(bytes));
  auto again = Install(bytes);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "插件已经安装，请先卸载当前版本");
  EXPECT_EQ(Recorded().size(), 1u);

  // The ID is given with spaces around it, which the service trims before it looks for the record.
  ASSERT_TRUE(service_->Uninstall(base::Context::Background(), " acme-tools "));
  EXPECT_TRUE(Recorded().empty());
  EXPECT_FALSE(fs::exists(InstalledPath("acme-tools")));
  EXPECT_FALSE(fs::exists(fs::path(State()) / "plugins" / "data" / "acme-tools"));

  const std::string before = Snapshot();
  // The IDs fail at different checks: the first is well formed but no longer recorded, the second
  // has a capital letter, and ".." has a message of its own. An ID becomes a folder name, and
  // "installed/.." would be the plugins folder itself, so it must be refused before anything is
  // removed.
  for (auto [id, want] : std::vector<std::pair<std::string, std::string>>{
           {"acme-tools", "插件尚未安装"},
           {"Acme", "插件 ID 只能包含小写字母、数字、横线和下划线"},
           {"..", "插件 ID 无效"}}) {
    auto refused = service_->Uninstall(base::Context::Background(), id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().Text(), want);
  }
  EXPECT_EQ(Snapshot(), before);
}

// The catalog offers an enabled plugin's skills that both the user and the model may invoke; a
// message's mentions are checked against it and cleaned.
TEST_F(PluginInstallation, MentionsNameEnabledPluginsAndTheirMentionableSkills) {
  // Each added skill lacks one of the two rights: auto-only may not be invoked by the model,
  // hidden not by the user. Only the fixture's pdf skill has both.
  PluginPackage package = testsupport::AcmePlugin(kServerCommand);
  package.Files["skills/auto-only/SKILL.md"] = {"---\nname: auto-only\ndescription: x\ndisable-model-invocation: true\n---\nx\n"};
  package.Files["skills/hidden/SKILL.md"] = {"---\nname: hidden\ndescription: x\nuser-invocable: false\n---\nx\n"};
  auto installed = Install(Build(package));
  ASSERT_TRUE(installed) << installed.error().Text();
  const domain::PluginInstallation& record = installed->Installation;
  // A second plugin, recorded but not enabled.
  ASSERT_TRUE(store_->UpdateSettings(base::Context::Background(), [&](domain::Settings s) {
    // A copy under another ID, without a folder on disk. That works because no new service is
    // created in this test; its constructor would drop such a record.
    domain::PluginInstallation off = record;
    off.ID = "off-tools";
    off.Name = "Off";
    off.Enabled = false;
    s.Plugins.Installations.push_back(off);
    return base::Result<domain::Settings>(std::move(s));
  }));

  auto catalog = service_->MentionCatalog(base::Context::Background());
  ASSERT_TRUE(catalog) << catalog.error().Text();
  ASSERT_EQ(catalog->size(), 1u);
  EXPECT_EQ((*catalog)[0].ID, "acme-tools");
  EXPECT_EQ((*catalog)[0].Name, record.Name);
  // The label is the skill's name without the plugin ID in front; mentions must still use the full
  // name.
  EXPECT_EQ((*catalog)[0].Skills,
            (std::vector<MentionSkill>{{.Name = "acme-tools:pdf", .Label = "pdf", .Description = "读写 PDF"}}));

  using M = domain::PluginMention;
  // These two are mentions in their cleaned form, used below as expected results.
  const M plugin{.Kind = "plugin", .PluginID = "acme-tools", .PluginName = record.Name};
  const M skill{.Kind = "plugin_skill", .PluginID = "acme-tools", .PluginName = record.Name, .SkillName = "acme-tools:pdf"};
  // An empty error means the mentions are accepted and must equal want. Repeats are recognised
  // after cleaning: " acme-tools " with the name "bogus" and a plain "acme-tools" become one
  // mention with the recorded name. A single bad mention refuses the whole list, even after a good
  // one.
  const struct {
    const char* name;
    std::vector<M> mentions;
    std::vector<M> want;
    std::string error;
  } cases[] = {
      {"none", {}, {}, ""},
      {"the same plugin twice",
       {{.Kind = "plugin", .PluginID = " acme-tools ", .PluginName = "bogus"}, {.Kind = "plugin", .PluginID = "acme-tools"}},
       {plugin}, ""},
      {"a plugin and its skill", {{.Kind = "plugin", .PluginID = "acme-tools"}, {.Kind = "plugin_skill", .PluginID = "acme-tools", .SkillName = " acme-tools:pdf "}},
       {plugin, skill}, ""},
      {"a skill by its label", {{.Kind = "plugin_skill", .PluginID = "acme-tools", .SkillName = "pdf"}}, {}, "所选插件 Skill 已不可用，请重新选择"},
      {"a skill only the model may call", {{.Kind = "plugin_skill", .PluginID = "acme-tools", .SkillName = "acme-tools:auto-only"}}, {},
       "所选插件 Skill 已不可用，请重新选择"},
      {"a skill mention without a skill", {{.Kind = "plugin_skill", .PluginID = "acme-tools"}}, {}, "所选插件 Skill 已不可用，请重新选择"},
      {"a plugin mention naming a skill", {{.Kind = "plugin", .PluginID = "acme-tools", .SkillName = "acme-tools:pdf"}}, {},
       "插件引用格式不正确，请重新选择"},
      {"a kind in capitals", {{.Kind = "Plugin", .PluginID = "acme-tools"}}, {}, "插件引用格式不正确，请重新选择"},
      {"a disabled plugin", {{.Kind = "plugin", .PluginID = "off-tools"}}, {}, "所选插件已被卸载或停用，请重新选择"},
      {"an unknown plugin after a good one", {{.Kind = "plugin", .PluginID = "acme-tools"}, {.Kind = "plugin", .PluginID = "gone"}}, {},
       "所选插件已被卸载或停用，请重新选择"},
  };
  for (const auto& c : cases) {
    auto cleaned = service_->ValidateMentions(base::Context::Background(), c.mentions);
    if (c.error.empty()) {
      ASSERT_TRUE(cleaned) << c.name << ": " << cleaned.error().Text();
      EXPECT_EQ(*cleaned, c.want) << c.name;
    } else {
      ASSERT_FALSE(cleaned) << c.name;
      EXPECT_EQ(cleaned.error().Text(), c.error) << c.name;
    }
  }

  // No mention needs no settings; any other does.
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  // Reading the settings with a cancelled context fails, so a success with the empty list shows
  // that they were not read.
  cancel();
  EXPECT_TRUE(service_->ValidateMentions(ended, {}));
  EXPECT_FALSE(service_->ValidateMentions(ended, {plugin}));
}

TEST_F(PluginInstallation, RuntimeToolsComeFromTheInstalledFiles) {
  ASSERT_TRUE(Install(Build(testsupport::AcmePlugin(kServerCommand))));
  auto tools = service_->RuntimeTools(base::Context::Background());
  ASSERT_TRUE(tools) << tools.error().Text();
  ASSERT_NE(Find(*tools, "acme-tools__srv__echo"), nullptr);
  for (const auto& tool : *tools) EXPECT_EQ(tool->Spec().PermissionMode, "none") << tool->Spec().Name;
  // RuntimeTools starts a server of its own from the final folder, unlike the inspection's, which
  // saw the temporary one.
  EXPECT_EQ(ServerEnvironment(*tools).value("PLUGIN_ROOT", ""), InstalledPath("acme-tools"));

  // Edits the first record directly in the store and so relies on the plugin being the only one
  // installed. The service sees the change at its next call.
  const auto set_enabled = [&](bool enabled) {
    ASSERT_TRUE(store_->UpdateSettings(base::Context::Background(),
                                       [&](domain::Settings s) -> base::Result<domain::Settings> {
                                         s.Plugins.Installations[0].Enabled = enabled;
                                         return s;
                                       }));
  };
  set_enabled(false);
  auto none = service_->RuntimeTools(base::Context::Background());
  ASSERT_TRUE(none) << none.error().Text();
  // Having no enabled plugin is a success with an empty list, not an error.
  EXPECT_TRUE(none->empty());

  // A program changed after installation, or a record whose digest is not the installed list's,
  // starts nothing.
  set_enabled(true);
  const std::string server = InstalledPath("acme-tools/bin/server");
  const std::string original = testsupport::ReadFile(server);
  // Appends one line and leaves the mode alone, so only the content can give the change away.
  std::ofstream(server, std::ios::app) << "echo changed\n";
  auto changed = service_->RuntimeTools(base::Context::Background());
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Text(),
            "插件 acme-tools 的文件校验失败: bin/server differs from the signed file");
  // Writes the old bytes back into the same file, which keeps its mode. The next refusal can then
  // come only from the record's digest.
  std::ofstream(server, std::ios::trunc) << original;
  ASSERT_TRUE(store_->UpdateSettings(
      base::Context::Background(), [&](domain::Settings s) -> base::Result<domain::Settings> {
        s.Plugins.Installations[0].Digest = base::HexEncode(base::SHA256("other"));
        return s;
      }));
  auto unrecorded = service_->RuntimeTools(base::Context::Background());
  ASSERT_FALSE(unrecorded);
  EXPECT_EQ(unrecorded.error().Text(),
            "插件 acme-tools 的文件校验失败: checksums.json is not the one installed");

  // The recorded digest is still the wrong one, yet the manifest's message is expected: the
  // manifest is read before the files are checked.
  fs::remove(InstalledPath("acme-tools/.codex-plugin/plugin.json"));
  auto broken = service_->RuntimeTools(base::Context::Background());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Text(), "插件 acme-tools 的清单不可用");
}

// Official packages go through the same verification as uploaded ones; being handed to the service
// as official does not replace a trusted key.
TEST_F(PluginInstallation, OfficialPackagesAreVerifiedToo) {
  const std::string bytes = Build(testsupport::AcmePlugin(kServerCommand));
  Service official(ServiceOptions{.StatePath = State(),
                                  .Store = store_,
                                  .Trusted = {{"acme-test-1", publisher_.PublicKey()}},
                                  .Official = {{"acme.zip", bytes}}});
  auto catalog = official.OfficialCatalog();
  ASSERT_TRUE(catalog) << catalog.error().Text();
  ASSERT_EQ(catalog->size(), 1u);
  EXPECT_EQ((*catalog)[0].ID, "acme-tools");
  EXPECT_TRUE((*catalog)[0].Supported);
  // Compared with the builder's staged copy, because the catalog is made from the package bytes
  // and nothing has been installed yet.
  EXPECT_EQ(
      (*catalog)[0].Digest,
      base::HexEncode(base::SHA256(testsupport::ReadFile(dir_.File("build/stage/acme/checksums.json")))));

  auto missing = official.InstallOfficial(base::Context::Background(), "other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "官方插件不存在");
  auto installed = official.InstallOfficial(base::Context::Background(), " acme-tools ");
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->Installation.Source, "official");

  // The package is the same as before; what differs is that no trusted key is given. One package
  // that fails makes the whole catalog fail.
  Service tampered(ServiceOptions{.StatePath = State(), .Store = store_, .Official = {{"acme.zip", bytes}}});
  auto refused = tampered.OfficialCatalog();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "官方插件包校验失败");
  EXPECT_EQ(refused.error().Kind(), base::ErrorKind::kInternal) << "the build's package, not the user's";
}

// The servers a plugin started go with it: those of a failed installation at once, those of an
// installed plugin (its inspection's and its runtime tools') when it is uninstalled.
TEST_F(PluginInstallation, UninstallingOrFailingStopsThePluginsServers) {
  // The process ID keeps the mark apart from those of other test runs on the same machine, so only
  // this test's servers are counted.
  const std::string mark = "acme-servers-" + std::to_string(::getpid());
  const auto running = [&] { return testsupport::ProcessesWithArgument(mark); };
  const std::string bytes = Build(testsupport::AcmePlugin(kServerCommand + " " + mark));

  fs::create_directories(InstalledPath("acme-tools"));  // the rename fails after the inspection
  // The empty folder has no record, so the installation is not refused as a repeat and gets as far
  // as the rename, with its server already started. The folder is made after the service, whose
  // constructor would have removed it.
  auto failed = Install(bytes);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Text().find("rename"), std::string::npos) << failed.error().Text();
  EXPECT_TRUE(running().empty()) << "the inspection's server is stopped";
  fs::remove(InstalledPath("acme-tools"));

  auto installed = Install(bytes);
  ASSERT_TRUE(installed) << installed.error().Text();
  auto tools = service_->RuntimeTools(base::Context::Background());
  ASSERT_TRUE(tools) << tools.error().Text();
  // One server comes from the inspection during InstallZip, the other from RuntimeTools.
  EXPECT_EQ(running().size(), 2u);
  ASSERT_TRUE(service_->Uninstall(base::Context::Background(), "acme-tools"));
  EXPECT_TRUE(running().empty());
  auto get_env = Find(*tools, "acme-tools__srv__get-env");
  ASSERT_NE(get_env, nullptr);
  toolapi::Execution execution;
  execution.Call = {.ID = "c1", .Name = get_env->Spec().Name};
  // The tools in this test are still held after the uninstallation. Calling one must report the
  // stopped server and not start the program again from a folder that no longer exists.
  auto after = get_env->Execute(base::Context::Background(), execution);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Text(), "mcp server acme-tools__srv was stopped");
  EXPECT_TRUE(running().empty()) << "a tool still held starts nothing again";
}

// What a kill -9 leaves is repaired by the next service: a folder without its record (killed
// after the rename, or while uninstalling) and the plugin's data go, a record without its folder
// is dropped, and the plugin can be installed again.
TEST_F(PluginInstallation, ANewServiceRepairsWhatAKillLeft) {
  const std::string bytes = Build(testsupport::AcmePlugin(kServerCommand));
  ASSERT_TRUE(Install(bytes));
  // Clearing the records while the folders stay gives the state left by a kill between the rename
  // and the recording.
  ASSERT_TRUE(store_->UpdateSettings(base::Context::Background(), [](domain::Settings settings) {
    settings.Plugins.Installations.clear();
    return base::Result<domain::Settings>(std::move(settings));
  }));
  const std::string data = (fs::path(State()) / "plugins" / "data" / "acme-tools").string();
  // Makes sure the data folder was there, or its absence further down would prove nothing.
  ASSERT_TRUE(fs::exists(data));
  // The new service is constructed, and does its repair, before the assignment destroys the former
  // one.
  service_ = std::make_unique<Service>(
      ServiceOptions{.StatePath = State(), .Store = store_, .Trusted = {{"acme-test-1", publisher_.PublicKey()}}});
  EXPECT_FALSE(fs::exists(InstalledPath("acme-tools")));
  EXPECT_FALSE(fs::exists(data));
  auto again = Install(bytes);
  ASSERT_TRUE(again) << again.error().Text();

  // The opposite half: the folder is gone and the record remains. If the record were kept, the
  // installation at the end would be refused as a repeat.
  fs::remove_all(InstalledPath("acme-tools"));
  service_ = std::make_unique<Service>(
      ServiceOptions{.StatePath = State(), .Store = store_, .Trusted = {{"acme-test-1", publisher_.PublicKey()}}});
  EXPECT_TRUE(Recorded().empty());
  EXPECT_TRUE(Install(bytes));
}

// Uses Service::New instead of the fixture's options, so the key and the official packages are
// those built into the program.
TEST_F(PluginInstallation, TheProgramsServiceAsBuilt) {
  // Follows the naming of the service's temporary folders and holds a partly written file, so the
  // repair has to remove a folder that is not empty.
  const std::string leftover = InstalledPath(".install-acme-tools-x");
  fs::create_directories(leftover + "/bin");
  std::ofstream(leftover + "/bin/server") << "half";
  auto built = Service::New(State(), store_);
  EXPECT_FALSE(fs::exists(leftover));

  auto catalog = built->OfficialCatalog();
  ASSERT_TRUE(catalog) << catalog.error().Text();
  // No official package is expected in the build under test; an empty catalog is a success.
  EXPECT_TRUE(catalog->empty());
  // The form of the ID is checked before the catalog is searched: "x" is well formed and not
  // found, "Acme" is refused for its capital letter.
  for (auto [id, want] : std::vector<std::pair<std::string, std::string>>{
           {"x", "官方插件不存在"}, {"Acme", "插件 ID 只能包含小写字母、数字、横线和下划线"}}) {
    auto refused = built->InstallOfficial(base::Context::Background(), id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), want);
  }
  // The test's key is not the program's.
  auto untrusted =
      built->InstallZip(base::Context::Background(), Build(testsupport::AcmePlugin(kServerCommand)), "zip");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().Text(), "插件发布者不受信任");
}

}  // namespace
}  // namespace velmar::plugins
