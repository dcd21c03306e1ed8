// The pure rules of skill archives and install targets, the market's bounds (a registry that
// stalls ends the request at the handler's bound, shortened here, with 502 and nothing installed)
// and the statuses of the refused requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/api/skills/clawhub_client.h"
#include "internal/api/skills/install_target.h"
#include "internal/api/skills/routes.h"
#include "internal/api/skills/skill_archive.h"
#include "tests/support/api_call.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/memory_settings.h"
#include "tests/support/process.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::api::skills {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The files of folder as a ZIP archive made by zip(1), named relative to the folder; scratch
// takes the archive and zip's output.
std::string zipFolder(const fs::path& folder, const fs::path& scratch) {
  // scratch must lie outside folder, or the archive would be gathered into itself. It must also
  // hold no earlier s.zip, because zip adds to an existing archive instead of starting anew.
  auto zip = testsupport::ChildProcess::Start("/usr/bin/zip", {"-q", "-r", (scratch / "s.zip").string(), "."},
                                              {}, (scratch / "zip.out").string(), folder.string());
  EXPECT_TRUE(zip) << zip.error().Text();
  // A function that returns a value cannot use ASSERT, so "" tells the caller to stop; the tests
  // check for it.
  if (!zip) return "";
  EXPECT_EQ(zip->Wait(30s), 0) << zip->Output();
  std::ifstream in(scratch / "s.zip", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The group's routes on a loopback server, each at its exact path.
std::unique_ptr<testsupport::LoopbackServer> serve(SkillRoutesDeps deps) {
  // Both objects are captured by the server's callback, so the routes live as long as a request
  // can reach them.
  auto routes = std::make_shared<SkillRoutes>(std::move(deps));
  auto handlers = std::make_shared<std::map<std::string, httpserver::Handler>>();
  // The pattern has the form "METHOD /path", the same key that the callback builds from a request.
  // A request to any other path makes at() throw, so tests may call only existing routes.
  for (Route& route : routes->Routes()) (*handlers)[route.Pattern] = route.Handle;
  auto server = testsupport::LoopbackServer::Start(
      [routes, handlers](httpserver::Request& r, httpserver::ResponseWriter& w) {
        handlers->at(r.Method() + " " + r.Path())(r, w);
      });
  EXPECT_TRUE(server) << server.error().Text();
  return server ? std::move(*server) : nullptr;
}

// Home and working folder are the same temporary folder, which keeps the installs away from the
// real home. The lambdas hold copies of the path, so they may outlive the argument.
resources::SkillEnvironment homeAt(const fs::path& home) {
  return {.HomeDir = [home] { return std::optional<std::string>(home.string()); },
          .WorkingDir = [home] { return std::optional<std::string>(home.string()); }};
}

// The cases cover blank text before the opening marker, spaces around the key, both quote styles,
// a key that merely begins with "name", a repeated key (the first wins) and a header that is never
// closed.
TEST(SkillSlug, FrontMatterNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"---\nname: 'my-skill'\n---\nbody", "my-skill"},
      {"\n  ---\ndescription: d\n  name :  \"quoted\"  \n---", "quoted"},
      {"---\nnames: x\nname: second\nname: third\n---", "second"},
      {"---\nname: open", ""},
      {"name: x\n", ""},
      {"---", ""},
      {"---\ntitle: x\n---", ""},
  };
  for (const auto& [markdown, name] : cases) EXPECT_EQ(skillSlugFromMarkdown(markdown), name) << markdown;

  // The two long slugs sit on either side of the limit, 128 accepted and 129 refused. "é" is
  // refused because only ASCII letters count.
  const std::vector<std::pair<std::string, bool>> slugs = {
      {"my-skill", true}, {"A.b_c-9", true}, {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
      {"-x", false},      {".x", false},     {"my skill", false},           {"", false},
      {"a/b", false},     {"é", false}};
  for (const auto& [slug, valid] : slugs) EXPECT_EQ(isSkillSlug(slug), valid) << slug;
}

// Uses invented absolute paths and creates none of them; the results are compared as text.
TEST(SkillTargets, ScopesAndDeletableFolders) {
  const resources::SkillEnvironment env{.HomeDir = [] { return std::optional<std::string>("/home/u"); },
                                        .WorkingDir = [] { return std::optional<std::string>("/work"); }};
  // The scope is trimmed before it is compared, but its case matters, as "Company" below shows.
  auto company = skillPurchaseTarget(" company ", "", "s", env);
  ASSERT_TRUE(company);
  EXPECT_EQ(company->Base, "/home/u/.velmar");
  EXPECT_EQ(company->Target, "/home/u/.velmar/skills/s");
  // A relative workspace is taken from the working folder: "ws" under /work gives /work/ws.
  auto project = skillPurchaseTarget("project", "ws", "s", env);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->Target, "/work/ws/.velmar/skills/s");
  EXPECT_EQ(skillPurchaseTarget("Company", "", "s", env).error().Text(), "采购范围不正确");
  EXPECT_EQ(skillPurchaseTarget("project", "  ", "s", env).error().Text(), "请先选择一个项目目录");
  // An environment without a HomeDir function must end in an error, not in a call of an empty
  // function.
  EXPECT_EQ(skillPurchaseTarget("company", "", "s", resources::SkillEnvironment{}).error().Text(),
            "无法读取用户主目录");

  EXPECT_TRUE(validateDeletableSkillDir("/home/u/.velmar/skills/s", "user", "", env));
  // The skill belongs to /work, two levels above the workspace /work/ws/deep: project skills of a
  // parent folder can be deleted too.
  EXPECT_TRUE(validateDeletableSkillDir("/work/.velmar/skills/s", "project", "/work/ws/deep", env));
  // Three near misses: the skills folder itself, which would take every skill with it; "skills-x",
  // which shares the text prefix but is another folder; and a folder of the workspace outside
  // .velmar/skills.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"/home/u/.velmar/skills", "user"}, {"/home/u/.velmar/skills-x/s", "user"}, {"/work/ws/s", "project"}};
  for (const auto& [folder, source] : refused) {
    EXPECT_EQ(validateDeletableSkillDir(folder, source, "/work/ws", env).error().Text(),
              "技能目录不在可删除范围内")
        << folder;
  }
  EXPECT_EQ(validateDeletableSkillDir("/work/ws/.velmar/skills/s", "project", "", env).error().Text(),
            "请先选择一个项目目录");
}

// A folder that appears at the target after the caller's check is never replaced, even empty.
// A link anywhere below the scope's folder (one an agent planted in the workspace) could carry the
// skill elsewhere: the folders are refused before anything is made through it.
TEST(SkillTargets, ALinkOnTheWayIsRefused) {
  testsupport::TempDir dir;
  // outside is where each planted link leads; it must stay empty throughout.
  const fs::path workspace = dir.path() / "ws", outside = dir.path() / "outside";
  fs::create_directories(outside);
  // HomeDir stays unset, as a project target does not need it.
  const resources::SkillEnvironment env{.WorkingDir = [&] { return std::optional<std::string>(dir.path().string()); }};
  auto target = skillPurchaseTarget("project", workspace.string(), "s", env);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Root, workspace.string());
  // The workspace does not exist yet at this point. The folders down to "skills" are made but not
  // the target, which the installer needs to be absent.
  ASSERT_TRUE(makeSkillFolders(*target)) << "a fresh workspace gets its folders";
  EXPECT_TRUE(fs::is_directory(workspace / ".velmar" / "skills"));
  EXPECT_FALSE(fs::exists(target->Target));

  // Each round plants one link, at the skills folder, at .velmar or at the target itself. The last
  // matters although makeSkillFolders does not create the target.
  for (const fs::path& link : {workspace / ".velmar" / "skills", workspace / ".velmar", fs::path(target->Target)}) {
    SCOPED_TRACE(link.string());
    // remove_all deletes a link itself and not what it points to, so outside survives from round
    // to round.
    fs::remove_all(workspace);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(outside, link);
    auto refused = makeSkillFolders(*target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), "技能目录路径包含符号链接：" + link.string());
    EXPECT_EQ(refused.error().Kind(), base::ErrorKind::kInvalidArgument);
    // A link that was followed before the refusal would have left a folder here.
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// The chairman's ~/.velmar kept elsewhere through a link still takes company skills; a link below it
// is refused as in a workspace.
TEST(SkillTargets, TheCompanyFolderMayBeALink) {
  testsupport::TempDir dir;
  const fs::path home = dir.path() / "home", dotfiles = dir.path() / "dotfiles" / "velmar";
  fs::create_directories(home);
  fs::create_directories(dotfiles);
  // Here .velmar itself is the link, which is refused in a workspace but accepted for the company
  // scope.
  fs::create_directory_symlink(dotfiles, home / ".velmar");
  const resources::SkillEnvironment env{.HomeDir = [&] { return std::optional<std::string>(home.string()); }};
  auto target = skillPurchaseTarget("company", "", "s", env);
  ASSERT_TRUE(target);
  ASSERT_TRUE(makeSkillFolders(*target));
  // The folder appears behind the link, which shows that the link was followed and not replaced.
  EXPECT_TRUE(fs::is_directory(dotfiles / "skills"));

  // Swaps the real skills folder for a link, one level below the permitted one.
  fs::remove_all(dotfiles / "skills");
  fs::create_directory_symlink(dir.path(), dotfiles / "skills");
  auto refused = makeSkillFolders(*target);
  ASSERT_FALSE(refused);
  // The message names the path as reached through home, not the resolved one under dotfiles.
  EXPECT_EQ(refused.error().Text(), "技能目录路径包含符号链接：" + (home / ".velmar" / "skills").string());
}

// The target is an empty folder because that is the one case where a plain rename would succeed
// and replace it.
TEST(SkillInstall, NeverReplacesAFolderAtTheTarget) {
  testsupport::TempDir dir;
  const fs::path source = dir.path() / "source";
  fs::create_directories(source);
  // The temporary stream closes at the end of this statement, so the text is on disk before zip
  // reads it.
  std::ofstream(source / "SKILL.md") << "---\nname: s\n---\n";
  const std::string archive = zipFolder(source, dir.path());
  ASSERT_FALSE(archive.empty());

  const fs::path skills = dir.path() / "skills";
  fs::create_directories(skills / "taken");
  auto installed = installSkillZipArchive(archive, (skills / "taken").string());
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().Text().starts_with("写入技能目录失败：")) << installed.error().Text();
  EXPECT_TRUE(fs::is_empty(skills / "taken"));
  // Directory iteration also lists hidden names, so a leftover ".taken.tmp-" folder would make the
  // count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(skills), fs::directory_iterator()), 1)
      << "no temporary folder";

  // The same archive installs at a free name, so the failure above came from the target and not
  // from the archive.
  ASSERT_TRUE(installSkillZipArchive(archive, (skills / "fresh").string()));
  EXPECT_TRUE(fs::exists(skills / "fresh" / "SKILL.md"));
}

// Leading blank lines are skipped and the first real one is trimmed; a reply of blank lines alone
// gives the fallback text. A base address that is empty once spaces and trailing slashes are gone
// becomes the default.
TEST(ClawhubReplies, FirstLines) {
  EXPECT_EQ(firstLine("\r\n  one \r\ntwo"), "one");
  EXPECT_EQ(firstLine("\n\r\n"), "请稍后重试");
  EXPECT_EQ(clawhubBaseURL(""), kClawhubURL);
  EXPECT_EQ(clawhubBaseURL(" / "), kClawhubURL);
  EXPECT_EQ(clawhubBaseURL(" http://h:1/// "), "http://h:1");
}

TEST(SkillMarket, AStalledRegistryEndsAtTheBound) {
  // The stub accepts requests but sends no headers, so only the handler's own time-out can end
  // them.
  auto registry = testsupport::StubServer::Start();
  ASSERT_TRUE(registry) << registry.error().Text();
  (*registry)->SetDefault("GET /api/v1/download", testsupport::StubAnswer::StallBeforeHeaders());
  (*registry)->SetDefault("GET /api/v1/skills", testsupport::StubAnswer::StallBeforeHeaders());
  testsupport::TempDir home;
  // The default bounds of 90 and 45 seconds would hold the test up. Clock stays null, so the 300
  // ms run on the system clock.
  auto server = serve({.Settings = std::make_shared<testsupport::MemorySettings>(),
                       .Environment = homeAt(home.path()),
                       .MarketURL = (*registry)->URL(),
                       .MarketListTimeout = 300ms,
                       .MarketInstallTimeout = 300ms});
  ASSERT_NE(server, nullptr);

  // The slug and scope are valid, so the request gets past the checks and reaches the registry.
  auto bought =
      testsupport::Fetch(server->Addr(), "POST", "/api/skill-market/purchase",
                         {{"Content-Type", "application/json"}}, R"({"slug":"slow","scope":"company"})");
  ASSERT_TRUE(bought) << bought.error().Text();
  EXPECT_EQ(bought->status, 502);
  EXPECT_NE(bought->body.find("从 ClawHub 采购技能失败：无法连接 ClawHub："), std::string::npos)
      << bought->body;
  // The download ended before there was anything to unpack, so no skill folder may exist.
  EXPECT_FALSE(fs::exists(home.path() / ".velmar" / "skills" / "slow"));

  // Listing has a time-out of its own, so it is tested separately from the purchase.
  auto listed = testsupport::Fetch(server->Addr(), "GET", "/api/skill-market");
  ASSERT_TRUE(listed) << listed.error().Text();
  EXPECT_EQ(listed->status, 502);
  EXPECT_NE(listed->body.find("读取 ClawHub 技能市场失败：无法连接 ClawHub："), std::string::npos)
      << listed->body;
  (*registry)->Close();
}

// Each refusal answers its status, a failure without a kind of its own (an archive zip cannot
// read) included.
TEST(SkillRoutes, RefusedRequestsAnswerTheirStatus) {
  testsupport::TempDir dir;
  const fs::path home = dir.path() / "home", source = dir.path() / "source";
  fs::create_directories(home);
  fs::create_directories(source);
  std::ofstream(source / "SKILL.md") << "---\nname: s\n---\n";
  const std::string archive = zipFolder(source, dir.path());
  ASSERT_FALSE(archive.empty());
  // MarketURL can stay empty because the purchases below are refused for their input.
  auto server =
      serve({.Settings = std::make_shared<testsupport::MemorySettings>(), .Environment = homeAt(home)});
  ASSERT_NE(server, nullptr);

  const std::string form = "multipart/form-data; boundary=b";
  // Builds the form by hand with the boundary "b": each part starts with "--b" and "--b--" ends
  // the form. The file field's name is a parameter so that one case can send the file under a
  // wrong name.
  const auto fields = [](std::string_view file_field, std::string_view bytes, std::string_view scope) {
    return "--b\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\n" + std::string(scope) +
           "\r\n--b\r\nContent-Disposition: form-data; name=\"" + std::string(file_field) +
           "\"; filename=\"s.zip\"\r\nContent-Type: application/zip\r\n\r\n" + std::string(bytes) +
           "\r\n--b--\r\n";
  };
  // This import has to succeed first: the 409 case below needs the folder it creates.
  auto imported = testsupport::Fetch(server->Addr(), "POST", "/api/skills/import", {{"Content-Type", form}},
                                     fields("file", archive, "company"));
  ASSERT_TRUE(imported) << imported.error().Text();
  ASSERT_EQ(imported->status, 200) << imported->body;

  // Apart from the 409 case, each request is wrong in one respect, so the text shows which check
  // answered. The "team" case, for one, carries a valid archive and fails on its scope.
  const testsupport::RefusedRequest refused[] = {
      {"DELETE", "/api/skills", "application/json", "[", 400, "删除请求格式不正确"},
      {"DELETE", "/api/skills", "application/json", R"({"name":" ","source":"user"})", 400,
       "技能名称不能为空"},
      {"DELETE", "/api/skills", "application/json", R"({"name":"s","source":"builtin"})", 400,
       "只能删除公司级或项目级技能"},
      {"DELETE", "/api/skills", "application/json", R"({"name":"absent","source":"user"})", 404,
       "未找到要删除的技能"},
      {"POST", "/api/skills/import", "application/json", "{}", 400, "导入文件过大或表单格式不正确"},
      {"POST", "/api/skills/import", form, fields("other", archive, "company"), 400,
       "请选择要导入的技能 zip 包"},
      {"POST", "/api/skills/import", form, fields("file", "not a zip", "company"), 400, "技能包不是有效 zip"},
      {"POST", "/api/skills/import", form, fields("file", archive, "team"), 400, "采购范围不正确"},
      {"POST", "/api/skills/import", form, fields("file", archive, "company"), 409,
       "技能已存在，请先删除后再导入"},
      {"POST", "/api/skill-market/purchase", "application/json", "[", 400, "采购请求格式不正确"},
      {"POST", "/api/skill-market/purchase", "application/json", R"({"slug":"-s"})", 400, "技能标识不正确"},
      {"POST", "/api/skill-market/purchase", "application/json",
       R"({"slug":"s","scope":"project","workspace_path":" "})", 400, "请先选择一个项目目录"},
  };
  testsupport::ExpectRefusals(server->Addr(), refused);
  // The refused deletes and the repeated import must leave the first installation in place.
  EXPECT_TRUE(fs::exists(home / ".velmar" / "skills" / "s" / "SKILL.md")) << "no refusal touched the skill";
}

}  // namespace
}  // namespace velmar::api::skills
