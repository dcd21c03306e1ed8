// Skills on the running program: the list by source, the import of archives crafted with libzip and
// sent by curl -F, the refusals that leave no folder behind, the delete and its limits, and the
// skill market against a loopback stand-in of the registry (directly and through tinyproxy).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/process.h"
#include "tests/support/stub_server.h"
#include "tests/support/tinyproxy.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using testsupport::StubAnswer;

// 10 << 20 is 10,485,760 bytes. The tests use it as the largest file an archive may hold: exactly
// this many bytes unpack, one more is refused. It is also the size of each zero-filled entry in
// ZipBomb.
constexpr size_t kTenMiB = size_t{10} << 20;
// 25 << 20 is 26,214,400 bytes. It bounds two things: the form sent to the import, and the body
// the program accepts from the registry.
constexpr size_t kTwentyFiveMiB = size_t{25} << 20;

// One entry for Archive to write. The name reaches the archive byte for byte, so a test can plant
// "../evil.txt" or "a\\b.txt" and see what the program makes of it. For a folder the content is
// ignored, and so is any mode other than 0.
struct ZipItem {
  std::string name;
  std::string content;
  // A whole st_mode, file type bits included: 0100644 is a regular file with rw-r--r--. Archive
  // shifts it into the upper 16 bits of the external attributes.
  uint32_t mode = 0100644;  // 0: no UNIX attributes at all
  bool folder = false;
  bool stored = false;  // no compression, so that the content sits in the archive as written
};

// The name goes in unquoted and unchecked, so a caller can also build a skill file that has to be
// refused, as with "my skill". Without the two "---" lines the same name line does not count as
// front matter.
std::string SkillMarkdown(std::string_view name) {
  return "---\nname: " + std::string(name) + "\ndescription: a skill for tests\n---\n\nDo the thing.\n";
}

// A file that cannot be opened gives an empty string, not an error, so a comparison with expected
// text then fails in the test itself.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every path below folder, relative to it, sorted.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error code overload keeps a nonexistent folder from throwing: the loop does not run and
  // the result is empty. Tests that expect an empty Tree therefore pass both when the skills
  // folder was not created and when it was created and holds nothing.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(fs::relative(it->path(), folder).string());
  }
  // Directory order is unspecified. Sorting lets tests compare whole lists and lets front() reveal
  // a leftover whose name starts with a dot, since "." sorts before letters.
  std::sort(out.begin(), out.end());
  return out;
}

// The archive with the uncompressed size that its local and central headers declare for the entry
// name set to size, the content left as it is.
std::string WithDeclaredSize(std::string archive, std::string_view name, uint32_t size) {
  // Visits every place where the signature occurs and overwrites the size field of the headers
  // that carry the wanted name. The four numbers are byte offsets from the signature, which differ
  // between the two kinds of header.
  const auto patch = [&](std::string_view signature, size_t name_length_at, size_t name_at, size_t size_at) {
    for (size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 1)) {
      // The name length is a 16-bit little-endian field. The casts to uint8_t matter because a
      // char may be signed, and a byte of 0x80 or more would otherwise turn negative and spoil the
      // sum.
      const size_t length = static_cast<uint8_t>(archive[at + name_length_at]) |
                            static_cast<uint8_t>(archive[at + name_length_at + 1]) << 8;
      // Comparing the full stored length means that a name which merely begins with the wanted one
      // is left alone. It also passes over signature bytes that happen to occur inside file data.
      if (archive.compare(at + name_at, length, name) != 0) continue;
      // Written lowest byte first: a size of 10 becomes 0a 00 00 00.
      for (int i = 0; i < 4; ++i) archive[at + size_at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
  };
  // Both headers have to agree, since a reader may consult either one. Compressed size and
  // checksum stay true, so the declared size is the only false statement in the archive.
  patch(std::string_view("PK\x03\x04", 4), 26, 30, 22);
  patch(std::string_view("PK\x01\x02", 4), 28, 46, 24);
  return archive;
}

// A zip bomb as one is made by hand: SKILL.md, then `copies` entries that each declare, and hold,
// 10 MiB of zeros, all sharing one deflated copy (about 10 KB each).
std::string ZipBomb(std::string_view skill_markdown, int copies) {
  const std::string zeros(kTenMiB, '\0');
  // Sized for poorly compressible input, so the single deflate call with Z_FINISH has room to
  // complete. The string is cut to total_out afterwards.
  std::string deflated(compressBound(zeros.size()), '\0');
  z_stream z{};
  // Negative window bits make zlib emit a raw deflate stream without its own header and trailer,
  // which is the form that zip method 8 holds.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(deflated.data());
  z.avail_out = static_cast<uInt>(deflated.size());
  deflate(&z, Z_FINISH);
  deflated.resize(z.total_out);
  deflateEnd(&z);
  const auto crc = [](std::string_view bytes) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  };
  const uint32_t zeros_crc = crc(zeros);

  // Two buffers grow side by side: archive takes local headers and data, central takes the
  // directory. The directory can only be appended once all entries are in, because it follows the
  // last entry's data.
  std::string archive, central;
  // Appends the low `bytes` bytes of value, lowest first, as zip fields require: 0x04034b50 in 4
  // bytes becomes 50 4b 03 04, which reads "PK" 03 04.
  const auto put = [](std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  int entries = 0;
  const auto add = [&](const std::string& name, std::string_view data, uint16_t method, uint32_t sum, uint32_t size) {
    // Taken before anything is written for this entry, because the directory has to point at the
    // start of the local header.
    const uint64_t offset = archive.size();
    // One pass per header kind. They share the run of fields from the needed version to the extra
    // field length, and the directory's additional fields are written only when local is false.
    // The order of the put calls is the file format, so none can be moved.
    for (std::string* header : {&archive, &central}) {
      const bool local = header == &archive;
      put(*header, local ? 0x04034b50 : 0x02014b50, 4);
      if (!local) put(*header, 0x0314, 2);  // made on UNIX
      put(*header, 20, 2);
      put(*header, 0, 2);
      put(*header, method, 2);
      put(*header, 0, 2);
      put(*header, 0x21, 2);
      put(*header, sum, 4);
      put(*header, data.size(), 4);
      put(*header, size, 4);
      put(*header, name.size(), 2);
      put(*header, 0, 2);
      if (!local) {
        put(*header, 0, 2);
        put(*header, 0, 2);
        put(*header, 0, 2);
        // The UNIX mode sits in the upper half of the external attributes, the same layout that
        // Archive produces through libzip.
        put(*header, uint64_t{0100644} << 16, 4);
        put(*header, offset, 4);
      }
      // The name closes both headers, but only the local one is followed by the data.
      header->append(name);
    }
    archive.append(data);
    ++entries;
  };
  // Method 0 stores the text as it is, so the compressed size, taken from data.size(), equals the
  // uncompressed one.
  add("SKILL.md", skill_markdown, 0, crc(skill_markdown), static_cast<uint32_t>(skill_markdown.size()));
  // Each entry gets its own name, so none is a duplicate, and each declares its true size and
  // checksum. A reader therefore finds nothing wrong with any single entry; only the sum is
  // excessive.
  for (int i = 0; i < copies; ++i) add("zeros-" + std::to_string(i) + ".bin", deflated, 8, zeros_crc, kTenMiB);
  // Has to be read before the directory is appended, since the end record needs the offset where
  // the directory begins.
  const uint64_t central_at = archive.size();
  archive.append(central);
  // The end record that readers look for first. The entry count is written twice, for this disk
  // and for the whole archive, in 16 bits each, and the offsets have 32 bits, so the helper suits
  // fewer than 65,536 entries and less than 4 GiB.
  put(archive, 0x06054b50, 4);
  put(archive, 0, 4);
  put(archive, entries, 2);
  put(archive, entries, 2);
  put(archive, central.size(), 4);
  put(archive, central_at, 4);
  put(archive, 0, 2);
  return archive;
}

// Gives each test its own running program, registry stub and workspace. Tests talk to the program
// over HTTP through Curl, Send and Import, then look at the disk directly with Tree and ReadFile.
// What the registry should reply has to be enqueued before the request that makes the program ask
// for it.
class SkillsProgram : public testing::VelmarProgram {
 protected:
  // The order matters: the stub comes first because its URL is part of the program's environment,
  // and the workspace has to exist and be set as the working folder before the program starts.
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    registry_ = std::move(*stub);
    fs::create_directories(Workspace());
    working_folder_ = Workspace().string();
    // The base URL is given with surplus slashes on purpose. The market tests expect targets such
    // as "/api/v1/search", so the program has to drop them before it adds its own path.
    serving_.emplace(StartServing({{"VELMAR_SKILL_MARKET_URL", registry_->URL("//")}}));
    ASSERT_TRUE(serving_->health) << serving_->child.Output();
  }
  // Runs even when SetUp stopped at a failed assertion, hence the two checks. The program ends
  // before the stub closes, and every test thereby also requires exit status 0 after SIGTERM.
  void TearDown() override {
    if (serving_) {
      serving_->child.Signal(SIGTERM);
      EXPECT_EQ(serving_->child.Wait(30s), 0) << serving_->child.Output();
    }
    if (registry_) registry_->Close();
  }

  // Outside the home folder, whose own ".velmar/skills" would otherwise count as an ancestor's.
  fs::path Workspace() const { return projects_.path() / "workspace"; }
  // Where skills of scope "company" land. The delete request calls the same place source "user",
  // and the list labels it "个人".
  fs::path CompanySkills() const { return home_.path() / ".velmar" / "skills"; }

  // A ZIP archive written by libzip, as bytes.
  std::string Archive(const std::vector<ZipItem>& items) {
    // The counter gives every archive of a test its own file, so building several in a row does
    // not overwrite an earlier one.
    const std::string path = home_.File("crafted-" + std::to_string(archives_++) + ".zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const ZipItem& item : items) {
      zip_int64_t index;
      if (item.folder) {
        index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_RAW);
      } else {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so items has to stay alive until then, which holds because it belongs to the
        // caller of Archive.
        zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
        // ZIP_FL_ENC_RAW keeps the name bytes unmodified, which the tests with backslashes and
        // unsafe paths depend on.
        index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_RAW);
        if (item.stored) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
      }
      EXPECT_GE(index, 0) << item.name << ": " << zip_strerror(archive);
      if (item.mode != 0) {
        const uint32_t mode = item.folder ? 040755 : item.mode;
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16);
      } else {
        // Marking the entry as made on DOS with zero attributes leaves the program no UNIX mode to
        // read, so it has to choose one itself.
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0);
      }
    }
    // Nothing is written before zip_close, so the file is read only after it. For an empty item
    // list libzip leaves no file at all, and ReadFile then returns an empty string, which is what
    // the "no entries" case uploads.
    EXPECT_EQ(zip_close(archive), 0);
    return ReadFile(path);
  }

  // When the body is not JSON, json is null and Error() returns an empty string, so a test that
  // expects a message fails with a readable difference.
  struct Answer {
    int status = 0;
    Json json;
    std::string Error() const {
      return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : "";
    }
  };

  // curl against the program: its status and the JSON it answered.
  Answer Curl(const std::string& method, const std::string& target, std::vector<std::string> args) {
    // The body goes to a file so that curl's standard output holds only the status from -w, such
    // as "200". The file is reused, but its content is parsed into the Answer before the next call
    // can overwrite it.
    const std::string body = home_.File("curl.body");
    args.insert(args.begin(), {"-sS", "-o", body, "-w", "%{http_code}", "-X", method});
    args.push_back("http://127.0.0.1:" + std::to_string(port_) + target);
    auto curl = testsupport::ChildProcess::Start("/usr/bin/curl", args, {}, home_.File("curl.out"));
    EXPECT_TRUE(curl) << curl.error().Text();
    // EXPECT_TRUE does not stop the function, so this return keeps a failed start from being
    // dereferenced. The caller sees status 0.
    if (!curl) return {};
    // An HTTP error status still gives exit code 0, because curl runs without -f. Anything else
    // means that the exchange itself failed.
    EXPECT_EQ(curl->Wait(120s), 0) << curl->Output();
    return {std::atoi(curl->Output().c_str()), base::ParseJson(ReadFile(body)).value_or(Json())};
  }
  // For bodies that are valid JSON. Tests of malformed bodies call Curl with the raw text.
  Answer Send(const std::string& method, const std::string& target, const Json& body) {
    return Curl(method, target, {"-H", "Content-Type: application/json", "--data-binary", body.dump()});
  }
  Answer Import(const std::string& archive, std::vector<std::string> fields = {"scope=company"}) {
    const std::string path = home_.File("upload.zip");
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before curl opens the file.
    std::ofstream(path, std::ios::binary) << archive;
    std::vector<std::string> args = {"-F", "file=@" + path};
    for (const std::string& field : fields) args.insert(args.end(), {"-F", field});
    return Curl("POST", "/api/skills/import", args);
  }

  // Picks out one source by its label and keeps the order of the answer. Tests need the filter
  // because the list also carries "系统" skills that they did not create.
  static std::vector<std::string> SkillNames(const Json& skills, std::string_view label) {
    std::vector<std::string> names;
    for (const Json& skill : skills) {
      if (skill["sourceLabel"] == label) names.push_back(skill["name"].get<std::string>());
    }
    return names;
  }

  // Puts a skill on disk without the import, for tests where the import is not the subject.
  void WriteSkill(const fs::path& folder, std::string_view name) {
    fs::create_directories(folder);
    std::ofstream(folder / "SKILL.md") << SkillMarkdown(name);
  }

  testsupport::TempDir projects_;
  std::unique_ptr<testsupport::StubServer> registry_;
  // Optional, so that TearDown can tell whether the program was ever started.
  std::optional<Serving> serving_;
  int archives_ = 0;
};

// The skills are written after the program has started, so the list has to come from the disk at
// the time of the request.
TEST_F(SkillsProgram, ListsSkillsByTheirSource) {
  WriteSkill(Workspace() / ".velmar" / "skills" / "proj-skill", "proj-skill");
  WriteSkill(CompanySkills() / "home-skill", "home-skill");
  const fs::path other = projects_.path() / "other";
  fs::create_directories(other);

  const Answer listed = Curl("GET", "/api/skills?workspace_path=" + Workspace().string(), {});
  ASSERT_EQ(listed.status, 200) << listed.json.dump();
  EXPECT_EQ(SkillNames(listed.json["skills"], "项目"), std::vector<std::string>{"proj-skill"});
  EXPECT_EQ(SkillNames(listed.json["skills"], "个人"), std::vector<std::string>{"home-skill"});
  EXPECT_FALSE(SkillNames(listed.json["skills"], "系统").empty()) << listed.json.dump();

  // Without a workspace the program's working folder (the workspace) decides.
  const Answer working = Curl("GET", "/api/skills", {});
  ASSERT_EQ(working.status, 200);
  EXPECT_EQ(SkillNames(working.json["skills"], "项目"), std::vector<std::string>{"proj-skill"});
  // The sibling folder has no ".velmar", so the project skill must not show up: the parameter
  // takes precedence over the working folder.
  const Answer elsewhere = Curl("GET", "/api/skills?workspace_path=" + other.string(), {});
  ASSERT_EQ(elsewhere.status, 200);
  EXPECT_TRUE(SkillNames(elsewhere.json["skills"], "项目").empty());
}

TEST_F(SkillsProgram, ImportWritesTheWholeSkillOnceOnly) {
  // Each entry covers one rule: quotes around the name are removed, a backslash separates folders,
  // "./docs//x.md" becomes docs/x.md, the executable bit survives, an entry without a mode gets a
  // default, and an empty folder is created.
  const std::string archive =
      Archive({{.name = "SKILL.md", .content = "---\nname: 'my-skill'\ndescription: d\n---\nbody\n"},
               {.name = "a\\b.txt", .content = "backslash"},
               {.name = "./docs//x.md", .content = "doc"},
               {.name = "bin/run.sh", .content = "#!/bin/sh\n", .mode = 0100755},
               {.name = "plain.txt", .content = "no mode", .mode = 0},
               {.name = "empty/", .folder = true}});
  const Answer imported = Import(archive);
  ASSERT_EQ(imported.status, 200) << imported.json.dump();
  const fs::path target = CompanySkills() / "my-skill";
  EXPECT_EQ(imported.json["imported"], true);
  EXPECT_EQ(imported.json["name"], "my-skill");
  EXPECT_EQ(imported.json["path"], target.string());
  EXPECT_EQ(SkillNames(imported.json["skills"], "个人"), std::vector<std::string>{"my-skill"});
  EXPECT_EQ(Tree(target), (std::vector<std::string>{"SKILL.md", "a", "a/b.txt", "bin", "bin/run.sh", "docs",
                                                    "docs/x.md", "empty", "plain.txt"}));
  EXPECT_EQ(ReadFile(target / "a" / "b.txt"), "backslash");
  EXPECT_EQ(ReadFile(target / "docs" / "x.md"), "doc");
  struct stat st {};
  ASSERT_EQ(::stat((target / "bin" / "run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((target / "plain.txt").c_str(), &st), 0);
  // The entry without UNIX attributes ends up with 0644, not with 0, which would make it
  // unreadable.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Tree(CompanySkills()).front(), "my-skill") << "no temporary folder is left";

  // The edit makes the file differ from the archive, so a second import that overwrote it, even
  // with equal content, would be noticed.
  std::ofstream(target / "SKILL.md", std::ios::app) << "edited\n";
  const std::string edited = ReadFile(target / "SKILL.md");
  const Answer again = Import(archive);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.Error(), "技能已存在，请先删除后再导入");
  EXPECT_EQ(ReadFile(target / "SKILL.md"), edited);
  // Tree(target) has 9 paths and the skill's own folder adds one, so 10 are expected. A temporary
  // folder left by the refused import would raise the count.
  EXPECT_EQ(Tree(CompanySkills()).size(), Tree(target).size() + 1);

  // A project import lands in the workspace's folder, which is created when missing.
  const fs::path project = projects_.path() / "new-project";
  // The same archive is accepted here although the company already has the skill, so a duplicate
  // is judged within one target folder only.
  const Answer in_project = Import(archive, {"scope=project", "workspace_path=" + project.string()});
  ASSERT_EQ(in_project.status, 200) << in_project.json.dump();
  EXPECT_EQ(in_project.json["path"], (project / ".velmar" / "skills" / "my-skill").string());
  EXPECT_EQ(SkillNames(in_project.json["skills"], "项目"), std::vector<std::string>{"my-skill"});
}

TEST_F(SkillsProgram, RefusedArchivesLeaveNothingBehind) {
  const ZipItem skill{.name = "SKILL.md", .content = SkillMarkdown("my-skill")};
  // 513 entries is one above the limit. Entry 0 is then replaced by the skill file, so the count
  // is the only thing wrong, and the first 512 of them form the largest archive that passes.
  std::vector<ZipItem> many(513, ZipItem{.content = "x"});
  for (size_t i = 0; i < many.size(); ++i) many[i].name = "f" + std::to_string(i) + ".txt";
  many[0] = skill;
  std::vector<ZipItem> most(many.begin(), many.begin() + 512);
  const std::string big(kTenMiB + 1, 'a');
  const std::string limit(kTenMiB, 'a');
  // Stored, so that the content can be broken without the archive knowing.
  std::string bad_crc =
      Archive({skill, {.name = "data.txt", .content = "checksummed content", .stored = true}});
  // The replacement has the same 11 bytes in length, so all offsets stay valid and only the
  // recorded checksum no longer fits.
  bad_crc.replace(bad_crc.find("checksummed"), 11, "CHECKSUMMED");
  struct Case {
    std::string what;
    std::string archive;
    int status;
    std::string error;
  };
  // Every case but those about SKILL.md itself carries a valid skill file or fails before one is
  // looked for, so the message belongs to the rule under test. In "file larger than declared" the
  // headers say 10 bytes while 10 MiB + 1 come out, so the limit has to count what is really
  // unpacked.
  const std::vector<Case> cases = {
      {"no entries", Archive({}), 400, "技能包文件数量不正确"},
      {"513 entries", Archive(many), 400, "技能包文件数量不正确"},
      {"parent segment", Archive({skill, {.name = "../evil.txt", .content = "x"}}), 400,
       "技能包包含不安全路径：../evil.txt"},
      {"absolute", Archive({skill, {.name = "/abs.txt", .content = "x"}}), 400,
       "技能包包含不安全路径：/abs.txt"},
      {"drive", Archive({skill, {.name = "C:/x.txt", .content = "x"}}), 400,
       "技能包包含不安全路径：C:/x.txt"},
      {"inner parent", Archive({skill, {.name = "a/../b", .content = "x"}}), 400,
       "技能包包含不安全路径：a/../b"},
      {"skill in a folder", Archive({{.name = "my-skill/SKILL.md", .content = SkillMarkdown("my-skill")}}),
       400, "技能包缺少根目录 SKILL.md"},
      {"lower-case skill file", Archive({{.name = "skill.md", .content = SkillMarkdown("my-skill")}}), 400,
       "技能包缺少根目录 SKILL.md"},
      {"name with a space", Archive({{.name = "SKILL.md", .content = SkillMarkdown("my skill")}}), 400,
       "SKILL.md 中的 name 不正确"},
      {"no front matter", Archive({{.name = "SKILL.md", .content = "name: my-skill\n"}}), 400,
       "SKILL.md 中的 name 不正确"},
      {"file too large", Archive({skill, {.name = "big.txt", .content = big}}), 400,
       "技能包内文件过大：big.txt"},
      {"file larger than declared",
       WithDeclaredSize(Archive({skill, {.name = "big.txt", .content = big}}), "big.txt", 10), 400,
       "技能包内文件过大：big.txt"},
      {"skill file too large", Archive({{.name = "SKILL.md", .content = SkillMarkdown("my-skill") + big}}),
       400, "技能包内 SKILL.md 过大"},
      {"bad checksum", bad_crc, 400, "读取技能文件失败："},
      {"not a zip", "plain text", 400, "技能包不是有效 zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Import(c.archive);
    EXPECT_EQ(answer.status, c.status) << answer.json.dump();
    // Only the beginning is compared, because the checksum message continues with a detail after
    // the colon.
    EXPECT_TRUE(answer.Error().starts_with(c.error)) << answer.Error();
    // Checked after each case, since all cases share one target folder and a leftover would
    // otherwise be blamed on a later one.
    EXPECT_TRUE(Tree(CompanySkills()).empty()) << Tree(CompanySkills()).size();
  }

  const std::vector<std::pair<std::string, std::string>> passing = {
      {"512 entries", Archive(most)},
      {"a file of 10 MiB", Archive({skill, {.name = "big.txt", .content = limit}})}};
  for (const auto& [what, archive] : passing) {
    SCOPED_TRACE(what);
    const Answer answer = Import(archive);
    EXPECT_EQ(answer.status, 200) << answer.json.dump();
    // Both archives install "my-skill", so without the removal the second would be answered with
    // 409.
    fs::remove_all(CompanySkills() / "my-skill");
  }
}

// About 5 MB that unpack to 5 GB: refused once what was written passes the bound, whatever each
// entry declares, and nothing is left; the market's download goes through the same installer.
TEST_F(SkillsProgram, AZipBombIsRefused) {
  // 511 copies and SKILL.md make 512 entries, exactly the permitted count, and each copy is
  // exactly 10 MiB. Neither of those limits applies, which leaves the total of 5,110 MiB as the
  // only ground for refusal.
  const std::string bomb = ZipBomb(SkillMarkdown("bomb"), 511);
  // The window shows that the archive is small enough for the 25 MiB upload limit, so the refusal
  // comes from unpacking and not from the form.
  ASSERT_GT(bomb.size(), size_t{4} << 20);
  ASSERT_LT(bomb.size(), size_t{8} << 20);
  const Answer imported = Import(bomb);
  EXPECT_EQ(imported.status, 400) << imported.json.dump();
  EXPECT_EQ(imported.Error(), "技能包解压后超过 64MB");
  EXPECT_TRUE(Tree(CompanySkills()).empty()) << Tree(CompanySkills()).size();

  registry_->Enqueue("GET /api/v1/download", StubAnswer::Body(200, bomb, "application/zip"));
  const Answer bought = Send("POST", "/api/skill-market/purchase", {{"slug", "bomb"}, {"scope", "company"}});
  // The same refusal is 502 here, because the archive came from the registry, while an archive
  // sent by the user gives 400. The installer's message is kept behind the market's prefix.
  EXPECT_EQ(bought.status, 502) << bought.json.dump();
  EXPECT_EQ(bought.Error(), "从 ClawHub 采购技能失败：技能包解压后超过 64MB");
  EXPECT_TRUE(Tree(CompanySkills()).empty());

  // Up to the bound an archive unpacks: six files of 10 MiB and the skill.
  const Answer within = Import(ZipBomb(SkillMarkdown("within"), 6));
  // Six copies are 60 MiB, and the short skill file keeps the sum below 64 MiB. A seventh would
  // make 70.
  EXPECT_EQ(within.status, 200) << within.json.dump();
}

// A project's ".velmar" that an agent made a link to elsewhere does not carry an import or a
// purchase out of the workspace.
TEST_F(SkillsProgram, ATargetReachedThroughALinkIsRefused) {
  const fs::path outside = projects_.path() / "outside";
  fs::create_directories(outside);
  // The link replaces ".velmar" itself, so the final path looks as if it lay inside the workspace
  // while writes would land in outside.
  fs::create_directory_symlink(outside, Workspace() / ".velmar");
  const std::string archive = Archive({{.name = "SKILL.md", .content = SkillMarkdown("my-skill")}});
  const Answer imported = Import(archive, {"scope=project", "workspace_path=" + Workspace().string()});
  EXPECT_EQ(imported.status, 400) << imported.json.dump();
  EXPECT_EQ(imported.Error(), "技能目录路径包含符号链接：" + (Workspace() / ".velmar").string());
  const Answer bought = Send("POST", "/api/skill-market/purchase",
                             {{"slug", "my-skill"}, {"scope", "project"}, {"workspace_path", Workspace().string()}});
  EXPECT_EQ(bought.status, 400) << bought.json.dump();
  // The purchase fails with the plain 400 message, without the market's prefix, because the target
  // is checked before the registry is asked. The download count of 0 confirms that order.
  EXPECT_EQ(bought.Error(), imported.Error());
  EXPECT_EQ(registry_->Count("GET /api/v1/download"), 0u);
  EXPECT_TRUE(Tree(outside).empty()) << Tree(outside).size();
}

TEST_F(SkillsProgram, RefusedFormsSayWhatIsWrong) {
  const std::string archive = Archive({{.name = "SKILL.md", .content = SkillMarkdown("my-skill")}});
  // The scope is case-sensitive: "Company" is not "company".
  EXPECT_EQ(Import(archive, {"scope=Company"}).Error(), "采购范围不正确");
  EXPECT_EQ(Import(archive, {"scope=project"}).Error(), "请先选择一个项目目录");
  // A path of spaces counts as none given.
  EXPECT_EQ(Import(archive, {"scope=project", "workspace_path=   "}).Error(), "请先选择一个项目目录");

  const std::string huge = home_.File("huge.bin");
  // The file alone is one byte over the limit, before the form's own boundary lines are added.
  std::ofstream(huge, std::ios::binary) << std::string(kTwentyFiveMiB + 1, 'z');
  const Answer too_large = Curl("POST", "/api/skills/import", {"-F", "file=@" + huge, "-F", "scope=company"});
  EXPECT_EQ(too_large.status, 400);
  EXPECT_EQ(too_large.Error(), "导入文件过大或表单格式不正确");

  const Answer no_file = Curl("POST", "/api/skills/import", {"-F", "scope=company"});
  EXPECT_EQ(no_file.status, 400);
  EXPECT_EQ(no_file.Error(), "请选择要导入的技能 zip 包");
  // A JSON body is not a multipart form, and it gets the same message as an oversized one.
  const Answer not_a_form = Send("POST", "/api/skills/import", Json{{"scope", "company"}});
  EXPECT_EQ(not_a_form.Error(), "导入文件过大或表单格式不正确");
  EXPECT_TRUE(Tree(CompanySkills()).empty());
}

TEST_F(SkillsProgram, DeleteRemovesOnlyCompanyAndProjectSkills) {
  WriteSkill(CompanySkills() / "my-skill", "my-skill");
  WriteSkill(Workspace() / ".velmar" / "skills" / "proj-skill", "proj-skill");
  const fs::path kept = home_.path() / "kept";
  fs::create_directories(kept);
  std::ofstream(kept / "keep.txt") << "keep";
  // The skill contains a link to a folder outside it. The delete has to remove the link without
  // following it, which keep.txt verifies below.
  fs::create_directory_symlink(kept, CompanySkills() / "my-skill" / "link");

  struct Case {
    std::string what;
    std::string body;
    int status;
    std::string error;
  };
  // Bodies are held as text so that the table can include one that is not JSON. Only the unknown
  // skill gives 404; the others are faults of the request and give 400. None of them may touch the
  // two skills that the deletes below still need.
  const std::vector<Case> cases = {
      {"built-in", Json{{"name", "x"}, {"source", "builtin"}}.dump(), 400, "只能删除公司级或项目级技能"},
      {"blank name", Json{{"name", "  "}, {"source", "user"}}.dump(), 400, "技能名称不能为空"},
      {"unknown", Json{{"name", "nobody"}, {"source", "user"}}.dump(), 404, "未找到要删除的技能"},
      {"not JSON", "{name", 400, "删除请求格式不正确"},
      {"project without workspace",
       Json{{"name", "proj-skill"}, {"source", "project"}, {"workspace_path", ""}}.dump(), 400,
       "请先选择一个项目目录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer =
        Curl("DELETE", "/api/skills", {"-H", "Content-Type: application/json", "--data-binary", c.body});
    EXPECT_EQ(answer.status, c.status) << answer.json.dump();
    EXPECT_EQ(answer.Error(), c.error);
  }

  // The spaces around the name are trimmed before the lookup.
  const Answer deleted = Send("DELETE", "/api/skills", {{"name", " my-skill "}, {"source", "user"}});
  ASSERT_EQ(deleted.status, 200) << deleted.json.dump();
  EXPECT_EQ(deleted.json["deleted"], true);
  EXPECT_TRUE(SkillNames(deleted.json["skills"], "个人").empty());
  EXPECT_FALSE(fs::exists(CompanySkills() / "my-skill"));
  EXPECT_EQ(ReadFile(kept / "keep.txt"), "keep");

  const Answer project =
      Send("DELETE", "/api/skills",
           {{"name", "proj-skill"}, {"source", "project"}, {"workspace_path", Workspace().string()}});
  ASSERT_EQ(project.status, 200) << project.json.dump();
  EXPECT_FALSE(fs::exists(Workspace() / ".velmar" / "skills" / "proj-skill"));
  // Only the skill's own folder goes; the skills folder above it stays, even when it is now empty.
  EXPECT_TRUE(fs::exists(Workspace() / ".velmar" / "skills"));
}

TEST_F(SkillsProgram, MarketSearchesAndListsTheRegistry) {
  registry_->Enqueue("GET /api/v1/search", StubAnswer::Body(200, Json{{"results",
                                                                       {{{"score", 3.5},
                                                                         {"slug", "pdf-tools"},
                                                                         {"displayName", "PDF Tools"},
                                                                         {"summary", "pdfs"},
                                                                         {"version", "1.2.0"},
                                                                         {"ownerHandle", "alice"}}}}}
                                                                     .dump()));
  // The query arrives as "pdf%20tools", is decoded, and goes out to the registry as "pdf+tools",
  // as the target below shows.
  const Answer searched = Curl("GET", "/api/skill-market?query=pdf%20tools", {});
  ASSERT_EQ(searched.status, 200) << searched.json.dump();
  // The program renames ownerHandle to owner and adds a security block with status "unknown", as
  // the registry's reply carries none.
  EXPECT_EQ(searched.json["skills"],
            Json::parse(R"([{"slug":"pdf-tools","displayName":"PDF Tools","summary":"pdfs",
      "owner":"alice","version":"1.2.0","score":3.5,"security":{"status":"unknown","hasWarnings":false}}])"));
  const testsupport::RecordedRequest search = registry_->Requests("GET /api/v1/search").at(0);
  EXPECT_EQ(search.target, "/api/v1/search?limit=24&nonSuspiciousOnly=true&q=pdf+tools");
  // The request must carry no credentials, and its User-Agent must not reveal the program's name.
  EXPECT_FALSE(search.HasHeader("Authorization"));
  EXPECT_FALSE(search.HasHeader("Cookie"));
  EXPECT_EQ(search.Header("User-Agent").find("velmar"), std::string::npos);

  // The list form differs from the search form: the version comes from tags.latest, and installs
  // from installsAllTime. The 9 and the 0 are different so that a mix-up with installsCurrent
  // would show.
  const Json item = {
      {"slug", "a"},
      {"displayName", "A"},
      {"summary", "s"},
      {"tags", {{"latest", "2.0.0"}}},
      {"stats", {{"downloads", 7}, {"installsAllTime", 9}, {"installsCurrent", 0}, {"stars", 2}}}};
  // Replies are handed out in the order they were queued. The first list is empty, which makes the
  // program ask again without nonSuspiciousOnly, and the second reply then supplies the item.
  registry_->Enqueue("GET /api/v1/skills", StubAnswer::Body(200, R"({"items":[]})"));
  registry_->Enqueue("GET /api/v1/skills", StubAnswer::Body(200, Json{{"items", {item}}}.dump()));
  const Answer trending = Curl("GET", "/api/skill-market", {});
  ASSERT_EQ(trending.status, 200) << trending.json.dump();
  EXPECT_EQ(trending.json["skills"],
            Json::parse(R"([{"slug":"a","displayName":"A","summary":"s","version":"2.0.0",
      "downloads":7,"installs":9,"stars":2,"security":{"status":"unknown","hasWarnings":false}}])"));
  const auto lists = registry_->Requests("GET /api/v1/skills");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].target, "/api/v1/skills?limit=24&nonSuspiciousOnly=true&sort=trending");
  EXPECT_EQ(lists[1].target, "/api/v1/skills?limit=24&sort=trending");

  // Through the settings' proxy.
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  // The setting has to take effect in the running program, as there is no restart before the next
  // search.
  ASSERT_EQ(Send("PUT", "/api/settings/proxy", {{"http", (*proxy)->URL()}}).status, 200);
  registry_->Enqueue("GET /api/v1/search", StubAnswer::Body(200, R"({"results":[]})"));
  const Answer proxied = Curl("GET", "/api/skill-market?query=x", {});
  EXPECT_EQ(proxied.status, 200) << proxied.json.dump();
  // A request sent through a proxy names the full URL, so finding it in the log shows that the
  // search did not go to the stub directly.
  EXPECT_NE((*proxy)->Log().find("GET " + registry_->URL("/api/v1/search")), std::string::npos)
      << (*proxy)->Log();
}

TEST_F(SkillsProgram, MarketFailuresAreBadGateway) {
  // The prefix for reading the list. A search that fails has its own prefix, checked at the end of
  // this test.
  constexpr std::string_view kPrefix = "读取 ClawHub 技能市场失败：";
  struct Case {
    std::string what;
    StubAnswer answer;
    int status;
    std::string error;  // after the prefix
  };
  // The rules covered: Retry-After is trimmed and quoted when present, an empty error body falls
  // back to the status line, otherwise the first line with text is used, trimmed, and the size
  // limit applies to error replies as well as to successful ones.
  std::vector<Case> cases = {
      {"429 with Retry-After", StubAnswer::Body(429, "").Header("Retry-After", " 30 "), 502,
       "ClawHub 请求过于频繁，请 30 秒后重试"},
      {"429", StubAnswer::Body(429, "slow down"), 502, "ClawHub 请求过于频繁，请稍后重试"},
      {"500 empty", StubAnswer::Body(500, ""), 502, "ClawHub 返回错误：500 Internal Server Error"},
      {"500 lines", StubAnswer::Body(500, "\n\n  first line  \nsecond\n"), 502,
       "ClawHub 返回错误：first line"},
      {"too large", StubAnswer::Body(200, std::string(kTwentyFiveMiB + 1, ' ')), 502, "ClawHub 响应过大"},
      {"too large error", StubAnswer::Body(500, std::string(kTwentyFiveMiB + 1, ' ')), 502,
       "ClawHub 响应过大"},
      {"not JSON", StubAnswer::Body(200, "<html>"), 502, "ClawHub 返回内容无法解析"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry_->Enqueue("GET /api/v1/skills", c.answer);
    const Answer answer = Curl("GET", "/api/skill-market", {});
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.Error(), std::string(kPrefix) + c.error);
  }
  // Exactly the limit passes: 25 MiB of JSON.
  registry_->Enqueue("GET /api/v1/skills",
                     StubAnswer::Body(200, std::string(kTwentyFiveMiB - 12, ' ') + R"({"items":[]})"));
  // The reply above is padded with 25 MiB - 12 spaces, and {"items":[]} has 12 characters, so it
  // is exactly at the limit. As its list is empty, the program asks a second time, and this is the
  // reply for that request.
  registry_->Enqueue("GET /api/v1/skills", StubAnswer::Body(200, R"({"items":[]})"));
  const Answer at_limit = Curl("GET", "/api/skill-market", {});
  EXPECT_EQ(at_limit.status, 200) << at_limit.json.dump();
  EXPECT_EQ(at_limit.json["skills"], Json::array());

  // With the stub closed the connection itself fails. TearDown calls Close once more, so Close has
  // to tolerate being called twice.
  registry_->Close();
  const Answer refused = Curl("GET", "/api/skill-market?query=x", {});
  EXPECT_EQ(refused.status, 502);
  EXPECT_TRUE(refused.Error().starts_with("搜索 ClawHub 技能失败：无法连接 ClawHub：")) << refused.Error();
}

TEST_F(SkillsProgram, PurchaseInstallsTheRegistrysArchive) {
  const std::string archive = Archive(
      {{.name = "SKILL.md", .content = SkillMarkdown("pdf-tools")}, {.name = "docs/x.md", .content = "doc"}});
  registry_->Enqueue("GET /api/v1/download", StubAnswer::Body(200, archive, "application/zip"));
  // The slug is sent with spaces around it; the download target below shows that it was trimmed.
  const Answer bought =
      Send("POST", "/api/skill-market/purchase", {{"slug", " pdf-tools "}, {"scope", "company"}});
  ASSERT_EQ(bought.status, 200) << bought.json.dump();
  const fs::path target = CompanySkills() / "pdf-tools";
  EXPECT_EQ(bought.json["installed"], true);
  EXPECT_EQ(bought.json["path"], target.string());
  EXPECT_EQ(SkillNames(bought.json["skills"], "个人"), std::vector<std::string>{"pdf-tools"});
  EXPECT_EQ(ReadFile(target / "docs" / "x.md"), "doc");
  ASSERT_EQ(registry_->Count("GET /api/v1/download"), 1u);
  EXPECT_EQ(registry_->Requests("GET /api/v1/download")[0].target,
            "/api/v1/download?slug=pdf-tools&tag=latest");

  // Buying an installed skill succeeds without a new download, unlike an import of an existing
  // one, which gives 409. The count stays at 1.
  const Answer again =
      Send("POST", "/api/skill-market/purchase", {{"slug", "pdf-tools"}, {"scope", "company"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json["installed"], true);
  EXPECT_EQ(registry_->Count("GET /api/v1/download"), 1u);

  struct Case {
    std::string what;
    std::string body;
    std::string error;
  };
  // All of these are refused with 400 before the registry is contacted, which the unchanged
  // download count after the loop confirms.
  const std::vector<Case> refused = {
      {"long slug", Json{{"slug", std::string(129, 'a')}, {"scope", "company"}}.dump(), "技能标识不正确"},
      {"leading dash", Json{{"slug", "-x"}, {"scope", "company"}}.dump(), "技能标识不正确"},
      {"not JSON", "{slug", "采购请求格式不正确"},
      {"bad scope", Json{{"slug", "x"}, {"scope", "everyone"}}.dump(), "采购范围不正确"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const Answer answer = Curl("POST", "/api/skill-market/purchase",
                               {"-H", "Content-Type: application/json", "--data-binary", c.body});
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.Error(), c.error);
  }
  EXPECT_EQ(registry_->Count("GET /api/v1/download"), 1u);

  // The skill file lies one folder down, which the installer refuses just as it does for an
  // import.
  registry_->Enqueue(
      "GET /api/v1/download",
      StubAnswer::Body(200, Archive({{.name = "inner/SKILL.md", .content = SkillMarkdown("x")}})));
  const Answer no_skill =
      Send("POST", "/api/skill-market/purchase", {{"slug", "broken"}, {"scope", "company"}});
  EXPECT_EQ(no_skill.status, 502);
  EXPECT_EQ(no_skill.Error(), "从 ClawHub 采购技能失败：技能包缺少根目录 SKILL.md");
  // The skill bought earlier is still the first entry, so the failed purchase left no temporary
  // folder that would sort before it.
  EXPECT_EQ(Tree(CompanySkills()).front(), "pdf-tools");
  EXPECT_FALSE(fs::exists(CompanySkills() / "broken"));

  // The rate limit message is the same one the list gives, here behind the purchase's prefix.
  registry_->Enqueue("GET /api/v1/download", StubAnswer::Body(429, "").Header("Retry-After", "30"));
  EXPECT_EQ(Send("POST", "/api/skill-market/purchase", {{"slug", "limited"}, {"scope", "company"}}).Error(),
            "从 ClawHub 采购技能失败：ClawHub 请求过于频繁，请 30 秒后重试");
}

}  // namespace
}  // namespace velmar
