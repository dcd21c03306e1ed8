// The attachment transfer against a StubServer playing the cloud, with a real store, a real cache
// on disk and a manual clock for the retry pauses.
#include "internal/api/social/attachment_transfer.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/api/social/event_broker.h"
#include "internal/base/json.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/socialattachment/cache.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::social {
namespace {

using namespace std::chrono_literals;
using testsupport::StubAnswer;

constexpr std::string_view kContentRoute = "GET /v1/social-attachments/img-1/content";
// The explicit length 16 is needed because the literal contains zero bytes; without it the string
// would end after 8. With "picture" the whole is 23 bytes.
const std::string kBytes = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + "picture";

// Gets the hash by saving the bytes through a cache and reading it from the result. The source
// hands over everything in its first read and then reports 0 for the end, so the bytes must fit
// into one read buffer.
std::string sha256Of(const std::string& bytes, socialattachment::Cache& cache) {
  auto stored = cache.Save(base::Context::Background(), [&, done = false](std::span<char> into) mutable -> base::Result<size_t> {
    if (done) return size_t{0};
    done = true;
    std::copy(bytes.begin(), bytes.end(), into.begin());
    return bytes.size();
  }, 0, "");
  return stored ? stored->SHA256 : "";
}

// Signs a real manager in to the stub server and gives each test a fresh store, cache and
// transfer. Time moves only when a test advances clock_, so retry pauses take no real time.
class AttachmentTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    manager_ = cloudnode::Manager::NewManager({.CredentialPath = dir_.File("cloud/cloud-node.json"),
                                               .DefaultServerURL = stub_->URL(),
                                               .Credentials = secrets_,
                                               .Clock = &clock_});
    const base::Json data = {{"user", {{"id", "u-1"}}},
                             {"profile", base::Json::object()},
                             {"tokens", {{"access_token", "at-1"}, {"refresh_token", "rt-1"}}}};
    // The answer must be queued before LoginAccount sends its request. The user ID "u-1" is the
    // account that the test records use.
    stub_->Enqueue("POST /v1/auth/login", StubAnswer::Body(200, base::EncodeJson(base::Json{{"data", data}})));
    auto signed_in = manager_->LoginAccount(base::Context::Background(), "{}");
    ASSERT_TRUE(signed_in && signed_in->Status == 200);
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_TRUE(store_);
    auto cache = socialattachment::Cache::NewCache(dir_.File("social-attachments"));
    ASSERT_TRUE(cache);
    cache_ = std::make_shared<socialattachment::Cache>(*cache);
    // The hash of the picture, found by a cache of its own so that the blobs folder starts empty.
    auto scratch = socialattachment::Cache::NewCache(dir_.File("scratch"));
    ASSERT_TRUE(scratch);
    sha_ = sha256Of(kBytes, *scratch);
    transfer_ = std::make_shared<SocialAttachmentTransfer>(SocialAttachmentTransferDeps{
        .Manager = manager_, .Cache = cache_, .Store = store_.get(), .Events = events_, .Clock = &clock_});
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, when transfer_ may still be
    // null. Shutdown joins the tasks while the store, clock and stub they use still exist.
    if (transfer_) transfer_->Shutdown();
  }

  // Writes the record to the store as well as returning it, with an expiry counted from the manual
  // clock. Repeated calls use the same ID, so a test works on one record, "img-1".
  domain::SocialAttachment image(base::Duration lives) {
    domain::SocialAttachment record{.ID = "img-1",
                                    .AccountUserID = "u-1",
                                    .MessageID = "m-1",
                                    .MessageKind = "friend",
                                    .TargetID = "f-1",
                                    .Kind = "image",
                                    .Name = "photo.png",
                                    .MediaType = "image/png",
                                    .SizeBytes = static_cast<int64_t>(kBytes.size()),
                                    .SHA256 = sha_,
                                    .Status = "downloading"};
    record.ExpiresAt = clock_.Now().Add(lives);
    record.CreatedAt = clock_.Now();
    record.UpdatedAt = clock_.Now();
    EXPECT_TRUE(store_->UpsertSocialAttachments(base::Context::Background(), std::span(&record, 1)));
    return record;
  }

  // On a store error the error text is returned, so a failed comparison shows the cause.
  std::string status() {
    auto record = store_->GetSocialAttachment(base::Context::Background(), "u-1", "img-1");
    return record ? record->Status : record.error().Text();
  }

  size_t blobs() {
    size_t n = 0;
    // Blobs lie in subfolders, so the search is recursive and counts regular files only, not the
    // folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.File("social-attachments/blobs"))) {
      n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
  }

  base::ManualClock clock_{base::Time::ParseRFC3339("2026-03-01T10:00:00Z").value()};
  testsupport::TempDir dir_;
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<testsupport::StubServer> stub_;
  std::shared_ptr<cloudnode::Manager> manager_;
  std::unique_ptr<store::SQLiteStore> store_;
  std::shared_ptr<socialattachment::Cache> cache_;
  std::shared_ptr<SocialEventBroker> events_ = std::make_shared<SocialEventBroker>();
  // Declared after the store and the clock, to which it holds raw pointers: members are destroyed
  // in reverse order, so the transfer goes first.
  std::shared_ptr<SocialAttachmentTransfer> transfer_;
  std::string sha_;
};

TEST_F(AttachmentTransferTest, AFailingDownloadBacksOffUntilItsExpiryThenFails) {
  stub_->SetDefault(std::string(kContentRoute), StubAnswer::Body(500, R"({"error":"down"})"));
  auto subscription = events_->Subscribe();
  // Expires at 200 s: tries at 0, 2, 6, 14, 30, 60, 120 and 180 s, and once more at 240 s, the
  // expiry having passed during the last pause.
  transfer_->QueueDownload(image(200s));
  // The first try has no pause, so it arrives without the clock being moved.
  ASSERT_TRUE(stub_->WaitForCount(kContentRoute, 1));
  const int pauses[] = {2, 4, 8, 16, 30, 60, 60, 60};
  for (size_t i = 0; i < std::size(pauses); ++i) {
    // The clock may move only once the task is waiting. Advancing earlier would let the pause
    // begin at a later time and upset the count.
    ASSERT_TRUE(clock_.WaitForWaiters(1)) << i;
    // Stops one second short of the end to show that the pause is not too brief. For the 4 s pause
    // it advances 3 s, finds the task still waiting and 2 requests made, and the last second
    // brings the third.
    clock_.Advance(std::chrono::seconds(pauses[i] - 1));
    EXPECT_EQ(clock_.Waiters(), 1u) << "pause " << i << " ended early";
    EXPECT_EQ(stub_->Count(kContentRoute), i + 1);
    clock_.Advance(1s);
    ASSERT_TRUE(stub_->WaitForCount(kContentRoute, i + 2)) << i;
  }
  // The pauses add up to 240 s, past the expiry at 200 s, so after the ninth refusal the task
  // gives up instead of waiting again.
  ASSERT_TRUE(testsupport::Eventually([&] { return transfer_->DownloadsInFlight() == 0; }));
  EXPECT_EQ(status(), "failed");
  EXPECT_EQ(stub_->Count(kContentRoute), 9u);
  EXPECT_EQ(subscription->Events().TryReceive(),
            R"({"type":"social_attachment.updated","data":{"attachment_id":"img-1"}})");
  // Only giving up publishes an event; the nine failed tries publish none.
  EXPECT_EQ(subscription->Events().TryReceive(), std::nullopt);
  EXPECT_EQ(blobs(), 0u);
}

TEST_F(AttachmentTransferTest, OneDownloadPerAttachmentAtATime) {
  // The first try gets the 500 and the second the picture, which leaves one pause of 2 s between
  // them.
  stub_->Enqueue(std::string(kContentRoute), StubAnswer::Body(500, "{}"));
  stub_->Enqueue(std::string(kContentRoute), StubAnswer::Body(200, kBytes, "application/octet-stream"));
  auto subscription = events_->Subscribe();
  const domain::SocialAttachment record = image(1h);
  transfer_->QueueDownload(record);
  ASSERT_TRUE(clock_.WaitForWaiters(1));  // the first try failed; the task pauses
  // The key stays claimed during the pause, so this call is dropped.
  transfer_->QueueDownload(record);
  EXPECT_EQ(transfer_->DownloadsInFlight(), 1u);
  clock_.Advance(2s);
  ASSERT_TRUE(testsupport::Eventually([&] { return transfer_->DownloadsInFlight() == 0; }));
  EXPECT_EQ(stub_->Count(kContentRoute), 2u);
  EXPECT_EQ(status(), "available");
  EXPECT_EQ(subscription->Events().TryReceive(),
            R"({"type":"social_attachment.updated","data":{"attachment_id":"img-1"}})");
  auto stored = store_->GetSocialAttachment(base::Context::Background(), "u-1", "img-1");
  ASSERT_TRUE(stored);
  // A blob's path is the first two characters of its hash as a folder, then the full hash as the
  // file name.
  EXPECT_EQ(stored->LocalPath, dir_.File("social-attachments/blobs/" + sha_.substr(0, 2) + "/" + sha_));

  // Once the task has ended, a new queueing runs again.
  stub_->Enqueue(std::string(kContentRoute), StubAnswer::Body(200, kBytes, "application/octet-stream"));
  // This copy of the record still says "downloading", but QueueDownload looks only at the running
  // keys, not at the status, so the bytes are fetched a third time. TearDown joins the task.
  transfer_->QueueDownload(record);
  ASSERT_TRUE(stub_->WaitForCount(kContentRoute, 3));
}

TEST_F(AttachmentTransferTest, ADownloadChecksTheBytesAndTakesTheirSize) {
  // An empty error text marks a case that must succeed. A recorded size of 0 means unknown and is
  // not compared, while 3 conflicts with the 23 bytes served.
  struct Case {
    std::string name;
    int64_t recorded_size;
    std::string recorded_sha;
    StubAnswer answer;
    std::string error;
  };
  // The successful case has to stay last: its blob remains in the cache, and the failing cases
  // expect an empty blobs folder.
  const Case cases[] = {
      {"another hash", 0, std::string(64, 'a'), StubAnswer::Body(200, kBytes, "application/octet-stream"),
       "附件完整性校验失败"},
      {"another size", 3, "", StubAnswer::Body(200, kBytes, "application/octet-stream"), "附件大小校验失败"},
      {"cloud refuses", 0, "", StubAnswer::Body(404, "{}"), "云端 Server 拒绝了节点绑定"},
      {"size unknown", 0, "", StubAnswer::Body(200, kBytes, "application/octet-stream"), ""},
  };
  for (const Case& c : cases) {
    // Only the copy given to Download gets the altered size and hash; the stored record keeps the
    // right ones.
    domain::SocialAttachment record = image(1h);
    record.SizeBytes = c.recorded_size;
    record.SHA256 = c.recorded_sha;
    stub_->Enqueue(std::string(kContentRoute), c.answer);
    // Called directly, Download makes one try and never writes "failed", so after an error the
    // stored status is still "downloading".
    auto downloaded = transfer_->Download(base::Context::Background(), record);
    if (!c.error.empty()) {
      ASSERT_FALSE(downloaded) << c.name;
      EXPECT_EQ(downloaded.error().Text(), c.error) << c.name;
      EXPECT_EQ(blobs(), 0u) << c.name;
      EXPECT_EQ(status(), "downloading") << c.name;
      continue;
    }
    ASSERT_TRUE(downloaded) << c.name << ": " << downloaded.error().Text();
    EXPECT_EQ(downloaded->SizeBytes, static_cast<int64_t>(kBytes.size())) << c.name;
    EXPECT_EQ(status(), "available") << c.name;
    EXPECT_EQ(blobs(), 1u) << c.name;
  }
}

TEST_F(AttachmentTransferTest, ShutdownEndsAPausedDownloadAndResumeStartsItAgain) {
  stub_->SetDefault(std::string(kContentRoute), StubAnswer::Body(500, "{}"));
  // The returned copy is not needed, because ResumeDownloads finds the record in the store.
  image(1h);
  transfer_->ResumeDownloads();
  ASSERT_TRUE(stub_->WaitForCount(kContentRoute, 1));
  // Makes sure the task is in its pause. The clock then stands still, so Shutdown can return only
  // if the cancellation itself ends the wait.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  transfer_->Shutdown();
  EXPECT_EQ(transfer_->DownloadsInFlight(), 0u);
  EXPECT_EQ(status(), "downloading");
  transfer_->QueueDownload(image(1h));  // after shutdown: nothing starts
  EXPECT_EQ(transfer_->DownloadsInFlight(), 0u);

  stub_->Enqueue(std::string(kContentRoute), StubAnswer::Body(200, kBytes, "application/octet-stream"));
  // Plays the next program start on the same store and cache. Replacing the pointer destroys the
  // old transfer, whose destructor calls Shutdown a second time.
  transfer_ = std::make_shared<SocialAttachmentTransfer>(SocialAttachmentTransferDeps{
      .Manager = manager_, .Cache = cache_, .Store = store_.get(), .Events = events_, .Clock = &clock_});
  transfer_->ResumeDownloads();
  // The clock is not advanced here, so only the immediate first try can have brought the bytes.
  ASSERT_TRUE(testsupport::Eventually([&] { return status() == "available"; }));
}

TEST_F(AttachmentTransferTest, IncomingImagesAreFetchedAndFilesWaitToBeOpened) {
  stub_->Enqueue(std::string(kContentRoute), StubAnswer::Body(200, kBytes, "image/png"));
  // Has the cloud's status "available" but no account, message or target; PrepareIncoming must
  // replace the first and fill in the others.
  const domain::SocialAttachment cloud_image{.ID = "img-1", .Kind = "image", .Name = "photo.png",
                                             .MediaType = "image/png", .SizeBytes = static_cast<int64_t>(kBytes.size()),
                                             .SHA256 = sha_, .Status = "available",
                                             .ExpiresAt = clock_.Now().Add(1h)};
  domain::SocialAttachment cloud_file = cloud_image;
  cloud_file.ID = "file-1";
  cloud_file.Kind = "file";
  auto prepared = transfer_->PrepareIncoming(base::Context::Background(), "u-1", "group", "g-1", "gm-1",
                                             {cloud_image, cloud_file});
  ASSERT_TRUE(prepared) << prepared.error().Text();
  ASSERT_EQ(prepared->size(), 2u);
  // The returned record was read before its download was queued, so it says "downloading" however
  // quickly the task finishes.
  EXPECT_EQ((*prepared)[0].Status, "downloading");
  EXPECT_EQ((*prepared)[0].MessageKind, "group");
  EXPECT_EQ((*prepared)[0].TargetID, "g-1");
  // Neither the input nor PrepareIncoming sets this URL; it comes with the record read from the
  // store.
  EXPECT_EQ((*prepared)[0].ContentURL, "/api/social/attachments/img-1/content");
  EXPECT_EQ((*prepared)[1].Status, "remote");
  // Both conditions are needed: the status changes to "available" shortly before the task removes
  // its key.
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return status() == "available" && transfer_->DownloadsInFlight() == 0; }));

  // The same message again: the image stays local and is not fetched again; the file is never fetched.
  auto again = transfer_->PrepareIncoming(base::Context::Background(), "u-1", "group", "g-1", "gm-1",
                                          {cloud_image, cloud_file});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].Status, "available");
  EXPECT_FALSE((*again)[0].LocalPath.empty());
  EXPECT_EQ(transfer_->DownloadsInFlight(), 0u);
  // Joins whatever might still run, so that the request counts below are final.
  transfer_->Shutdown();
  EXPECT_EQ(stub_->Count(kContentRoute), 1u);
  EXPECT_EQ(stub_->Count("GET /v1/social-attachments/file-1/content"), 0u);

  auto none = transfer_->PrepareIncoming(base::Context::Background(), "u-1", "group", "g-1", "gm-2", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto unbound = transfer_->Bind(base::Context::Background(), "u-1", "friend", "f-1", "m-2", {});
  ASSERT_TRUE(unbound);
  EXPECT_TRUE(unbound->empty());
}

}  // namespace
}  // namespace velmar::social
