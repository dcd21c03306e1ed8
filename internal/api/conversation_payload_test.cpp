// Conversation, message, run and turn-page objects: null versus [] versus absent, key order, and
// which events land under which run.
#include "internal/api/conversation_payload.h"

#include <gtest/gtest.h>

#include "internal/api/message_payload.h"
#include "internal/base/json.h"

namespace velmar::api {
namespace {

// Dereferences the parse result unchecked, so the text must be a valid RFC 3339 time.
base::Time At(std::string_view text) { return *base::Time::ParseRFC3339(text); }

// Lists the keys in iteration order, so a comparison covers their order as well as their presence.
std::vector<std::string> Keys(const base::Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ConversationPayloadTest, WithoutParticipantsOrPlaces) {
  // The fraction .120 in UpdatedAt is expected back as .12, without its trailing zero.
  domain::Conversation c{.ID = "conv1", .Kind = "team", .Title = "T", .ThreadID = "thread1",
                         .Team = {.TeamTemplateID = "tpl", .Name = "研发"}, .WorkspacePath = "/w",
                         .CreatedAt = At("2026-01-02T03:04:05Z"), .UpdatedAt = At("2026-01-02T03:04:05.120Z")};
  // The full text pins the three forms of a missing value: [] for participants, null for roots,
  // order and archive time, "" for plain text fields. It also shows the sorted outer keys beside
  // the team's own order, where "teamTemplateId" comes before "name".
  EXPECT_EQ(base::EncodeJson(conversationPayload(c)),
            R"({"agents":[],"archivedAt":null,"createdAt":"2026-01-02T03:04:05Z","defaultAgentId":"","groupId":"",)"
            R"("id":"conv1","kind":"team","nameSource":"","participants":[],"reasoningEffort":"","sidebarOrder":null,)"
            R"("team":{"teamTemplateId":"tpl","name":"研发","leaderAgentType":""},"teamId":"","threadId":"thread1",)"
            R"("title":"T","updatedAt":"2026-01-02T03:04:05.12Z","workspacePath":"/w","workspaceRoots":null})");
}

TEST(ConversationPayloadTest, ParticipantsPlacesAndRootsInTheirOwnForm) {
  domain::Conversation c{.ID = "conv1",
                         .Participants = {{.ID = "a1", .Type = "developer", .Name = "小林", .IsLeader = true},
                                          {.ID = "a2", .Type = "tester", .Name = "小王"}},
                         .WorkspaceRoots = {"/extra"},
                         .SidebarOrder = 0,
                         .ArchivedAt = At("2026-02-01T00:00:00Z")};
  const base::Json got = conversationPayload(c);
  EXPECT_EQ(got["defaultAgentId"], "a1");
  EXPECT_EQ(got["participants"], got["agents"]);
  // Stops the test here if the list is short, before element 0 is read.
  ASSERT_EQ(got["participants"].size(), 2u);
  // This is not byte order, which would put "id" and "isLeader" first: a participant keeps its
  // record's order. "joinedAt" is there although the test never sets it.
  EXPECT_EQ(Keys(got["participants"][0]), (std::vector<std::string>{"id", "type", "name", "isLeader", "joinedAt"}));
  EXPECT_EQ(got["workspaceRoots"], base::Json::array({"/extra"}));
  EXPECT_EQ(got["sidebarOrder"], 0) << "a place of 0 is a place";
  EXPECT_EQ(got["archivedAt"], "2026-02-01T00:00:00Z");
}

// Covers messagePayload in two passes over one message, first with the optional fields unset and
// then with them filled.
TEST(MessagePayloadTest, TextJoinedAndAttachmentsInBlockOrder) {
  domain::Message m{.ID = "m1",
                    .ConversationID = "conv1",
                    .AgentID = "group",
                    .Role = "user",
                    .Content = {{.Type = "text", .Text = "看"},
                                {.Type = "image_url", .ImageURL = "data:image/png;base64,AAAA"},
                                {.Type = "text", .Text = "这个"},
                                {.Type = "local_file_path", .FilePath = "/tmp/a.pdf", .FileName = "a.pdf", .FileSizeBytes = 12},
                                {.Type = "other", .Text = "ignored"}},
                    .ReasoningContent = "hidden",
                    .ToolCalls = {{.ID = "c1", .Name = "write"}},
                    .CreatedAt = At("2026-01-02T03:04:05Z")};
  // The text blocks join without a separator, "看" + "这个" giving "看这个", although an image stands
  // between them. The image and the file keep their block order as attachments, while the block of
  // type "other", the reasoning and the tool call leave no trace. Run, turn, notice and mentions
  // are unset and come out as null.
  EXPECT_EQ(base::EncodeJson(messagePayload(m)),
            R"({"agentId":"group","attachments":[{"dataUrl":"data:image/png;base64,AAAA","mimeType":"image/*","type":"image"},)"
            R"({"name":"a.pdf","path":"/tmp/a.pdf","sizeBytes":12,"type":"local_file"}],"content":"看这个","contextOnly":false,)"
            R"("conversationId":"conv1","createdAt":"2026-01-02T03:04:05Z","id":"m1","notice":null,"pluginMentions":null,)"
            R"("role":"user","runId":null,"turnId":null})");

  // The same message with its optional fields set, so each null above must now turn into a value.
  m.RunID = "run1";
  m.TurnID = "turn-m1";
  m.Notice = domain::ConversationNotice{.Channel = "direct", .Title = "来信"};
  m.PluginMentions = {{.Kind = "plugin", .PluginID = "p1", .PluginName = "P"}};
  const base::Json got = messagePayload(m);
  EXPECT_EQ(got["runId"], "run1");
  EXPECT_EQ(got["turnId"], "turn-m1");
  EXPECT_EQ(base::EncodeJson(got["notice"]), R"({"channel":"direct","title":"来信"})");
  EXPECT_EQ(base::EncodeJson(got["pluginMentions"]), R"([{"kind":"plugin","pluginId":"p1","pluginName":"P"}])");
}

// Everything but the two IDs is fixed, so the events in these tests differ only in identity and
// run.
domain::Event EventFor(std::string id, std::string run_id) {
  return domain::Event{.ID = std::move(id),
                       .Type = "assistant.completed",
                       .RunID = std::move(run_id),
                       .ConversationID = "conv1",
                       .CreatedAt = At("2026-01-02T03:04:05Z")};
}

TEST(RunSnapshotPayloadTest, EventsInTheOrderGiven) {
  domain::Run run{.ID = "run1", .ConversationID = "conv1", .AgentID = "a1", .TurnID = "t1", .Status = "running",
                  .CreatedAt = At("2026-01-02T03:04:05Z"), .Error = "not shown"};
  // Without events the key is still there as []. The run's Error is set above, yet the expected
  // text has no "error" key.
  EXPECT_EQ(base::EncodeJson(runSnapshotPayload({}, run)),
            R"({"agentId":"a1","conversationId":"conv1","createdAt":"2026-01-02T03:04:05Z","events":[],"id":"run1",)"
            R"("status":"running","turnId":"t1"})");
  const base::Json got = runSnapshotPayload({EventFor("e2", "run1"), EventFor("e1", "run1")}, run);
  ASSERT_EQ(got["events"].size(), 2u);
  // The event's ID is not among its keys, so these objects cannot be told apart by it.
  EXPECT_EQ(Keys(got["events"][0]), (std::vector<std::string>{"conversationId", "createdAt", "runId", "type"}));
}

// Both turns list a run1. Event e1 sits in turn t1 and e3 in turn t2, so grouping over the whole
// page would put two events under each run1, where grouping by turn gives one.
TEST(ConversationTurnPagePayloadTest, EventsGroupUnderTheirRunsWithinTheirTurn) {
  // Has no RunID, which must show as a null "runId" in the item.
  domain::ConversationItem message_item{.ID = "item-m1", .Sequence = 3, .ConversationID = "conv1", .TurnID = "t1",
                                        .AgentID = "a1", .Kind = "message",
                                        .Message = domain::Message{.ID = "m1", .Content = {{.Type = "text", .Text = "hi"}}}};
  domain::ConversationItem event_run1{.ID = "item-e1", .Sequence = 4, .TurnID = "t1", .RunID = "run1", .Kind = "event",
                                      .Event = EventFor("e1", "run1")};
  domain::ConversationItem event_run2{.ID = "item-e2", .Sequence = 5, .TurnID = "t1", .RunID = "run2", .Kind = "event",
                                      .Event = EventFor("e2", "run2")};
  // A notice item without its notice: the key is expected, with null.
  domain::ConversationItem bare_notice{.ID = "item-n1", .Sequence = 6, .TurnID = "t1", .Kind = "notice"};
  // A message item without its message: here the key itself must be missing.
  domain::ConversationItem bare_message{.ID = "item-m2", .Sequence = 7, .TurnID = "t1", .Kind = "message"};
  // Carries the same run ID as event_run1 but is placed in the second turn's items.
  domain::ConversationItem other_turn_event{.ID = "item-e3", .Sequence = 8, .TurnID = "t2", .RunID = "run1",
                                            .Kind = "event", .Event = EventFor("e3", "run1")};

  // run3 has no event in any item, which tests the empty list, and the first turn holds one item
  // for each case above.
  domain::ConversationTurnPage page{
      .Turns = {{.Turn = {.ID = "t1", .Source = {.Kind = "human", .Channel = "chat"}, .Status = "completed"},
                 .Runs = {{.ID = "run1"}, {.ID = "run2"}, {.ID = "run3"}},
                 .Items = {message_item, event_run1, event_run2, bare_notice, bare_message}},
                {.Turn = {.ID = "t2"}, .Runs = {{.ID = "run1"}}, .Items = {other_turn_event}}},
      .PageInfo = {.OldestCursor = "c-old", .NewestCursor = "c-new", .HasMoreBefore = true, .TurnLimit = 50},
      .EventCursor = 8};
  const base::Json got = conversationTurnPagePayload(domain::Conversation{.ID = "conv1"}, page);

  // The page is built as conversation, turns, cursor and page info; the expected order is that of
  // the sorted keys.
  EXPECT_EQ(Keys(got), (std::vector<std::string>{"conversation", "eventCursor", "pageInfo", "turns"}));
  EXPECT_EQ(got["eventCursor"], 8);
  EXPECT_EQ(base::EncodeJson(got["pageInfo"]),
            R"({"hasMoreBefore":true,"newestCursor":"c-new","oldestCursor":"c-old","turnLimit":50})");
  const base::Json& turn = got["turns"][0];
  EXPECT_EQ(Keys(turn), (std::vector<std::string>{"agentId", "conversationId", "createdAt", "error", "finishedAt", "id",
                                                  "items", "runs", "source", "startedAt", "status", "triggerMessageId"}));
  // The source is a nested record: "kind" stays before "channel", the reverse of byte order.
  EXPECT_EQ(base::EncodeJson(turn["source"]), R"({"kind":"human","channel":"chat"})");
  // A turn time that was never set is written as the zero time, not as null as an unset
  // "archivedAt" is.
  EXPECT_EQ(turn["startedAt"], "0001-01-01T00:00:00Z");
  // The checks below index up to run 2, so a wrong count ends the test here.
  ASSERT_EQ(turn["runs"].size(), 3u);
  ASSERT_EQ(turn["runs"][0]["events"].size(), 1u) << "the other turn's event of run1 stays with that turn";
  EXPECT_EQ(turn["runs"][1]["events"].size(), 1u);
  // run3 gets [] and not null, so a reader can loop over the events of any run.
  EXPECT_EQ(turn["runs"][2]["events"], base::Json::array());

  const base::Json& items = turn["items"];
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0]["message"]["content"], "hi");
  EXPECT_TRUE(items[0]["runId"].is_null());
  // An item has no key for a kind it is not, which differs from a null value.
  EXPECT_FALSE(items[0].contains("notice"));
  // The run ID appears both inside the event and on the item; the two come from separate fields,
  // so both are checked.
  EXPECT_EQ(items[1]["event"]["runId"], "run1");
  EXPECT_EQ(items[1]["runId"], "run1");
  // Presence and null are checked separately, because a missing key and a null one mean different
  // things to a reader.
  EXPECT_TRUE(items[3].contains("notice"));
  EXPECT_TRUE(items[3]["notice"].is_null());
  EXPECT_FALSE(items[4].contains("message")) << "a message item without its message has no message key";
  // Event e3 is the single event of run1 in the second turn; e1 must not reappear here.
  EXPECT_EQ(got["turns"][1]["runs"][0]["events"].size(), 1u);
}

}  // namespace
}  // namespace velmar::api
