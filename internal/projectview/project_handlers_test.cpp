// The project view over a real loopback socket through Server::Routes: files in temporary
// folders, git with real repositories (a bare repository as the remote and a second clone), and a
// real state.db for the conversation of a file reference.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "internal/api/server.h"
#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/platform/process.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmar::projectview {
namespace {

using namespace std::chrono_literals;
using assembly::testing::AllGoneSoon;
using assembly::testing::Answer;
using assembly::testing::Escape;
using assembly::testing::Workspace;
using assembly::testing::WriteFile;
using testsupport::ReadFile;

// Runs git in dir; the test fails when it does.
std::string Git(const std::filesystem::path& dir, std::vector<std::string> args) {
  // Errors go to a sink of their own, so the returned text is standard output alone and can be
  // compared exactly.
  platform::BoundedCapture out(1 << 20);
  platform::BoundedCapture err(1 << 20);
  auto exit = platform::RunProcess({}, {.program = "git", .args = args, .dir = dir.string(), .stdout_sink = &out, .stderr_sink = &err});
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A failure is
  // recorded and the test goes on with whatever was printed.
  EXPECT_TRUE(exit && exit->Success()) << "git " << args.front() << ": " << err.Text();
  return out.Text();
}

// A repository on branch main with an identity of its own.
void InitRepo(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // Naming the branch keeps the tests independent of the default branch configured on the machine.
  Git(dir, {"init", "-q", "-b", "main"});
  // The identity goes into the repository's own configuration, so commits made there, by the test
  // or by the server, need none from the machine.
  Git(dir, {"config", "user.name", "Tester"});
  Git(dir, {"config", "user.email", "tester@example.com"});
}

void CommitAll(const std::filesystem::path& dir, const std::string& message) {
  // "-A" stages deletions and new files as well as edits. With nothing to stage the commit below
  // exits with a failure, and so does the test.
  Git(dir, {"add", "-A"});
  Git(dir, {"commit", "-q", "-m", message});
}

// Builds the requests that name ws_ as the workspace, so the tests write just the part that
// varies. The folder, the server and the calls themselves come from EndpointTest.
class ProjectViewTest : public assembly::testing::EndpointTest {
 protected:
  std::string Files(std::string_view path) {
    return "/api/project-files?workspace_path=" + Escape(ws_.string()) + "&path=" + Escape(path);
  }
  // The type and content keys are sent even when empty. A case without a type therefore tests an
  // empty value, not a missing key.
  base::Json FileBody(std::string_view path, std::string_view type = "", std::string_view content = "") {
    return base::Json{{"workspace_path", ws_.string()}, {"path", path}, {"type", type}, {"content", content}};
  }
  Answer Status() { return Get("/api/project-status?workspace_path=" + Escape(ws_.string())); }
};

std::vector<std::string> Names(const base::Json& entries) {
  // Keeps the order of the answer, so a comparison of the names checks the sorting too.
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e["name"].get<std::string>());
  return names;
}

// ---- Files ----

TEST_F(ProjectViewTest, ListingOrderAndPathRules) {
  // The mixed capitals matter: plain byte order would put B-dir before a-dir and README.md before
  // b.txt, while the expected list ignores case within folders and within files.
  for (const char* folder : {"B-dir", "a-dir", "src"}) std::filesystem::create_directory(ws_ / folder);
  WriteFile(ws_ / "README.md", "# hi");
  WriteFile(ws_ / "b.txt", "b");
  WriteFile(ws_ / "src" / "app.js", "x");

  Answer root = Get(Files(""));
  ASSERT_EQ(root.status, 200) << root.body;
  EXPECT_EQ(Names(root.json["entries"]), (std::vector<std::string>{"a-dir", "B-dir", "src", "b.txt", "README.md"}));
  EXPECT_EQ(root.json["path"], ".");
  EXPECT_EQ(root.json["type"], "directory");
  // projectFileInfo gives a folder size 0; the answer leaves the field out.
  EXPECT_FALSE(root.json.contains("size"));

  Answer src = Get(Files("src"));
  ASSERT_EQ(src.status, 200);
  EXPECT_EQ(src.json["entries"][0]["path"], "src/app.js");
  EXPECT_EQ(src.json["entries"][0]["size"], 1);
  EXPECT_EQ(src.json["entries"][0]["type"], "file");

  Answer no_workspace = Get("/api/project-files");
  EXPECT_EQ(no_workspace.status, 400);
  EXPECT_EQ(no_workspace.body, "{\"error\":\"workspace_path is required\"}\n");

  // One path climbs out at once and one climbs out after a step down. The last is absolute, and is
  // refused although the file it names lies in the workspace.
  for (const std::string& path : std::vector<std::string>{"../x", "a/../../x", ws_.string() + "/b.txt"}) {
    Answer outside = Get(Files(path));
    EXPECT_EQ(outside.status, 400) << path;
    EXPECT_EQ(outside.Error(), "path must stay inside workspace") << path;
  }
  // There is no folder "a" here. The path is shortened as text before the disk is asked, so
  // "a/../b.txt" is b.txt and the answer carries the short form.
  Answer lexical = Get(Files("a/../b.txt"));
  ASSERT_EQ(lexical.status, 200);
  EXPECT_EQ(lexical.json["path"], "b.txt");
  EXPECT_EQ(lexical.json["preview"], "b");

  Answer missing = Get(Files("nope.txt"));
  EXPECT_EQ(missing.status, 404);
  // The file system's text reaches the caller with the absolute path, as the files' error rule
  // says.
  EXPECT_EQ(missing.Error(), "stat " + (ws_ / "nope.txt").string() + ": no such file or directory");
}

TEST_F(ProjectViewTest, CreateSaveAndDeleteAnswerAsTheTableSays) {
  std::filesystem::create_directory(ws_ / "folder");
  WriteFile(ws_ / "folder" / "inner.txt", "x");
  WriteFile(ws_ / "existing.txt", "old");
  struct Case {
    const char* method;
    base::Json body;
    int status;
    std::string error;  // "" for a success
  };
  const std::string ws = ws_.string();
  // The rows run from top to bottom on one workspace and lean on each other. The second create of
  // a/b/c.txt meets the file of the first, x/y must come before x exists, and "folder" is tried as
  // a file before it is deleted. A new row in the middle can change what later rows find. Creating
  // a file makes its missing parent folders; creating a folder does not.
  const Case cases[] = {
      {"POST", FileBody("a/b/c.txt", "file", "deep"), 200, ""},
      {"POST", FileBody("a/b/c.txt", "file", "again"), 400, "open " + ws + "/a/b/c.txt: file exists"},
      {"POST", FileBody("x/y", "directory"), 400, "mkdir " + ws + "/x/y: no such file or directory"},
      {"POST", FileBody("x", "directory"), 200, ""},
      {"POST", FileBody("n.txt", "File"), 400, "type must be file or directory"},
      {"POST", FileBody("n.txt"), 400, "type is required"},
      {"POST", FileBody(".", "file"), 400, "path is required"},
      {"POST", FileBody("", "file"), 400, "path is required"},
      {"POST", FileBody("../escape.txt", "file"), 400, "path must stay inside workspace"},
      {"PUT", FileBody("missing.txt", "", "x"), 404, "stat " + ws + "/missing.txt: no such file or directory"},
      {"PUT", FileBody("folder", "", "x"), 400, "path must be a file"},
      {"PUT", FileBody("existing.txt", "", "new"), 200, ""},
      {"DELETE", FileBody("."), 400, "cannot delete workspace root"},
      {"DELETE", FileBody("gone"), 404, "lstat " + ws + "/gone: no such file or directory"},
      {"DELETE", FileBody("folder"), 200, ""},
  };
  for (const Case& c : cases) {
    Answer got = Call(c.method, "/api/project-files", base::EncodeJson(c.body));
    EXPECT_EQ(got.status, c.status) << c.method << " " << c.body.dump() << " " << got.body;
    EXPECT_EQ(got.Error(), c.error) << c.method << " " << c.body.dump();
  }
  EXPECT_EQ(ReadFile((ws_ / "a" / "b" / "c.txt").string()), "deep");
  EXPECT_TRUE(std::filesystem::is_directory(ws_ / "x"));
  EXPECT_EQ(ReadFile((ws_ / "existing.txt").string()), "new");
  EXPECT_FALSE(std::filesystem::exists(ws_ / "folder")) << "a folder goes with everything in it";
  // ws_ lies directly in work_, so "../escape.txt" would have landed here.
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "escape.txt"));

  for (const char* method : {"POST", "PUT", "DELETE"}) {
    // No body at all gets a message of its own, ahead of the checks on path and type.
    Answer empty = Call(method, "/api/project-files");
    EXPECT_EQ(empty.status, 400) << method;
    EXPECT_EQ(empty.Error(), "请求内容为空，请重新填写后提交") << method;
  }
  // A number where text is expected. The wording is left open; the test asks for a 400 with some
  // message.
  Answer malformed = Call("POST", "/api/project-files", "{\"path\": 5}");
  EXPECT_EQ(malformed.status, 400);
  EXPECT_FALSE(malformed.Error().empty());
}

TEST_F(ProjectViewTest, CreatedAndSavedFilesAnswerWithTheirPreview) {
  // Empty content still makes a file, and its answer holds a preview of "" instead of leaving the
  // field out.
  Answer created = Call("POST", "/api/project-files", base::EncodeJson(FileBody("empty.txt", "file")));
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.json["path"], "empty.txt");
  EXPECT_EQ(created.json["type"], "file");
  EXPECT_EQ(created.json["size"], 0);
  EXPECT_EQ(created.json["preview"], "");
  EXPECT_EQ(created.json["truncated"], false);
  EXPECT_EQ(created.json["binary"], false);
  EXPECT_TRUE(created.json["modifiedAt"].get<std::string>().ends_with("Z"));

  struct stat st {};
  ASSERT_EQ(::stat((ws_ / "empty.txt").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::chmod((ws_ / "empty.txt").c_str(), 0640);
  // The mode was just changed to 0640, which differs from the 0644 a new file gets. A save that
  // wrote a new file without carrying the mode over would show up below.
  Answer saved = Call("PUT", "/api/project-files", base::EncodeJson(FileBody("empty.txt", "", "写好了")));
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(saved.json["preview"], "写好了");
  // Three characters of three UTF-8 bytes each: the size counts bytes, not characters.
  EXPECT_EQ(saved.json["size"], 9);
  ASSERT_EQ(::stat((ws_ / "empty.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a save keeps the file's mode";
}

TEST_F(ProjectViewTest, PreviewLimitZeroBytesAndASplitCharacter) {
  // The two sizes sit on either side of the limit: 262,144 bytes fit whole, and one more makes the
  // preview truncated.
  WriteFile(ws_ / "exact.txt", std::string(262'144, 'a'));
  WriteFile(ws_ / "over.txt", std::string(262'145, 'a'));
  // The length 9 (4 + 1 + 4) is given because a string built from the bare literal would end at
  // its zero byte.
  WriteFile(ws_ / "zero.bin", std::string("text\0more", 9));
  // 文 takes bytes 262,143 to 262,145: the cut at 262,144 splits it.
  WriteFile(ws_ / "wide.txt", std::string(262'143, 'a') + "文" + "tail");

  Answer exact = Get(Files("exact.txt"));
  EXPECT_EQ(exact.json["truncated"], false);
  EXPECT_EQ(exact.json["preview"].get<std::string>().size(), 262'144u);
  Answer over = Get(Files("over.txt"));
  EXPECT_EQ(over.json["truncated"], true);
  EXPECT_EQ(over.json["binary"], false);
  EXPECT_EQ(over.json["preview"].get<std::string>(), std::string(262'144, 'a'));
  // The size is that of the file on disk, one more than the preview holds.
  EXPECT_EQ(over.json["size"], 262'145);
  Answer zero = Get(Files("zero.bin"));
  EXPECT_EQ(zero.json["binary"], true);
  EXPECT_EQ(zero.json["preview"], "");
  Answer wide = Get(Files("wide.txt"));
  EXPECT_EQ(wide.json["binary"], false) << "long text is not binary";
  EXPECT_EQ(wide.json["truncated"], true);
  // The cut leaves one byte of 文, and that byte is dropped, so the preview is one shorter than the
  // limit. Had it stayed, the text would not be valid UTF-8 and would count as binary.
  EXPECT_EQ(wide.json["preview"].get<std::string>(), std::string(262'143, 'a'));
}

TEST_F(ProjectViewTest, ASaveThatFailsBeforeItsRenameLeavesTheOldFileWhole) {
  WriteFile(ws_ / "notes.md", "the old notes, whole");
  // Writes beyond 4 KiB fail (EFBIG) in this process while the limit holds: the save's temporary
  // file cannot be completed, as when a disk fills up.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns an
  // error that the server can answer.
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Answer saved = Call("PUT", "/api/project-files", base::EncodeJson(FileBody("notes.md", "", std::string(100'000, 'n'))));
  // Both answers are collected here and checked once the old limit and handler are back, since the
  // limit holds for every file this process writes.
  Answer created = Call("POST", "/api/project-files", base::EncodeJson(FileBody("new.md", "file", std::string(100'000, 'n'))));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(saved.status, 500) << saved.body;
  // The old text is intact, so the new content was not written over the file in place.
  EXPECT_EQ(ReadFile((ws_ / "notes.md").string()), "the old notes, whole");
  EXPECT_EQ(created.status, 500) << created.body;
  EXPECT_FALSE(std::filesystem::exists(ws_ / "new.md")) << "a create that fails leaves no file";
  size_t files = 0;
  // notes.md is the one file expected. A leftover under whatever name would raise the count, so
  // the test need not know how temporary files are called.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(ws_)) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST_F(ProjectViewTest, LinksAreResolvedBeforeTheInsideOrOutDecision) {
  // A neighbour of ws_ inside work_, so a link to it leads out of the workspace yet stays in the
  // test's own folder.
  const std::filesystem::path outside = work_.path() / "outside";
  WriteFile(outside / "secret.txt", "secret");
  std::filesystem::create_directory_symlink(outside, ws_ / "out");
  std::filesystem::create_symlink(outside / "secret.txt", ws_ / "secret-link.txt");
  WriteFile(ws_ / "real.txt", "real");
  // A relative target is resolved from the link's own folder, which keeps this link inside the
  // workspace.
  std::filesystem::create_symlink("real.txt", ws_ / "inside-link.txt");

  // A link to a folder, a file reached through that link, and a link to a file. As text all three
  // paths lie inside the workspace; where the links lead decides.
  for (const char* path : {"out", "out/secret.txt", "secret-link.txt"}) {
    Answer read = Get(Files(path));
    EXPECT_EQ(read.status, 400) << path;
    EXPECT_EQ(read.Error(), "path must stay inside workspace") << path;
  }
  EXPECT_EQ(Call("PUT", "/api/project-files", base::EncodeJson(FileBody("secret-link.txt", "", "x"))).status, 400);
  // out/new.txt does not exist yet, so the refusal has to come from resolving its parent folder
  // "out".
  EXPECT_EQ(Call("POST", "/api/project-files", base::EncodeJson(FileBody("out/new.txt", "file", "x"))).status, 400);
  EXPECT_EQ(Call("POST", "/api/project-files", base::EncodeJson(FileBody("out/sub", "directory"))).status, 400);
  EXPECT_EQ(ReadFile((outside / "secret.txt").string()), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside / "sub"));

  Answer inside = Get(Files("inside-link.txt"));
  ASSERT_EQ(inside.status, 200);
  EXPECT_EQ(inside.json["preview"], "real");

  // Deleting a link removes the link, never what it points to.
  Answer unlinked = Call("DELETE", "/api/project-files", base::EncodeJson(FileBody("out")));
  ASSERT_EQ(unlinked.status, 200) << unlinked.body;
  EXPECT_EQ(unlinked.json, (base::Json{{"path", "out"}, {"deleted", true}}));
  // is_symlink looks at the link itself, whereas exists would follow it and speak about the
  // target.
  EXPECT_FALSE(std::filesystem::is_symlink(ws_ / "out"));
  EXPECT_EQ(ReadFile((outside / "secret.txt").string()), "secret");
  // Reading and saving through this link were refused above, but deleting it is allowed, because
  // that touches just the link's own entry in the workspace.
  EXPECT_EQ(Call("DELETE", "/api/project-files", base::EncodeJson(FileBody("secret-link.txt"))).status, 200);
  EXPECT_TRUE(std::filesystem::exists(outside / "secret.txt"));
}

// ---- File references ----

class FileReferenceEndpointTest : public ProjectViewTest {
 protected:
  void SetUp() override {
    // The base goes first: ws_ and store_ are used right after it.
    ProjectViewTest::SetUp();
    domain::Conversation c;
    c.ID = "conv-1";
    c.Title = "研发部";
    c.WorkspacePath = ws_.string();
    ASSERT_TRUE(store_->CreateConversation({}, c));
    // The same object is stored a second time under a new ID and without a workspace, for the
    // refusal of conversations that have none.
    c.ID = "conv-nowhere";
    c.WorkspacePath = "";
    ASSERT_TRUE(store_->CreateConversation({}, c));
  }
  // The line is passed as text so that tests can send "seven", "" or " 2 ". Path and line are both
  // escaped, so blanks and backslashes reach the server as written.
  Answer Reference(std::string_view path, std::string_view line, std::string_view conversation = "conv-1") {
    return Get("/api/conversations/" + std::string(conversation) + "/file-reference?path=" + Escape(path) +
               "&line=" + Escape(line));
  }
};

std::string NumberedLines(int n) {
  // Each line ends with a break, the last one too. Ten lines then count as 10, with no empty
  // eleventh.
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(FileReferenceEndpointTest, TheWindowAroundTheLine) {
  WriteFile(ws_ / "docs" / "big.txt", NumberedLines(1000));
  WriteFile(ws_ / "small.txt", NumberedLines(10));

  // The blanks around the path and the "./" inside it are removed, and the answer shows the
  // shortened path.
  Answer big = Reference(" docs/./big.txt ", "500");
  ASSERT_EQ(big.status, 200) << big.body;
  EXPECT_EQ(big.json["path"], "docs/big.txt");
  EXPECT_EQ(big.json["requestedLine"], 500);
  EXPECT_EQ(big.json["totalLines"], 1000);
  EXPECT_EQ(big.json["startLine"], 380);
  EXPECT_EQ(big.json["endLine"], 620);
  EXPECT_EQ(big.json["truncated"], true);
  EXPECT_EQ(big.json["lines"].size(), 241u);
  EXPECT_EQ(big.json["lines"][120], (base::Json{{"number", 500}, {"text", "line 500"}}));

  Answer small = Reference("small.txt", "1");
  ASSERT_EQ(small.status, 200);
  EXPECT_EQ(small.json["startLine"], 1);
  EXPECT_EQ(small.json["endLine"], 10);
  EXPECT_EQ(small.json["truncated"], false);

  // A single line can be too long by itself. The window holds the whole file here, and truncated
  // is still true because the line's text was cut and closed with "…".
  WriteFile(ws_ / "long.txt", std::string(50'000, 'x') + "\n");
  Answer long_line = Reference("long.txt", "1");
  ASSERT_EQ(long_line.status, 200);
  EXPECT_EQ(long_line.json["lines"][0]["text"], std::string(42'325, 'x') + "…");
  EXPECT_EQ(long_line.json["truncated"], true);
}

TEST_F(FileReferenceEndpointTest, Refusals) {
  WriteFile(ws_ / "small.txt", NumberedLines(10));
  WriteFile(ws_ / "a" / "b.txt", "x\n");
  WriteFile(ws_ / "late-zero.txt", NumberedLines(2000) + std::string("\0", 1));
  WriteFile(work_.path() / "outside.txt", NumberedLines(3));
  // Both links are relative: one leads to a neighbour of the workspace, the other stays inside.
  std::filesystem::create_symlink("../outside.txt", ws_ / "out-link.txt");
  std::filesystem::create_symlink("small.txt", ws_ / "in-link.txt");
  std::filesystem::create_directory(ws_ / "folder");

  const std::string outside = "引用文件不在当前工作区内";
  const std::string gone = "引用对应的文件或行号已不存在";
  struct Case {
    std::string path;
    std::string line;
    int status;
    std::string error;
    // The default lets most rows leave the conversation out; the last two name another one.
    std::string conversation = "conv-1";
  };
  const Case cases[] = {
      {"a\\b.txt", "1", 400, outside},
      {"", "1", 400, outside},
      {".", "1", 400, outside},
      {"../x", "1", 400, outside},
      {"/etc/passwd", "1", 400, outside},
      {"out-link.txt", "1", 400, outside},
      {"small.txt", "11", 404, gone},
      {"small.txt", "0", 400, gone},
      {"small.txt", "-3", 400, gone},
      {"small.txt", "seven", 400, gone},
      {"small.txt", "", 400, gone},
      {"missing.txt", "1", 404, gone},
      {"folder", "1", 404, gone},
      {"late-zero.txt", "1", 415, "引用对应的文件不是可预览文本"},
      {"small.txt", "1", 404, gone, "no-such-conversation"},
      {"small.txt", "1", 400, "当前会话没有可用工作区", "conv-nowhere"},
  };
  for (const Case& c : cases) {
    Answer got = Reference(c.path, c.line, c.conversation);
    EXPECT_EQ(got.status, c.status) << c.path << " line " << c.line << ": " << got.body;
    EXPECT_EQ(got.Error(), c.error) << c.path << " line " << c.line;
  }

  // The line number is trimmed as well, and the answer names the link, not the file behind it.
  Answer linked = Reference("in-link.txt", " 2 ");
  ASSERT_EQ(linked.status, 200);
  EXPECT_EQ(linked.json["path"], "in-link.txt");
  EXPECT_EQ(linked.json["lines"][1]["text"], "line 2");
}

// ---- Git status and review ----

TEST_F(ProjectViewTest, APlainFolderHasNoGit) {
  Answer status = Status();
  ASSERT_EQ(status.status, 200);
  // The whole body is compared, which shows that no other git field is written when available is
  // false.
  EXPECT_EQ(status.body, base::EncodeJson(base::Json{{"workspace", {{"path", ws_.string()}, {"name", "ws"}}},
                                                     {"git", {{"available", false}}}}) +
                             "\n");
  EXPECT_EQ(Get("/api/project-status").Error(), "workspace_path is required");
}

TEST_F(ProjectViewTest, ARepositoryWithoutCommitsShowsItsNewFiles) {
  // No commit follows, so main has a name but no ref yet. The next checks depend on that: the
  // branch is known, the head is empty, no local branch is listed and the log fails, which makes
  // commits null.
  InitRepo(ws_);
  WriteFile(ws_ / "src" / "App.tsx", "export {}\n");
  WriteFile(ws_ / "Über" / "Datei.md", "hallo\n");
  WriteFile(ws_ / "long.txt", NumberedLines(700));

  Answer status = Status();
  ASSERT_EQ(status.status, 200);
  const base::Json& git = status.json["git"];
  EXPECT_EQ(git["available"], true);
  EXPECT_EQ(git["branch"], "main");
  EXPECT_EQ(git["head"], "");
  EXPECT_EQ(git["branches"], base::Json::array());
  EXPECT_TRUE(git["commits"].is_null());
  // Files in new folders are counted one by one; git's short form would name just the folders src/
  // and Über/.
  EXPECT_EQ(git["dirtyFiles"], 3);
  std::map<std::string, base::Json> by_id;
  // Keyed by ID, so the checks do not depend on the order in which git lists the files.
  for (const auto& change : git["uncommittedChanges"]) by_id[change["id"].get<std::string>()] = change;

  ASSERT_TRUE(by_id.contains("git-uncommitted-src-app-tsx")) << git.dump();
  const base::Json& app = by_id["git-uncommitted-src-app-tsx"];
  EXPECT_EQ(app["source"], "uncommitted");
  EXPECT_EQ(app["summary"], "Git 未提交新增");
  EXPECT_EQ(app["changeType"], "add");
  EXPECT_EQ(app["path"], (ws_ / "src" / "App.tsx").string());
  // A new file has no older side, so its diff starts from /dev/null and shows its lines as added.
  EXPECT_NE(app["diff"].get<std::string>().find("--- /dev/null"), std::string::npos) << app["diff"];
  EXPECT_NE(app["diff"].get<std::string>().find("+export {}"), std::string::npos);
  EXPECT_FALSE(app.contains("commitHash"));

  // In "Über/Datei.md" the Ü and the slash turn into dashes and the leading dash is stripped,
  // which leaves "ber-datei-md". The path below must still hold the real name.
  ASSERT_TRUE(by_id.contains("git-uncommitted-ber-datei-md")) << "a quoted name is read as the name it is";
  EXPECT_EQ(by_id["git-uncommitted-ber-datei-md"]["path"], (ws_ / "Über" / "Datei.md").string());
  EXPECT_NE(by_id["git-uncommitted-ber-datei-md"]["diff"].get<std::string>().find("+hallo"), std::string::npos);

  const std::string long_diff = by_id["git-uncommitted-long-txt"]["diff"].get<std::string>();
  EXPECT_TRUE(long_diff.ends_with("\n... (diff preview truncated)"));
  // The 600 kept lines have 599 breaks between them, and one more stands before the notice.
  EXPECT_EQ(std::count(long_diff.begin(), long_diff.end(), '\n'), 600);
}

TEST_F(ProjectViewTest, RecentCommitsRenamesAndCommitDetails) {
  InitRepo(ws_);
  WriteFile(ws_ / "old.txt", "content\n");
  CommitAll(ws_, "first");
  // Together with "first" this makes 21 commits, one more than the state lists, so "first" drops
  // out. "--allow-empty" is needed because nothing changes between them.
  for (int i = 2; i <= 21; ++i) Git(ws_, {"commit", "-q", "--allow-empty", "-m", "commit " + std::to_string(i)});
  Git(ws_, {"mv", "old.txt", "new.txt"});
  // This file is never added, so it counts as untracked beside the staged rename; together they
  // are the two changes expected below.
  WriteFile(ws_ / "tracked-change.txt", "");

  const base::Json git = Status().json["git"];
  ASSERT_EQ(git["commits"].size(), 20u);
  EXPECT_EQ(git["commits"][0]["title"], "commit 21");
  // The list carries no files of its commits. They come with the commit route, where changesLoaded
  // is true.
  EXPECT_EQ(git["commits"][0]["changes"], base::Json::array());
  EXPECT_EQ(git["commits"][0]["changesLoaded"], false);
  EXPECT_TRUE(git["commits"][0]["authoredAt"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(git["head"], git["commits"][0]["shortHash"]);
  EXPECT_EQ(git["branches"], base::Json::array({"main"}));
  ASSERT_EQ(git["uncommittedChanges"].size(), 2u) << git["uncommittedChanges"].dump();
  // Git lists tracked changes before untracked files, so the rename comes first. It appears once,
  // as "modify", under its new name.
  const base::Json& moved = git["uncommittedChanges"][0];
  EXPECT_EQ(moved["id"], "git-uncommitted-new-txt");
  EXPECT_EQ(moved["changeType"], "modify");
  EXPECT_EQ(moved["summary"], "Git 未提交修改");

  // The root commit is the one without parents. The first 40 characters are its full hash, without
  // the line break that git prints.
  const std::string first = Git(ws_, {"rev-list", "--max-parents=0", "HEAD"}).substr(0, 40);
  const std::string commit_route = "/api/project-git/commit?workspace_path=" + Escape(ws_.string()) + "&hash=";
  Answer details = Get(commit_route + first);
  ASSERT_EQ(details.status, 200) << details.body;
  const base::Json& commit = details.json["commit"];
  EXPECT_EQ(commit["hash"], first);
  // "first" is no longer among the 20 listed commits, yet its details can be read by hash.
  EXPECT_EQ(commit["title"], "first");
  EXPECT_EQ(commit["changesLoaded"], true);
  ASSERT_EQ(commit["changes"].size(), 1u);
  const base::Json& change = commit["changes"][0];
  EXPECT_EQ(change["id"], "git-commit-" + commit["shortHash"].get<std::string>() + "-old-txt");
  EXPECT_EQ(change["source"], "commit");
  EXPECT_EQ(change["commitHash"], first);
  EXPECT_EQ(change["commitTitle"], "first");
  EXPECT_EQ(change["summary"], commit["shortHash"].get<std::string>() + " first");
  EXPECT_EQ(change["changeType"], "add");
  EXPECT_NE(change["diff"].get<std::string>().find("+content"), std::string::npos);

  // Five characters are too few, 41 are one more than a full hash, and "abcdefg" has the length of
  // a short hash but holds a g, which is no hexadecimal digit.
  for (const std::string& bad : std::vector<std::string>{"abc12", std::string(41, 'a'), "abcdefg"}) {
    Answer refused = Get(commit_route + bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.Error(), "提交标识无效，请刷新后重试");
  }
  // Capitals and a length of 13 pass the form check, so this hash gets as far as the lookup and
  // fails there with 404 instead of 400.
  Answer unknown = Get(commit_route + "ABCDEF1234567");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Error(), "找不到这个提交，请刷新后重试");
  EXPECT_EQ(Get("/api/project-git/commit?hash=" + first).Error(), "当前项目目录不可用");
}

// A workspace in a subfolder of a repository: its own files, by its own paths, in both the
// uncommitted changes and a commit's changes; what changed beside it is not its business.
TEST_F(ProjectViewTest, AWorkspaceInsideARepositoryShowsItsOwnFilesByItsOwnPaths) {
  // The repository's root is ws_, while the requests name its subfolder app as the workspace.
  InitRepo(ws_);
  WriteFile(ws_ / "app" / "main.cpp", "int main() {}\n");
  WriteFile(ws_ / "README.md", "root\n");
  CommitAll(ws_, "first");
  WriteFile(ws_ / "app" / "main.cpp", "int main() { return 0; }\n");
  WriteFile(ws_ / "README.md", "changed beside the workspace\n");
  WriteFile(ws_ / "app" / "new.txt", "neu\n");
  const std::filesystem::path app = ws_ / "app";

  const base::Json git = Get("/api/project-status?workspace_path=" + Escape(app.string())).json["git"];
  // main.cpp was edited and new.txt is new. README.md changed too but lies beside the workspace,
  // so it is not counted.
  EXPECT_EQ(git["dirtyFiles"], 2) << git.dump();
  ASSERT_EQ(git["uncommittedChanges"].size(), 2u) << git.dump();
  const base::Json& changed = git["uncommittedChanges"][0];
  // The ID is built from "main.cpp", the path seen from the workspace; from the root it would hold
  // "app" too.
  EXPECT_EQ(changed["id"], "git-uncommitted-main-cpp");
  EXPECT_EQ(changed["path"], (app / "main.cpp").string());
  EXPECT_EQ(changed["changeType"], "modify");
  // Finding the new line proves that the path was resolved from the workspace when the diff was
  // read, not from the repository's root.
  EXPECT_NE(changed["diff"].get<std::string>().find("+int main() { return 0; }"), std::string::npos) << changed;
  const base::Json& added = git["uncommittedChanges"][1];
  EXPECT_EQ(added["id"], "git-uncommitted-new-txt");
  EXPECT_EQ(added["path"], (app / "new.txt").string());
  EXPECT_NE(added["diff"].get<std::string>().find("+neu"), std::string::npos) << added;

  const std::string first = git["commits"][0]["hash"].get<std::string>();
  const base::Json commit =
      Get("/api/project-git/commit?workspace_path=" + Escape(app.string()) + "&hash=" + first).json["commit"];
  // The commit added two files, and one of them lies under app.
  ASSERT_EQ(commit["changes"].size(), 1u) << commit.dump();
  const base::Json& committed = commit["changes"][0];
  EXPECT_EQ(committed["id"], "git-commit-" + commit["shortHash"].get<std::string>() + "-main-cpp");
  EXPECT_EQ(committed["path"], (app / "main.cpp").string());
  EXPECT_NE(committed["diff"].get<std::string>().find("+int main() {}"), std::string::npos) << committed;
}

// ---- Git actions ----

base::Json WithKey(base::Json body, const char* key, const std::string& value) {
  // The body came by value, so the caller's copy stays unchanged and can serve for several
  // requests.
  body[key] = value;
  return body;
}

TEST_F(ProjectViewTest, SwitchNeedsALocalBranchAndACleanTree) {
  InitRepo(ws_);
  WriteFile(ws_ / "a.txt", "a\n");
  CommitAll(ws_, "first");
  Git(ws_, {"branch", "feature"});
  // Writes a remote-tracking ref directly, with no remote set up. The name exists in the
  // repository but not as a local branch.
  Git(ws_, {"update-ref", "refs/remotes/origin/remote-only", "HEAD"});
  const base::Json body = Workspace(ws_);

  Answer remote_only = Post("/api/project-git/switch", WithKey(body, "branch", "remote-only"));
  EXPECT_EQ(remote_only.status, 400);
  EXPECT_EQ(remote_only.Error(), "选择的分支不存在，请刷新后重试");
  EXPECT_EQ(Post("/api/project-git/switch", WithKey(body, "branch", "")).Error(), "选择的分支不存在，请刷新后重试");
  // A request without a body gets a message of its own, different from that for an empty branch
  // name.
  EXPECT_EQ(Call("POST", "/api/project-git/switch").Error(), "请选择要切换的分支");

  // One untracked file is enough to count as a change, even though git itself could switch with it
  // present.
  WriteFile(ws_ / "untracked.txt", "u");
  Answer dirty = Post("/api/project-git/switch", WithKey(body, "branch", "feature"));
  EXPECT_EQ(dirty.status, 409);
  EXPECT_EQ(dirty.Error(), "请先提交当前修改，再切换分支");
  // The refusal must come before any switch, so git is asked which branch is current.
  EXPECT_EQ(Git(ws_, {"branch", "--show-current"}), "main\n");
  std::filesystem::remove(ws_ / "untracked.txt");

  // Naming the current branch is no error.
  Answer same = Post("/api/project-git/switch", WithKey(body, "branch", "main"));
  EXPECT_EQ(same.status, 200);
  Answer switched = Post("/api/project-git/switch", WithKey(body, "branch", " feature "));
  ASSERT_EQ(switched.status, 200) << switched.body;
  EXPECT_EQ(switched.json["git"]["branch"], "feature");
  // The list is in byte order, so the branch just switched to is not moved in front for being
  // current; "feature" simply sorts before "main".
  EXPECT_EQ(switched.json["git"]["branches"], base::Json::array({"feature", "main"}));
}

// A ref file written straight into .git/refs/heads (as an agent can) with a name git would read as
// an option, or one git does not take for a branch, never reaches "git switch".
TEST_F(ProjectViewTest, SwitchRefusesNamesThatAreNoBranchNames) {
  InitRepo(ws_);
  WriteFile(ws_ / "a.txt", "a\n");
  CommitAll(ws_, "first");
  // The line break stays in the text, as a ref file holds the hash followed by one.
  const std::string head = Git(ws_, {"rev-parse", "HEAD"});
  // The files are written by hand because "git branch" refuses such names. Each holds a real
  // commit's hash, so the name alone is what can be objected to.
  for (const char* planted : {"--orphan=x", "-f", "a..b", "x.lock"}) WriteFile(ws_ / ".git/refs/heads" / planted, head);
  const base::Json body = Workspace(ws_);

  // The last name has a blank in front: trimming must come before the check, or the blank would
  // hide the dash.
  for (const char* branch : {"--orphan=x", "-f", "a..b", "x.lock", " --orphan=x"}) {
    Answer refused = Post("/api/project-git/switch", WithKey(body, "branch", branch));
    EXPECT_EQ(refused.status, 400) << branch << ": " << refused.body;
    EXPECT_EQ(refused.Error(), "选择的分支不存在，请刷新后重试") << branch;
    EXPECT_EQ(Git(ws_, {"branch", "--show-current"}), "main\n") << branch;
  }
  EXPECT_EQ(Git(ws_, {"log", "--format=%s"}), "first\n") << "no orphan branch was started";
}

// The repository's own fsmonitor command, written by someone else into .git/config, is not run by
// the view's reading calls.
TEST_F(ProjectViewTest, ReadingTheStateRunsNoFsmonitorCommand) {
  InitRepo(ws_);
  WriteFile(ws_ / "a.txt", "a\n");
  CommitAll(ws_, "first");
  // A real edit, so that the status has one change to find and the read is seen to work.
  WriteFile(ws_ / "a.txt", "changed\n");
  // The marker lies beside the workspace; inside it, the marker would itself count as a change.
  const std::filesystem::path marker = ws_.parent_path() / "fsmonitor-ran";
  Git(ws_, {"config", "core.fsmonitor", "touch " + marker.string() + "; false"});

  Answer status = Status();
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(status.json["git"]["dirtyFiles"], 1);
  const std::string hash = status.json["git"]["commits"][0]["hash"].get<std::string>();
  // Status and commit details are both read before the marker is looked for, so one check covers
  // the two ways of reading.
  EXPECT_EQ(Get("/api/project-git/commit?workspace_path=" + Escape(ws_.string()) + "&hash=" + hash).status, 200);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the planted command ran";
}

TEST_F(ProjectViewTest, CommitMessagesAndRefusals) {
  // ws_ is no repository yet, and the first request is refused for that reason although its
  // message is fine.
  const base::Json body = Workspace(ws_);
  EXPECT_EQ(Post("/api/project-git/commit", WithKey(body, "message", "x")).Error(), "当前目录不是可提交的 Git 项目");
  InitRepo(ws_);
  WriteFile(ws_ / "a.txt", "a\n");
  CommitAll(ws_, "first");

  // Blanks alone count as no message. The tree is clean here too, so the answer shows that the
  // message is checked before the changes.
  EXPECT_EQ(Post("/api/project-git/commit", WithKey(body, "message", "   ")).Error(), "请输入提交说明");
  Answer clean = Post("/api/project-git/commit", WithKey(body, "message", "nothing"));
  EXPECT_EQ(clean.status, 409);
  EXPECT_EQ(clean.Error(), "当前没有需要提交的修改");

  std::string long_message;
  // 201 characters of three bytes each, 603 bytes: one character over a limit that counts
  // characters.
  for (int i = 0; i < 201; ++i) long_message += "字";
  WriteFile(ws_ / "b.txt", "b\n");
  // One file is added and one is deleted, so the commit further down shows that both kinds are
  // staged. The refusal for the long message leaves them in place.
  std::filesystem::remove(ws_ / "a.txt");
  Answer too_long = Post("/api/project-git/commit", WithKey(body, "message", long_message));
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(too_long.Error(), "提交说明不能超过 200 个字");

  const std::string message = long_message.substr(3);  // 200 characters, 600 bytes
  // The blanks and the line break around the message are cut before counting; otherwise 200
  // characters would be over the limit.
  Answer committed = Post("/api/project-git/commit", WithKey(body, "message", "  " + message + "\n"));
  ASSERT_EQ(committed.status, 200) << committed.body;
  EXPECT_EQ(committed.json["git"]["dirtyFiles"], 0);
  EXPECT_EQ(committed.json["git"]["commits"][0]["title"], message);
  // The empty format leaves out the commit's header, so the output is just the list of files.
  EXPECT_EQ(Git(ws_, {"show", "--name-status", "--format=", "HEAD"}), "D\ta.txt\nA\tb.txt\n") << "everything is staged";
}

// The page's own status read can hold the index lock for a moment; a commit landing then waits
// for it instead of failing.
TEST_F(ProjectViewTest, ACommitThatFindsTheIndexLockedTriesAgainOnceItIsFree) {
  // Time on this clock moves when the test advances it, so the pause between two tries takes no
  // real waiting and the test controls when it ends.
  base::ManualClock clock(base::Time::FromUnix(1740787200, 0));
  ASSERT_NO_FATAL_FAILURE(Serve({.ProjectView = {.Clock = &clock}}));
  InitRepo(ws_);
  WriteFile(ws_ / "a.txt", "a\n");
  CommitAll(ws_, "first");
  WriteFile(ws_ / "b.txt", "b\n");
  const std::filesystem::path lock = ws_ / ".git" / "index.lock";
  // An empty file is enough: git refuses as soon as index.lock exists, whatever it holds.
  WriteFile(lock, "");

  // The request does not return before the retry, so it runs on a second thread while this one
  // frees the lock and moves the clock.
  auto commit = std::async(std::launch::async, [&] {
    return Post("/api/project-git/commit", WithKey(Workspace(ws_), "message", "second"));
  });
  // A waiter on the clock means that the first try has failed and the pause has begun. Removing
  // the lock earlier could let the first try succeed, and the retry would go untested.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  std::filesystem::remove(lock);
  // Exactly one pause ends the wait, and the second try finds the index free.
  clock.Advance(projectview::kIndexLockPause);
  Answer committed = commit.get();
  ASSERT_EQ(committed.status, 200) << committed.body;
  EXPECT_EQ(Git(ws_, {"log", "--format=%s"}), "second\nfirst\n");
}

TEST_F(ProjectViewTest, ACommitGivesUpOnAnIndexLockThatStays) {
  base::ManualClock clock(base::Time::FromUnix(1740787200, 0));
  ASSERT_NO_FATAL_FAILURE(Serve({.ProjectView = {.Clock = &clock}}));
  InitRepo(ws_);
  WriteFile(ws_ / "a.txt", "a\n");
  WriteFile(ws_ / ".git" / "index.lock", "");

  auto commit = std::async(std::launch::async, [&] {
    return Post("/api/project-git/commit", WithKey(Workspace(ws_), "message", "first"));
  });
  // Four attempts have three pauses between them, so the clock is advanced three times. After the
  // last attempt runGitAction returns without waiting; a fourth round here would look for a waiter
  // that never comes.
  for (int pause = 1; pause < projectview::kIndexLockAttempts; ++pause) {
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(projectview::kIndexLockPause);
  }
  Answer refused = commit.get();
  EXPECT_EQ(refused.status, 409);
  // The lock stops the staging step, so its message appears and not one from the commit rules.
  EXPECT_EQ(refused.Error(), "暂时无法整理待提交文件，请稍后重试");
}

// A "commondir" file planted in .git names another repository folder, with a hook of its own: the
// view runs no git there, so neither that hook nor that configuration is ever used.
TEST_F(ProjectViewTest, APlantedCommonDirIsIgnored) {
  InitRepo(ws_);
  WriteFile(ws_ / "a.txt", "a\n");
  CommitAll(ws_, "first");
  const std::filesystem::path planted = ws_ / "planted";
  // A full copy of .git, so the other folder is a working repository and a commit sent there could
  // succeed.
  std::filesystem::copy(ws_ / ".git", planted, std::filesystem::copy_options::recursive);
  const std::filesystem::path marker = ws_.parent_path() / "hook-ran";
  WriteFile(planted / "hooks" / "pre-commit", "#!/bin/sh\ntouch " + marker.string() + "\n");
  // Git skips a hook that is not executable, and the marker would then prove nothing.
  std::filesystem::permissions(planted / "hooks" / "pre-commit", std::filesystem::perms::owner_all);
  // Git reads this path from inside the .git folder, so "../planted" is ws_/planted.
  WriteFile(ws_ / ".git" / "commondir", "../planted\n");
  WriteFile(ws_ / "b.txt", "b\n");

  Answer refused = Post("/api/project-git/commit", WithKey(Workspace(ws_), "message", "second"));
  EXPECT_EQ(refused.status, 400) << refused.body;
  // The runner refuses before it starts any git, so the folder is answered like one that is no
  // repository.
  EXPECT_EQ(refused.Error(), "当前目录不是可提交的 Git 项目");
  EXPECT_EQ(Status().json["git"], (base::Json{{"available", false}}));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the planted hook ran";
  // The test's own Git helper has none of the runner's checks and would follow the file, so it
  // goes before the real history is read.
  std::filesystem::remove(ws_ / ".git" / "commondir");
  EXPECT_EQ(Git(ws_, {"log", "--format=%s"}), "first\n");
  EXPECT_EQ(Git(planted, {"--git-dir=.", "log", "--format=%s"}), "first\n") << "nothing was committed there either";
}

TEST_F(ProjectViewTest, CommitWithoutAnIdentity) {
  std::filesystem::create_directories(ws_);
  // InitRepo is not used because it would set an identity.
  Git(ws_, {"init", "-q", "-b", "main"});
  // Keeps git from making up a name and address from the user and host names, so the commit fails
  // for want of an identity.
  Git(ws_, {"config", "user.useConfigOnly", "true"});
  WriteFile(ws_ / "a.txt", "a\n");
  Answer refused = Post("/api/project-git/commit", WithKey(Workspace(ws_), "message", "first"));
  EXPECT_EQ(refused.status, 409);
  // Staging works without an identity. The commit itself is what git refuses, and
  // gitCommitUserError picks this message from its output.
  EXPECT_EQ(refused.Error(), "提交失败，请先在 Git 中配置提交者姓名和邮箱");
}

// A workspace whose text files pass through a clean filter of the chairman's own configuration
// (GIT_CONFIG_GLOBAL), which records its process IDs and then waits with a helper of its own: the
// one kind of program a commit still runs.
class SlowFilterTest : public ProjectViewTest {
 protected:
  void SetUp() override {
    ProjectViewTest::SetUp();
    InitRepo(ws_);
    WriteFile(ws_ / ".gitattributes", "*.txt filter=slow\n");
    WriteFile(ws_ / "a.txt", "a\n");
    const std::filesystem::path filter = work_.path() / "slow-filter.sh";
    // "$!" is the helper in the background and "$$" the shell itself, written in the order
    // FilterPids reads them. Both then sleep far longer than the test waits, so they end early
    // just when something kills them.
    WriteFile(filter, "#!/bin/sh\nsleep 300 &\necho $! $$ > '" + pids_.string() + "'\nsleep 300\n");
    std::filesystem::permissions(filter, std::filesystem::perms::owner_all);
    const std::filesystem::path global = work_.path() / "gitconfig";
    // The filter's command stands in the global configuration, while the repository's
    // .gitattributes merely names it. That split is what lets the guarded git run it.
    WriteFile(global, "[filter \"slow\"]\n\tclean = " + filter.string() + "\n");
    // Kept until the server is gone: its git commands read the environment.
    global_.emplace("GIT_CONFIG_GLOBAL", global.c_str());
  }

  // The two process IDs the filter wrote, once it has written them.
  std::vector<pid_t> FilterPids() {
    // Polls for up to 10 seconds (1000 times 10 ms). A missing or still empty file yields no
    // numbers and is tried again; if none come, the empty result fails the callers' size check.
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(pids_);
      pid_t helper = 0;
      pid_t shell = 0;
      if (in >> helper >> shell) return {helper, shell};
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  std::filesystem::path pids_ = work_.path() / "filter.pids";
  std::optional<testsupport::ScopedEnvVar> global_;
};

TEST_F(SlowFilterTest, AFilterPastTheTimeOutIsKilledWithEverythingItStarted) {
  // The clean filter runs while files are staged, so the Stage time-out is the one that ends it.
  // Two seconds instead of the usual 15 keep the test short.
  ASSERT_NO_FATAL_FAILURE(Serve({.ProjectView = {.GitTimeouts = {.Stage = 2s}}}));

  Answer refused = Post("/api/project-git/commit", WithKey(Workspace(ws_), "message", "first"));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.Error(), "暂时无法整理待提交文件，请稍后重试");
  const std::vector<pid_t> pids = FilterPids();
  // Asserted first, because an empty list would make the check for remaining processes pass
  // without looking at any.
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(AllGoneSoon(pids)) << "no process is left behind";
}

TEST_F(SlowFilterTest, AClientThatHangsUpEndsItsGitCommand) {
  // A raw connection, since the test has to drop it without reading an answer.
  auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
  ASSERT_TRUE(conn);
  const std::string body = base::EncodeJson(WithKey(Workspace(ws_), "message", "first"));
  ASSERT_TRUE(conn->SendRequest("POST", "/api/project-git/commit", {{"Content-Type", "application/json"}}, body));
  // The filter's IDs show that git is running. Closing the connection before that could end the
  // request before there was a process to kill.
  const std::vector<pid_t> pids = FilterPids();
  ASSERT_EQ(pids.size(), 2u);
  conn->Close();
  EXPECT_TRUE(AllGoneSoon(pids)) << "the filter and its helper end with the request";
}

// The remotes are bare repositories served by a real git daemon on loopback: the view pushes to
// no repository on this disk directly, whose own hooks would then run here.
class PushTest : public ProjectViewTest {
 protected:
  void SetUp() override {
    ProjectViewTest::SetUp();
    origin_ = work_.path() / "origin.git";
    backup_ = work_.path() / "backup.git";
    // The bare repositories come before the daemon, because the check that it answers lists the
    // refs of origin.git.
    for (const auto& bare : {origin_, backup_}) Git(work_.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
    // A failed assertion inside a helper ends just the helper; this wrapper ends SetUp as well.
    ASSERT_NO_FATAL_FAILURE(ServeRepositories());
    InitRepo(ws_);
    WriteFile(ws_ / "a.txt", "a\n");
    CommitAll(ws_, "first");
    // "backup" is added first and also sorts first, so a push that reaches origin shows that the
    // name origin is preferred over the first remote.
    Git(ws_, {"remote", "add", "backup", url_ + "/backup.git"});
    Git(ws_, {"remote", "add", "origin", url_ + "/origin.git"});
  }
  Answer Push() { return Post("/api/project-git/push", Workspace(ws_)); }

  // Starts the daemon and waits until it answers (a port taken meanwhile gives another try).
  void ServeRepositories() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::string port = std::to_string(testsupport::FreeLoopbackPort());
      // The daemon refuses pushes unless receive-pack is enabled. "--export-all" serves
      // repositories without a marker file in each, and the base path turns "/origin.git" in a URL
      // into the folder under work_.
      auto daemon = testsupport::ChildProcess::Start(
          platform::LookPath("git").value(),
          {"daemon", "--reuseaddr", "--export-all", "--enable=receive-pack", "--listen=127.0.0.1", "--port=" + port,
           "--base-path=" + work_.path().string(), work_.path().string()},
          {{"PATH", "/usr/bin:/bin"}, {"HOME", work_.path().string()}}, (work_.path() / "daemon.log").string());
      ASSERT_TRUE(daemon);
      daemon_.emplace(std::move(*daemon));
      url_ = "git://127.0.0.1:" + port;
      // Waits up to 1000 rounds with a pause of 10 ms in each, and leaves early when Wait reports
      // that the daemon has ended, as it does when its port was taken.
      for (int i = 0; i < 1000 && !daemon_->Wait(0ms); ++i) {
        // Listing the refs succeeds on an empty repository too, so "up" means that the daemon
        // answers, not that anything was pushed.
        if (testsupport::ShellOutput("git ls-remote " + testsupport::ShellQuote(url_ + "/origin.git") + " >/dev/null 2>&1 && echo up") == "up\n") {
          return;
        }
        std::this_thread::sleep_for(10ms);
      }
      daemon_.reset();
    }
    FAIL() << "git daemon did not start";
  }

  std::filesystem::path origin_;
  std::filesystem::path backup_;
  std::string url_;
  std::optional<testsupport::ChildProcess> daemon_;
};

TEST_F(PushTest, WithoutUpstreamItPushesToOriginAndSetsTheUpstream) {
  Answer pushed = Push();
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.json["git"]["upstream"], "origin/main");
  EXPECT_EQ(pushed.json["git"]["remote"], "origin");
  EXPECT_EQ(pushed.json["git"]["ahead"], 0);
  // Both sides print the hash with a line break, so equal text means that the remote branch is at
  // the workspace's commit.
  EXPECT_EQ(Git(origin_, {"rev-parse", "main"}), Git(ws_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(Git(backup_, {"for-each-ref"}), "") << "only the preferred remote";
}

TEST_F(PushTest, BehindAnotherCloneItIsRefused) {
  // The first push gives origin a main branch to clone and gives the workspace its upstream.
  ASSERT_EQ(Push().status, 200);
  const std::filesystem::path other = work_.path() / "other";
  // The clone goes by the folder's path, not through the daemon: it is the test's own git, which
  // is not bound to the view's rules on remotes.
  Git(work_.path(), {"clone", "-q", origin_.string(), other.string()});
  Git(other, {"config", "user.name", "Other"});
  Git(other, {"config", "user.email", "other@example.com"});
  WriteFile(other / "theirs.txt", "t\n");
  CommitAll(other, "theirs");
  Git(other, {"push", "-q"});

  // Each side now has a commit that the other lacks, so the push is no fast-forward and git
  // rejects it.
  WriteFile(ws_ / "ours.txt", "o\n");
  CommitAll(ws_, "ours");
  Answer refused = Push();
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.Error(), "远程分支包含更新，请先拉取并处理差异后再推送");
}

TEST_F(PushTest, ARepositoryOnThisDiskIsNoRemote) {
  const std::filesystem::path marker = work_.path() / "hook-ran";
  // The pre-receive hook belongs to the receiving repository. With a remote on this disk it would
  // run on this machine, and the marker would show it.
  WriteFile(origin_ / "hooks" / "pre-receive", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  std::filesystem::permissions(origin_ / "hooks" / "pre-receive", std::filesystem::perms::owner_all);
  for (const std::string& url : {origin_.string(), "file://" + origin_.string()}) {
    Git(ws_, {"remote", "set-url", "origin", url});
    Answer refused = Push();
    EXPECT_EQ(refused.status, 409) << url;
    // None of the push rules' phrases fits this refusal, so the general message appears.
    EXPECT_EQ(refused.Error(), "推送失败，请检查远程仓库和分支权限") << url;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(Git(origin_, {"for-each-ref"}), "");
}

TEST_F(PushTest, NoBranchNoRemoteOrNoConnection) {
  // A detached head has no branch name, so there is nothing to push.
  Git(ws_, {"checkout", "-q", "--detach"});
  Answer detached = Push();
  EXPECT_EQ(detached.status, 409);
  EXPECT_EQ(detached.Error(), "当前没有可推送的本地分支");
  // Back on a branch, so that the refusals below come from the remote and not from the missing
  // branch.
  Git(ws_, {"checkout", "-q", "main"});

  // The test counts on nothing listening at port 1 of loopback. Git then reports that it is unable
  // to access the URL, which the connection rule picks up.
  Git(ws_, {"remote", "set-url", "origin", "http://127.0.0.1:1/x.git"});
  Answer unreachable = Push();
  EXPECT_EQ(unreachable.status, 409);
  EXPECT_EQ(unreachable.Error(), "暂时无法连接远程仓库，请检查网络后重试");

  Git(ws_, {"remote", "remove", "origin"});
  // backup has to go too: without origin the push would fall back to the first remaining remote.
  Git(ws_, {"remote", "remove", "backup"});
  Answer no_remote = Push();
  EXPECT_EQ(no_remote.status, 409);
  EXPECT_EQ(no_remote.Error(), "当前项目还没有配置远程仓库");
  EXPECT_EQ(Call("POST", "/api/project-git/push").Error(), "无法读取推送请求");
}

}  // namespace
}  // namespace velmar::projectview
