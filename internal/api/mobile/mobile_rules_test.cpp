// The mobile companion's pure rules: its path forms, project names, portraits and chat lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/api/mobile/chat_messages.h"
#include "internal/api/mobile/mobile_paths.h"
#include "internal/api/mobile/portraits.h"
#include "internal/api/mobile/project_name.h"
#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"

namespace velmar::api::mobile {
namespace {

using store::testing::At;

TEST(MobileProjectName, IsTheFolderLastElementAndTheCompanyForRoots) {
  struct Case {
    std::string folder;
    std::string want;
  } cases[] = {
      {"D:\\work\\shop\\", "shop"},
      {"  D:/work/shop  ", "shop"},
      {"C:\\", "公司"},
      {"C:", "公司"},
      {"", "公司"},
      {"   ", "公司"},
      {"/", "公司"},
      {".", "公司"},
      {"\\", "公司"},
      {"/home/a/proj", "proj"},
      {"a\\b\\..", "a"},
      {"C:\\a\\..\\..", "公司"},
      {"\\\\host\\share", "公司"},
      {"\\\\host\\share\\x", "x"},
      {"..\\..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(mobileProjectName(c.folder), c.want) << c.folder;
}

TEST(MobilePaths, TakeTheEmployeeIDFromTheRightForm) {
  struct Case {
    std::string path;
    std::optional<std::string> avatar;
    std::optional<std::string> configuration;
  } cases[] = {
      {"/api/mobile/employees/e1/avatar", "e1", std::nullopt},
      {"/api/mobile/employees/e1/configuration", std::nullopt, "e1"},
      {"/api/mobile/employees/a%2Fb%20/avatar", "a/b ", std::nullopt},
      {"/api/mobile/employees/%20/avatar", std::nullopt, std::nullopt},
      {"/api/mobile/employees//avatar", std::nullopt, std::nullopt},
      {"/api/mobile/employees/e1/avatar/", std::nullopt, std::nullopt},
      {"/api/mobile/employees/e1", std::nullopt, std::nullopt},
      {"/api/mobile/employees/", std::nullopt, std::nullopt},
      {"/api/mobile/employees/%zz/avatar", std::nullopt, std::nullopt},
      {"/api/mobile/employee/e1/avatar", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mobileEmployeeAvatarRoute(c.path), c.avatar) << c.path;
    EXPECT_EQ(mobileEmployeeConfigurationRoute(c.path), c.configuration) << c.path;
  }
}

TEST(MobilePaths, TakeTheConversationAndTarget) {
  struct Case {
    std::string path;
    bool matches;
    std::string conversation;
    std::string target;
    bool messages;
  } cases[] = {
      {"/api/mobile/conversations/c1/targets/group", true, "c1", "group", false},
      {"/api/mobile/conversations/c1/targets/p%201/messages", true, "c1", "p 1", true},
      {"/api/mobile/conversations/c1/targets/%20p/messages", true, "c1", " p", true},
      {"/api/mobile/conversations/c1/targets/p/other", false, "", "", false},
      {"/api/mobile/conversations/c1/members/p", false, "", "", false},
      {"/api/mobile/conversations/%20/targets/p", false, "", "", false},
      {"/api/mobile/conversations/c1/targets/", false, "", "", false},
      {"/api/mobile/conversations/c1/targets", false, "", "", false},
      {"/api/mobile/conversations/c1/targets/p/messages/x", false, "", "", false},
      {"/api/mobile/conversations/", false, "", "", false},
  };
  for (const Case& c : cases) {
    auto got = mobileCompanyConversationRoute(c.path);
    ASSERT_EQ(got.has_value(), c.matches) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->ConversationID, c.conversation);
    EXPECT_EQ(got->Target, c.target);
    EXPECT_EQ(got->Messages, c.messages);
  }
}

TEST(MobilePortraits, KnownAppearancesAreTheirStyleAndOthersAStableHash) {
  EXPECT_EQ(mobileSecretaryAvatarURL("p", "n", "assistant-03"),
            "/assets/office-sprites/characters/assistant-03/standing/character-assistant-03-standing.png");
  EXPECT_EQ(mobileSecretaryAvatarURL("p", "n", "style-08"),
            "/assets/office-sprites/characters/style-08/standing/character-style-08-standing.png");
  // "a:b:1" hashes to 91405440 over its UTF-16 units, 91405440 % 8 = 0, so style-01.
  EXPECT_EQ(mobileSecretaryAvatarURL("a", "b", "style-09"),
            "/assets/office-sprites/characters/style-01/standing/character-style-01-standing.png");
  EXPECT_EQ(mobileSecretaryAvatarURL("a", "b", ""), mobileSecretaryAvatarURL("a", "b", "Style-01"));
  // A Chinese name and a character outside the basic plane count by their UTF-16 units:
  // "p:林😀:1" is 0x70 0x3A 0x6797 0xD83D 0xDE00 0x3A 0x31.
  uint32_t h = 0;
  for (uint32_t unit : {0x70u, 0x3Au, 0x6797u, 0xD83Du, 0xDE00u, 0x3Au, 0x31u}) h = h * 31 + unit;
  const std::string style = "style-0" + std::to_string(h % 8 + 1);
  EXPECT_EQ(mobileSecretaryAvatarURL("p", "林😀", ""),
            "/assets/office-sprites/characters/" + style + "/standing/character-" + style + "-standing.png");
}

TEST(MobilePortraits, AnEmployeeAvatarURLEscapesItsID) {
  EXPECT_EQ(mobileEmployeeAvatarURL("emp-1"), "/api/mobile/employees/emp-1/avatar");
  EXPECT_EQ(mobileEmployeeAvatarURL("a/b c;d"), "/api/mobile/employees/a%2Fb%20c%3Bd/avatar");
  EXPECT_EQ(mobileEmployeeAvatarURL("林"), "/api/mobile/employees/%E6%9E%97/avatar");
}

TEST(MobilePortraits, OnlyPNGAndJPEGDataWithBytesAreImages) {
  struct Case {
    std::string text;
    std::optional<std::string> type;
    std::string bytes;
  } cases[] = {
      {"data:image/png;base64,aGk=", "image/png", "hi"}, {"  image/jpeg;base64,aGk=  ", "image/jpeg", "hi"},
      {"data:image/gif;base64,aGk=", std::nullopt, ""},  {"data:image/png;base64,aGk", std::nullopt, ""},
      {"data:image/png;base64,a@k=", std::nullopt, ""},  {"data:image/png;base64,", std::nullopt, ""},
      {"data:image/png,aGk=", std::nullopt, ""},         {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto image = mobileCustomAppearanceImage(c.text);
    ASSERT_EQ(image.has_value(), c.type.has_value()) << c.text;
    if (!image) continue;
    EXPECT_EQ(image->ContentType, *c.type);
    EXPECT_EQ(image->Bytes, c.bytes);
  }
}

domain::Message message(std::string id, std::string agent, std::string_view role, std::string text,
                        int64_t at) {
  domain::Message m = store::testing::MakeMessage(std::move(id), "c1", std::move(agent), role, "", At(at));
  m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

TEST(MobileChatMessages, AMemberChatKeepsItsTextMessagesInOrder) {
  domain::Message tool_only = message("m4", "p", domain::kRoleAssistant, "", 3);
  tool_only.Content.clear();
  tool_only.ToolCalls = {{.ID = "call-1", .Name = "read_file"}};
  const std::vector<domain::Message> stored = {message("m3", "p", domain::kRoleAssistant, " 答 ", 2),
                                               message("m2", "p", domain::kRoleUser, "问", 2),
                                               message("m1", "q", domain::kRoleUser, "别人", 1),
                                               tool_only,
                                               message("m5", "p", domain::kRoleSystem, "系统", 4),
                                               message("m6", "P", domain::kRoleUser, "大写", 4)};
  const auto chat = mobileCompanyMessages(stored, "p");
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[0].ID, "m2");
  EXPECT_EQ(chat[1].ID, "m3");
  EXPECT_EQ(chat[1].Content, "答");

  const auto secretary = mobileSecretaryMessages(stored);
  std::vector<std::string> ids;
  for (const auto& m : secretary) ids.push_back(m.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2", "m3", "m4", "m6"}));
  EXPECT_EQ(secretary[2].Content, " 答 ");
  EXPECT_EQ(secretary[3].Content, "");
}

TEST(MobileChatMessages, GroupPostsComeOncePerGroupMessage) {
  auto delivered = [](std::string id, base::AnyJson payload, int64_t at) {
    return store::testing::MakeEvent(std::move(id), "run-1", "c1", domain::kEventAgentMessageDelivered,
                                     At(at), std::move(payload));
  };
  const base::AnyJson post = {{"scope", "group"},
                              {"fromAgentId", "p"},
                              {"fromAgentName", " 小王 "},
                              {"groupMessageId", "gm-1"},
                              {"content", " 大家好 "}};
  base::AnyJson without_id = post;
  without_id.erase("groupMessageId");
  base::AnyJson from_user = post;
  from_user["fromAgentId"] = "user";
  from_user["groupMessageId"] = "gm-2";
  base::AnyJson direct = post;
  direct["scope"] = "direct";
  direct["groupMessageId"] = "gm-3";
  base::AnyJson empty = post;
  empty["content"] = "  ";
  empty["groupMessageId"] = "gm-4";
  const std::vector<std::vector<domain::Event>> runs = {
      {delivered("evt-1", post, 5), delivered("evt-2", without_id, 6), delivered("evt-3", from_user, 7)},
      {delivered("evt-4", post, 8), delivered("evt-5", direct, 9), delivered("evt-6", empty, 10),
       delivered("evt-7", base::AnyJson("text"), 11),
       store::testing::MakeEvent("evt-8", "run-2", "c1", "run.completed", At(12), post)}};
  const auto posts = mobileGroupEventMessages(runs);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].ID, "gm-1");
  EXPECT_EQ(posts[0].Content, "大家好");
  EXPECT_EQ(posts[0].SenderName, "小王");
  EXPECT_EQ(posts[0].Role, "assistant");
  EXPECT_EQ(posts[0].CreatedAt, At(5));
  EXPECT_EQ(posts[1].ID, "evt-2");
}

TEST(MobileChatMessages, OnlyTheLatestHundredAreKept) {
  std::vector<domain::Message> stored;
  for (int i = 0; i < 150; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "m%03d", 149 - i);
    stored.push_back(message(id, "p", domain::kRoleUser, "x", i / 2));
  }
  const auto chat = mobileCompanyMessages(stored, "p");
  ASSERT_EQ(chat.size(), 100u);
  // Times 25..74, two messages each; the pair of one time is ordered by ID.
  EXPECT_EQ(chat.front().CreatedAt, At(25));
  EXPECT_EQ(chat.front().ID, "m098");
  EXPECT_EQ(chat[1].ID, "m099");
  EXPECT_EQ(chat.back().CreatedAt, At(74));
  EXPECT_EQ(chat[98].ID, "m000");
  EXPECT_EQ(chat.back().ID, "m001");
}

}  // namespace
}  // namespace velmar::api::mobile
