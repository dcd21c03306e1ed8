// The read tool against a real state store: files the user attached to the conversation.
#include <gtest/gtest.h>

#include "internal/store/conversation_test_util.h"
#include "internal/toolapi/toolapi_test_util.h"
#include "internal/tools/files/read_tool.h"

namespace velmar::tools::files {
namespace {

using toolapi::testing::ExpectContent;
using toolapi::testing::ExpectError;
using toolapi::testing::ExpectPermissionRequest;
using toolapi::testing::FilesystemResource;
using toolapi::testing::Sandbox;

// Gives each test a conversation "c1" with one user message that attaches outside/Doc.txt, and a
// tool that shares the same store.
class ReadAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = store::testing::OpenStore(box_.Path("state.db"));
    ASSERT_NE(store_, nullptr);
    ASSERT_TRUE(store_->CreateConversation(ctx_, store::testing::MakeConversation("c1")));
    domain::Message message = store::testing::MakeMessage("m1", "c1", "leader", domain::kRoleUser, "");
    message.Content.push_back({.Type = "local_file_path", .FilePath = attached_, .FileName = "Doc.txt"});
    // A path that is only mentioned in text attaches nothing.
    message.Content.push_back({.Type = "text", .Text = box_.Path("outside/other.txt")});
    ASSERT_TRUE(store_->AddMessage(ctx_, message));
  }

  base::Result<domain::ToolResult> Read(std::string path) {
    toolapi::Execution execution = box_.Call("read", {{"file_path", std::move(path)}});
    // The ID is required: without it resolveReadablePath refuses an outside absolute path before
    // it looks at the messages.
    execution.Conversation.ID = "c1";
    return ReadTool(store_).Execute(ctx_, execution);
  }

  base::Context ctx_;
  Sandbox box_;
  // Written through box_, which must therefore be declared earlier; the file exists before SetUp
  // attaches it.
  std::string attached_ = box_.Write("outside/Doc.txt", "attached\n");
  std::shared_ptr<store::SQLiteStore> store_;
};

TEST_F(ReadAttachmentTest, AnAttachedFileIsReadWithoutAsking) {
  EXPECT_EQ(ExpectContent(Read(attached_)), "     1\tattached");
  // The path is cleaned to "outside/Doc.txt" before it is compared, although no folder "sub" was
  // ever made.
  EXPECT_EQ(ExpectContent(Read(box_.Path("outside/./sub/../Doc.txt"))), "     1\tattached") << "compared cleaned";
}

TEST_F(ReadAttachmentTest, AnythingElseOutsideAsks) {
  const std::string other = box_.Write("outside/other.txt", "other\n");
  // A second file beside Doc.txt, which needs a file system where letter case counts.
  const std::string lower = box_.Write("outside/doc.txt", "lower case\n");
  const struct {
    const char* name;
    std::string path;
    std::string resource;
  } cases[] = {
      {"not attached", other, other},
      {"letter case counts", lower, lower},
      {"a relative path is never matched against attachments", "../outside/Doc.txt", attached_},
  };
  // The last row leads to the attached file itself and still asks: its text does not start with
  // "/", so resolveReadablePath returns the sandbox's permission request before it checks
  // attachments.
  for (const auto& c : cases) {
    EXPECT_EQ(ExpectPermissionRequest(Read(c.path)).Resources, std::vector{FilesystemResource(c.resource, "read")})
        << c.name;
  }
}

TEST_F(ReadAttachmentTest, AnUnreadableStoreIsReported) {
  // A closed store makes the listing of messages fail. That must surface as an error of its own,
  // not count as "not attached", which would end in a permission request.
  ASSERT_TRUE(store_->Close());
  const std::string got = ExpectError(Read(attached_));
  EXPECT_EQ(got.rfind("校验本地文件授权失败: ", 0), 0u) << got;
}

}  // namespace
}  // namespace velmar::tools::files
