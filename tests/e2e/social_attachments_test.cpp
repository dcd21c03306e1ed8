// Online attachments on the running velmar, with a StubServer playing the cloud: uploads through
// the multipart endpoint into the cache and on to the cloud, the content endpoint (served from the
// cache, fetched on demand, typed by the bytes), the local event stream, the automatic download of
// a pending image after a restart (read raw and by the eventsource package) and the start that
// cannot make its cache. Fixtures are pictures ImageMagick wrote; hashes come from sha256sum; rows
// are read and written with the sqlite3 CLI.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "internal/base/json.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/api_call.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/http_client.h"
#include "tests/support/multipart_form.h"
#include "tests/support/process.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ExpectError;
using testsupport::FormPart;
using testsupport::MultipartForm;
using testsupport::StubAnswer;

// Exercises uploads, downloads and the local event stream, comparing the program's answers with
// the stub's recorded requests, the blob files on disk and the database rows. Rows come from real
// uploads or are inserted directly to set up a state. A fetched attachment's row moves to
// available and its local_path names a blob filed under the hash of its bytes, which is how
// records with equal content share one file. Tests that stop and serve again keep the home and the
// stub, so the sign-in, queued answers and request counts carry over.
constexpr std::string_view kLoginRoute = "POST /v1/auth/login";
constexpr std::string_view kUploadRoute = "POST /v1/social-attachments";

// Gives a hash computed independently of the program. The output line begins with 64 lower-case
// hex digits, which substr keeps. The temporary stream is closed before the command reads the
// file, and the path must not contain a single quote.
std::string Sha256(const std::string& bytes, const fs::path& scratch) {
  std::ofstream(scratch, std::ios::binary) << bytes;
  return testsupport::ShellOutput("sha256sum '" + scratch.string() + "'").substr(0, 64);
}

// The file comes last because the program needs the other fields before it; the first refused case
// below sends them after it.
std::vector<FormPart> Upload(std::string id, std::string bytes, std::string filename = "photo.png") {
  return {{"id", std::move(id)}, {"target_type", "friend"}, {"target_id", "friend-1"},
          {"file", std::move(bytes), std::move(filename)}};
}

// A record the cloud would call available. Any kind other than "image" gets the PDF media type,
// and the expiry lies far ahead unless a test passes a past one.
base::Json CloudRecord(const std::string& id, const std::string& kind, const std::string& name, size_t size,
                       const std::string& sha, const std::string& expires_at = "2099-01-01T00:00:00Z") {
  return {{"id", id},           {"kind", kind},          {"name", name},
          {"media_type", kind == "image" ? "image/png" : "application/pdf"},
          {"size_bytes", size}, {"sha256", sha},         {"status", "available"},
          {"expires_at", expires_at}, {"created_at", "2026-03-01T10:00:00Z"}, {"updated_at", "2026-03-01T10:00:00Z"}};
}

// Wraps the record in the data.attachment envelope that the program expects from an upload.
StubAnswer Created(const base::Json& record) {
  return StubAnswer::Body(201, base::EncodeJson(base::Json{{"data", {{"attachment", record}}}}));
}

// The picture and its hash are made anew for each test, and a test can upload the bytes, serve
// them from the stub or put the hash into a row.
class SocialAttachmentsProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    auto started = testsupport::StubServer::Start();
    ASSERT_TRUE(started) << started.error().Text();
    cloud_ = std::move(*started);
    png_ = Picture("-size 40x30 xc:orange", "photo.png");
    png_sha_ = Sha256(png_, home_.path() / "scratch");
  }
  // The last test never calls Serve, so Stop has to cope with nothing running.
  void TearDown() override { Stop(); }

  // A failing convert is recorded as a test failure, but the function still goes on to read the
  // file.
  std::string Picture(const std::string& args, const std::string& name) {
    const fs::path out = home_.path() / name;
    EXPECT_EQ(std::system(("/usr/bin/convert " + args + " '" + out.string() + "'").c_str()), 0);
    return testsupport::ReadFile(out);
  }

  void Serve() { VelmarProgram::Serve(testsupport::CloudEnv(cloud_->URL(), home_.path())); }

  // An empty login body will do, because the stub answers from its queue without checking it. Rows
  // that tests insert for user-1 belong to the account signed in here.
  void SignIn() {
    cloud_->Enqueue(std::string(kLoginRoute), testsupport::SignedIn(200, "at-1", "rt-1"));
    auto login = Call("POST", "/api/social/auth/login", "{}");
    ASSERT_EQ(login.status, 200) << login.body;
  }

  // The content type carries the boundary that MultipartForm writes, so the two have to be used
  // together.
  testsupport::ApiAnswer PostForm(const std::string& body) {
    return Call("POST", "/api/social/attachments", body, {{"Content-Type", testsupport::kFormContentType}});
  }

  fs::path StateDir() const { return home_.path() / ".velmar" / "workspaces"; }
  // A blob is filed under the first two digits of its hash: a hash beginning ab12 lies at
  // blobs/ab/ab12 and so on.
  fs::path BlobOf(const std::string& sha) const {
    return StateDir() / "social-attachments" / "blobs" / sha.substr(0, 2) / sha;
  }
  // Counts regular files only, so the two-digit directories add nothing. The iterator throws if
  // the directory is missing, so the program must have started once.
  size_t Blobs() const {
    size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(StateDir() / "social-attachments" / "blobs")) {
      n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
  }
  // A file left here would be an upload or download that was neither finished nor cleaned up.
  // is_empty throws when the directory does not exist.
  bool IncomingEmpty() const { return fs::is_empty(StateDir() / "social-attachments" / "incoming"); }
  // The CLI joins columns with | and ends a row with a newline, as in "available|friend\n". No
  // matching row gives "".
  std::string Row(const std::string& id, const std::string& columns = "status") {
    return testsupport::RunSqliteCli(StateDB(), "SELECT " + columns + " FROM social_attachments WHERE id = '" + id + "';");
  }
  // A record as the cloud's message events leave it, written beside the running program.
  void Insert(const std::string& account, const std::string& id, const std::string& kind, const std::string& status,
              size_t size, const std::string& sha, const std::string& expires_at, const std::string& local_path = "") {
    // The values are given by position, so they must follow the table's column order and number
    // exactly. Name and media type are report.pdf and application/pdf even for rows of kind image.
    testsupport::RunSqliteCli(
        StateDB(), "INSERT INTO social_attachments VALUES ('" + id + "', '" + account + "', 'm-1', 'friend', 'friend-1', '" +
                       kind + "', 'report.pdf', 'application/pdf', " + std::to_string(size) + ", '" + sha + "', '" +
                       local_path + "', '" + status + "', '" + expires_at +
                       "', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z');");
  }

  // Tries again every 20 ms and gives false once kStateWait has passed, so callers put the result
  // into an assertion.
  static bool Until(const std::function<bool()>& done) {
    return testsupport::Eventually(done, testsupport::kStateWait, 20ms);
  }

  std::unique_ptr<testsupport::StubServer> cloud_;
  std::string png_;
  // Lower-case hex as sha256sum prints it; it doubles as the blob's file name.
  std::string png_sha_;
};

TEST_F(SocialAttachmentsProgram, AnUploadGoesThroughTheCacheToTheCloud) {
  Serve();
  SignIn();
  // The cloud's copy is already expired in this answer, which sets up the later check that the
  // cached bytes are served regardless.
  cloud_->Enqueue(std::string(kUploadRoute), Created(CloudRecord("att-1", "image", "photo.png", png_.size(), png_sha_,
                                                                 "2020-01-01T00:00:00Z")));
  // The name is sent with a directory in front; the cloud must get just photo.png.
  auto uploaded = PostForm(MultipartForm(Upload("att-1", png_, "pictures/photo.png")));
  ASSERT_EQ(uploaded.status, 201) << uploaded.body;
  auto answer = base::ParseJson(uploaded.body);
  ASSERT_TRUE(answer) << uploaded.body;
  const base::Json& attachment = (*answer)["data"]["attachment"];
  EXPECT_EQ(attachment["id"], "att-1");
  EXPECT_EQ(attachment["status"], "available");
  EXPECT_EQ(attachment["size_bytes"], png_.size());
  // The address points at the local endpoint, not at the cloud.
  EXPECT_EQ(attachment["content_url"], "/api/social/attachments/att-1/content");

  // What the cloud got: the three fields, then the file, with an exact length.
  const auto sent = cloud_->Requests(kUploadRoute).at(0);
  EXPECT_EQ(sent.Header("Authorization"), "Bearer at-1");
  // The length must match the body as received, and there must be no chunked encoding.
  EXPECT_EQ(sent.Header("Content-Length"), std::to_string(sent.body.size()));
  EXPECT_FALSE(sent.HasHeader("Transfer-Encoding"));
  EXPECT_TRUE(sent.Header("Content-Type").starts_with("multipart/form-data; boundary=")) << sent.Header("Content-Type");
  const size_t id = sent.body.find("name=\"id\"\r\n\r\natt-1\r\n");
  const size_t type = sent.body.find("name=\"target_type\"\r\n\r\nfriend\r\n");
  const size_t target = sent.body.find("name=\"target_id\"\r\n\r\nfriend-1\r\n");
  // The file part goes out as plain bytes whatever the picture is. The search string includes the
  // picture itself, so the content is checked along with the headers.
  const size_t file = sent.body.find("name=\"file\"; filename=\"photo.png\"\r\nContent-Type: application/octet-stream\r\n\r\n" + png_);
  ASSERT_NE(file, std::string::npos) << sent.body.substr(0, 600);
  // This also catches a field that was not found: npos is the largest size_t, so a missing id,
  // type or target makes one of the comparisons false.
  EXPECT_TRUE(id < type && type < target && target < file) << sent.body.substr(0, 600);

  EXPECT_EQ(testsupport::ReadFile(BlobOf(png_sha_)), png_);
  // The blob and its directories are open to the owner alone.
  EXPECT_EQ(testsupport::FileMode(BlobOf(png_sha_)), 0600u);
  EXPECT_EQ(testsupport::FileMode(BlobOf(png_sha_).parent_path()), 0700u);
  EXPECT_EQ(testsupport::FileMode(StateDir() / "social-attachments"), 0700u);
  EXPECT_TRUE(IncomingEmpty());
  // local_path holds the full path of the blob, and message_kind holds the form's target_type.
  EXPECT_EQ(Row("att-1", "status, message_kind, target_id, local_path"),
            "available|friend|friend-1|" + BlobOf(png_sha_).string() + "\n");

  // The same bytes again, named with a Windows path: still one blob, the cloud is asked all the
  // same, and it gets the name after the last backslash.
  cloud_->Enqueue(std::string(kUploadRoute), Created(CloudRecord("att-2", "image", "photo.png", png_.size(), png_sha_)));
  ASSERT_EQ(PostForm(MultipartForm(Upload("att-2", png_, "C:\\photos\\x.png"))).status, 201);
  // A blob already in the cache does not spare the upload: the second record still needs the
  // cloud's answer.
  EXPECT_EQ(cloud_->Count(kUploadRoute), 2u);
  EXPECT_NE(cloud_->Requests(kUploadRoute).at(1).body.find("name=\"file\"; filename=\"x.png\"\r\n"), std::string::npos)
      << cloud_->Requests(kUploadRoute).at(1).body.substr(0, 600);
  // att-1 and att-2 have the same hash and therefore share the file.
  EXPECT_EQ(Blobs(), 1u);

  // Served from the cache although its cloud copy has expired.
  auto content = Call("GET", "/api/social/attachments/att-1/content");
  ASSERT_EQ(content.status, 200) << content.body;
  EXPECT_EQ(content.body, png_);
  EXPECT_EQ(content.Header("Content-Type"), "image/png");
  EXPECT_EQ(content.Header("Content-Length"), std::to_string(png_.size()));
  EXPECT_EQ(content.Header("Content-Disposition"), "inline; filename=photo.png");
  EXPECT_EQ(content.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(content.Header("Cache-Control"), "private, no-store");
  EXPECT_EQ(content.Header("Content-Security-Policy"), "sandbox; default-src 'none'");

  // A record that lost its size still serves every byte.
  testsupport::RunSqliteCli(StateDB(), "UPDATE social_attachments SET size_bytes = 0 WHERE id = 'att-1';");
  // The row now says 0 bytes, so the length has to come from the cached file.
  content = Call("GET", "/api/social/attachments/att-1/content");
  EXPECT_EQ(content.Header("Content-Length"), std::to_string(png_.size()));
  EXPECT_EQ(content.body, png_);

  // An "image" whose bytes are SVG never shows inline.
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)";
  cloud_->Enqueue(std::string(kUploadRoute),
                  Created(CloudRecord("svg-1", "image", "pic.svg", svg.size(), Sha256(svg, home_.path() / "svg"))));
  ASSERT_EQ(PostForm(MultipartForm(Upload("svg-1", svg, "pic.svg"))).status, 201);
  content = Call("GET", "/api/social/attachments/svg-1/content");
  ASSERT_EQ(content.status, 200);
  // The cloud's record calls this one image/png, yet the type served follows the bytes and the
  // file is offered as a download.
  EXPECT_EQ(content.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(content.Header("Content-Disposition"), "attachment; filename=pic.svg");
  EXPECT_EQ(content.Header("Content-Security-Policy"), "sandbox; default-src 'none'");
}

TEST_F(SocialAttachmentsProgram, UploadsThatAreRefused) {
  Serve();
  // Runs before SignIn, since the refusal depends on there being no account.
  ExpectError(PostForm(MultipartForm(Upload("att-1", png_))), 401, "请先登录在线账号");
  SignIn();
  // content_type is set per case because the JSON one must not arrive as a form.
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    int status;
    std::string error;
  };
  const std::string multipart = testsupport::kFormContentType;
  // The size limit is 50 << 20, or 52,428,800 bytes, and the big case sends 52,428,801. An empty
  // file gets the same message as one that is too large. The cases with misplaced or misnamed
  // parts stop at the file, while the form with no file at all gets a message of its own.
  const Case cases[] = {
      {"fields after the file",
       MultipartForm({{"file", png_, "photo.png"},
                      {"id", "att-1"},
                      {"target_type", "friend"},
                      {"target_id", "friend-1"}}),
       multipart, 400, "附件信息不完整"},
      {"a file part of another name",
       MultipartForm({{"id", "att-1"},
                      {"target_type", "friend"},
                      {"target_id", "friend-1"},
                      {"upload", png_, "photo.png"}}),
       multipart, 400, "附件信息不完整"},
      {"a blank field", MultipartForm(Upload(" ", png_)), multipart, 400, "附件信息不完整"},
      {"50 MiB and a byte", MultipartForm(Upload("att-1", std::string((50 << 20) + 1, 'x'), "big.bin")),
       multipart, 400, "单个附件不能超过 50MB"},
      {"an empty file", MultipartForm(Upload("att-1", "", "empty.bin")), multipart, 400,
       "单个附件不能超过 50MB"},
      {"json", R"({"id":"att-1"})", "application/json", 400, "附件格式无效"},
      {"a form cut short", MultipartForm(Upload("att-1", png_)).substr(0, 30), multipart, 400,
       "附件格式无效"},
      {"no file part", MultipartForm({{"id", "att-1"}, {"target_type", "friend"}, {"target_id", "friend-1"}}),
       multipart, 400, "请选择要发送的文件"},
      {"a field of 4097 bytes", MultipartForm({{"id", std::string(4097, 'i')}, {"file", png_, "photo.png"}}),
       multipart, 400, "附件字段无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError(Call("POST", "/api/social/attachments", c.body, {{"Content-Type", c.content_type}}), c.status,
                c.error);
    // Checked after each case, so a refusal that leaves a partial file behind is reported under
    // its own name.
    EXPECT_TRUE(IncomingEmpty());
  }
  // No case got as far as the cloud, so these refusals are decided locally.
  EXPECT_EQ(cloud_->Count(kUploadRoute), 0u);

  // A field of exactly 4096 bytes is taken.
  cloud_->Enqueue(std::string(kUploadRoute), Created(CloudRecord(std::string(4096, 'i'), "image", "photo.png",
                                                                 png_.size(), png_sha_)));
  // The other side of the 4097-byte case: the limit itself is accepted, and the long id comes back
  // in the cloud's record.
  EXPECT_EQ(PostForm(MultipartForm(Upload(std::string(4096, 'i'), png_))).status, 201);

  // The cloud's hash must be the local one exactly, case and all; nothing is recorded otherwise.
  std::string upper = png_sha_;
  // toupper is defined just for unsigned char values and EOF, hence the inner cast. Digits stay as
  // they are.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  cloud_->Enqueue(std::string(kUploadRoute), Created(CloudRecord("att-9", "image", "photo.png", png_.size(), upper)));
  // A mismatch counts as a bad answer from the cloud, so the caller sees 502 and not a 4xx.
  ExpectError(PostForm(MultipartForm(Upload("att-9", png_))), 502, "云端返回的附件信息无效");
  EXPECT_EQ(Row("att-9"), "");
  // The cloud's refusal passes as the social proxy passes it.
  cloud_->Enqueue(std::string(kUploadRoute), StubAnswer::Body(413, R"({"error":"too big"})"));
  // The cloud's status and body reach the caller as they are, and no row is written for the
  // refused upload.
  auto refused = PostForm(MultipartForm(Upload("att-8", png_)));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, R"({"error":"too big"})");
  EXPECT_EQ(Row("att-8"), "");
}

TEST_F(SocialAttachmentsProgram, ContentIsFetchedOnDemandUntilItExpires) {
  Serve();
  SignIn();
  const std::string pdf = "%PDF-1.4\nthe quarterly report\n";
  const std::string pdf_sha = Sha256(pdf, home_.path() / "pdf");
  // The rows differ in one respect each: file-1 can be fetched, old-1 has expired, down-1 failed
  // before, bad-1 expects a hash the bytes do not have, and theirs-1 belongs to another account.
  Insert("user-1", "file-1", "file", "remote", pdf.size(), pdf_sha, "2099-01-01T00:00:00Z");
  Insert("user-1", "old-1", "file", "remote", pdf.size(), pdf_sha, "2020-01-01T00:00:00Z");
  Insert("user-1", "down-1", "file", "failed", pdf.size(), pdf_sha, "2099-01-01T00:00:00Z");
  Insert("user-1", "bad-1", "file", "remote", pdf.size(), std::string(64, 'a'), "2099-01-01T00:00:00Z");
  Insert("user-2", "theirs-1", "file", "remote", pdf.size(), pdf_sha, "2099-01-01T00:00:00Z");
  // Answers are queued for the three rows that may reach the cloud. Nothing is queued for old-1 or
  // theirs-1.
  cloud_->Enqueue("GET /v1/social-attachments/file-1/content", StubAnswer::Body(200, pdf, "application/pdf"));
  cloud_->Enqueue("GET /v1/social-attachments/down-1/content", StubAnswer::Body(500, "{}"));
  cloud_->Enqueue("GET /v1/social-attachments/bad-1/content", StubAnswer::Body(200, pdf, "application/pdf"));

  auto content = Call("GET", "/api/social/attachments/file-1/content");
  ASSERT_EQ(content.status, 200) << content.body;
  EXPECT_EQ(content.body, pdf);
  // The row says application/pdf, but a file that is not a recognised image goes out as plain
  // bytes to be saved.
  EXPECT_EQ(content.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(content.Header("Content-Disposition"), "attachment; filename=report.pdf");
  EXPECT_EQ(cloud_->Requests("GET /v1/social-attachments/file-1/content").at(0).Header("Authorization"), "Bearer at-1");
  // The first read moves the row from remote to available and fills in the blob's path.
  EXPECT_EQ(Row("file-1", "status, local_path"), "available|" + BlobOf(pdf_sha).string() + "\n");
  // Again: from the cache.
  EXPECT_EQ(Call("GET", "/api/social/attachments/file-1/content").body, pdf);
  // Still 1 after two reads. Only one answer was queued as well.
  EXPECT_EQ(cloud_->Count("GET /v1/social-attachments/file-1/content"), 1u);

  // Expiry matters just for content that is not cached. It is decided from the row, without a
  // request to the cloud, as the count further down shows.
  ExpectError(Call("GET", "/api/social/attachments/old-1/content"), 410, "附件已过期，无法下载");
  // A row marked failed is tried again on demand. The cloud's 500 becomes a 502 here, and the row
  // stays failed.
  ExpectError(Call("GET", "/api/social/attachments/down-1/content"), 502, "附件下载失败，请重试");
  EXPECT_EQ(Row("down-1"), "failed\n");
  // The download itself succeeds, but its bytes do not hash to the expected value, so they are not
  // served.
  ExpectError(Call("GET", "/api/social/attachments/bad-1/content"), 502, "附件下载失败，请重试");
  // Another account's attachment gets the same answer as an id that does not exist, so the caller
  // cannot tell the two apart.
  ExpectError(Call("GET", "/api/social/attachments/theirs-1/content"), 404, "附件不存在");
  ExpectError(Call("GET", "/api/social/attachments/nothing/content"), 404, "附件不存在");
  EXPECT_EQ(cloud_->Count("GET /v1/social-attachments/old-1/content"), 0u);
  // The one blob is the PDF under its true hash. The mismatched download added none under the hash
  // its row expected.
  EXPECT_EQ(Blobs(), 1u);
  EXPECT_TRUE(IncomingEmpty());
}

TEST_F(SocialAttachmentsProgram, AHangingDownloadHoldsUpNoOtherSocialCall) {
  Serve();
  SignIn();
  Insert("user-1", "img-1", "image", "downloading", png_.size(), png_sha_, "2099-01-01T00:00:00Z");
  // The row was written while the program ran; it takes a new start for the pending image to be
  // picked up.
  Stop();
  // The image's download resumes at the next start, and the cloud holds its bytes back.
  cloud_->Enqueue("GET /v1/social-attachments/img-1/content", StubAnswer::StallBeforeHeaders());
  Serve();
  // Waits until the download has reached the stub, so the friends call below really runs beside
  // it.
  ASSERT_TRUE(cloud_->WaitForCount("GET /v1/social-attachments/img-1/content", 1, testsupport::kStateWait));

  // Meanwhile the account's other calls go on.
  cloud_->Enqueue("GET /v1/friends", StubAnswer::Body(200, R"({"data":[]})"));
  const auto listed = Call("GET", "/api/social/friends");
  // Released after the friends call has come back, so its answer cannot have depended on the
  // download finishing.
  cloud_->ReleaseStalls();
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.body, R"({"data":[]})");
}

TEST_F(SocialAttachmentsProgram, APendingImageIsFetchedAfterARestartAndAnnounced) {
  Serve();
  SignIn();
  Insert("user-1", "img-1", "image", "downloading", png_.size(), png_sha_, "2099-01-01T00:00:00Z");
  // A file with the same bytes but in state remote. It must stay untouched until someone opens it,
  // which the last count checks.
  Insert("user-1", "file-1", "file", "remote", png_.size(), png_sha_, "2099-01-01T00:00:00Z");
  // The first start's download hangs at the cloud; the shutdown ends it and joins it.
  cloud_->Enqueue("GET /v1/social-attachments/img-1/content", StubAnswer::StallBeforeHeaders());
  Stop();
  Serve();
  // Stopping before the request has arrived would not test a shutdown with a download under way.
  ASSERT_TRUE(cloud_->WaitForCount("GET /v1/social-attachments/img-1/content", 1, testsupport::kStateWait));
  Stop();  // exits 0 in time although the download still hung
  // Cutting the download short leaves the row as downloading, which is the state the next start
  // resumes from.
  EXPECT_EQ(Row("img-1"), "downloading\n");

  // The next start goes on: its first try hangs until the test listens, then the retry succeeds.
  cloud_->Enqueue("GET /v1/social-attachments/img-1/content", StubAnswer::StallBeforeHeaders());
  cloud_->Enqueue("GET /v1/social-attachments/img-1/content", StubAnswer::Body(200, png_, "image/png"));
  Serve();
  // The count runs on across restarts: one request from the earlier start and one from this start
  // make 2.
  ASSERT_TRUE(cloud_->WaitForCount("GET /v1/social-attachments/img-1/content", 2, testsupport::kStateWait));
  // Both listeners connect while the download hangs. Otherwise the update could be sent before
  // anyone was there to receive it.
  auto conn = testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_));
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->SendRequest("GET", "/api/social/events"));
  auto head = conn->ReadHeader();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
  // A line that starts with a colon is a comment in an event stream, so a browser ignores it.
  // Reading it here also shows that the stream is open before the download goes on.
  EXPECT_EQ(conn->ReadChunk(), ": connected\n\n");
  // And as a browser's EventSource reads it.
  auto reader = testsupport::ChildProcess::Start(
      VELMAR_NODE,
      {VELMAR_BROWSER_DIR "/event_stream_reader.mjs", "http://127.0.0.1:" + std::to_string(port_) + "/api/social/events",
       "update"},
      {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}}, home_.File("reader.log"));
  ASSERT_TRUE(reader.has_value());
  // The second listener must be open too before the stall is released.
  ASSERT_TRUE(Until([&] { return reader->Output().find("OPEN") != std::string::npos; })) << reader->Output();

  // Ends the hanging first try; the retry then takes the picture queued behind it.
  cloud_->ReleaseStalls();
  constexpr std::string_view kUpdate = R"({"type":"social_attachment.updated","data":{"attachment_id":"img-1"}})";
  // Given the longer wait because the event comes after the retry, the download and the row's
  // update.
  auto event = conn->ReadChunk(testsupport::kStateWait);
  ASSERT_TRUE(event) << event.error().Text();
  // Compared to the byte: event name, one data line and the blank line that ends an event.
  EXPECT_EQ(*event, "event: update\ndata: " + std::string(kUpdate) + "\n\n");
  EXPECT_TRUE(Until([&] { return reader->Output().find("EVENT update - " + std::string(kUpdate)) != std::string::npos; }))
      << reader->Output();
  // The reader would go on listening, so it is told to end and then waited for.
  reader->Signal(SIGTERM);
  reader->Wait(10s);
  EXPECT_EQ(Row("img-1", "status, local_path"), "available|" + BlobOf(png_sha_).string() + "\n");
  EXPECT_EQ(cloud_->Count("GET /v1/social-attachments/file-1/content"), 0u) << "a file waits to be opened";
  conn->Close();
}

TEST_F(SocialAttachmentsProgram, AStartThatCannotMakeItsCacheEnds) {
  // The program has not run in this home, so the parent directory is made first.
  fs::create_directories(StateDir());
  // A regular file stands where the cache directory should be, so the directory cannot be created.
  std::ofstream(StateDir() / "social-attachments") << "in the way";
  // Start hands back the child process itself, whose exit code and output are checked here.
  testsupport::ChildProcess child = Start();
  // The program must end by itself with status 1 within 20 seconds, and not carry on without a
  // cache.
  EXPECT_EQ(child.Wait(20s), 1);
  // Matched up to "error=" because the text after it comes from the system.
  EXPECT_NE(child.Output().find("level=ERROR msg=初始化在线附件缓存失败 error="), std::string::npos) << child.Output();
}

}  // namespace
}  // namespace velmar
