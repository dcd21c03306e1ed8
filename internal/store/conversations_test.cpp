/*
 * Exercises the conversation side of the SQLite store against a real database file: conversations,
 * their messages, the visible stream of entries and deletion. Tests act through store_ and then
 * often check the outcome by a second route, SQL run on the file at db_path(), so that a fault the
 * store would hide on reading still shows. Rows that the store operations would not write
 * themselves are put in by raw SQL or by the fixture's row helper. Failure cases check both the
 * kind of error and that the row counts did not move.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::MakeConversation;
using testing::MakeEvent;
using testing::MakeMessage;
using testing::MakeRun;
using testing::MakeTurn;
using testing::RunSqliteCli;
using testing::StatusOf;

// Adds helpers to the shared store fixture for tests that need rows in tables they do not fill
// through a store operation. The helpers work on the same store_ and ctx_ as the tests, and gtest
// builds a new fixture object for each test.
class ConversationStoreTest : public testing::StoreFixture {
 protected:
  // Inserts a row into table with the given columns and empty text (or 0) in every other one.
  void InsertRow(const std::string& table, const std::map<std::string, std::string>& values) {
    // The column list is read from the live schema, so a column added to a table later gets its
    // filler value without a change here. Names and types are kept in table order, which the
    // statement built below relies on.
    std::vector<std::pair<std::string, std::string>> columns;  // name, type
    auto st = store_->WithConnection(ctx_, [&](Connection& conn) {
      return conn.Query("SELECT name, type FROM pragma_table_info(?)", {table}, [&](const Row& row) {
        columns.emplace_back(row.Text(0), row.Text(1));
        return base::Ok();
      });
    });
    ASSERT_TRUE(st) << st.error().Text();
    ASSERT_FALSE(columns.empty()) << table;
    // names, marks and args grow in step, one element for each column that is not skipped: columns
    // id and kind give "id, kind", "?, ?" and two values. Adding to one without the others would
    // shift values into the wrong columns.
    std::string names, marks;
    std::vector<Value> args;
    for (const auto& [name, type] : columns) {
      if (name == "sequence") continue;  // given by the database
      names += (names.empty() ? "" : ", ") + name;
      marks += marks.empty() ? "?" : ", ?";
      // Lookup goes from the schema to the map, so a key in values that is not a column of the
      // table is not noticed and the column meant keeps its filler.
      auto it = values.find(name);
      if (it != values.end()) {
        args.emplace_back(it->second);
      } else if (type == "INTEGER") {
        args.emplace_back(int64_t{0});
      } else {
        // value_json gets an empty object because empty text is not valid JSON, and a reader that
        // decodes the column would fail on it.
        args.emplace_back(std::string(name == "value_json" ? "{}" : ""));
      }
    }
    auto r = store_->WithConnection(ctx_, [&](Connection& conn) {
      // Table and column names cannot be bound as SQL parameters, so they are joined into the
      // text, while the values are bound. Pass only names written in the test itself.
      return conn.Exec("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", args);
    });
    ASSERT_TRUE(r) << table << ": " << r.error().Text();
  }

  std::vector<std::string> ItemIDs(const std::string& conversation_id) {
    std::vector<std::string> ids;
    auto st = store_->WithConnection(ctx_, [&](Connection& conn) {
      return conn.Query("SELECT id FROM conversation_items WHERE conversation_id = ? ORDER BY sequence",
                        {conversation_id}, [&ids](const Row& row) {
                          ids.push_back(row.Text(0));
                          return base::Ok();
                        });
    });
    EXPECT_TRUE(st) << st.error().Text();
    return ids;
  }
};

TEST_F(ConversationStoreTest, CreateGetAndDuplicate) {
  domain::Conversation c = MakeConversation("conv-1");
  // A value other than zero, so that the comparison of whole records below would notice if this
  // field were lost on the way to the database and back.
  c.SidebarOrder = 2;
  ASSERT_TRUE(store_->CreateConversation(ctx_, c));

  auto got = store_->GetConversation(ctx_, "conv-1");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, c);
  // These columns stand beside the JSON record and must agree with it. Times are UTC text with
  // nine fraction digits at a fixed width, which makes text order the same as time order.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT workspace_path, created_at, updated_at FROM conversations"),
            "/work/conv-1|2025-03-01T00:00:00.000000000Z|2025-03-01T00:00:00.000000000Z\n");

  auto missing = store_->GetConversation(ctx_, "conv-2");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));

  auto again = store_->CreateConversation(ctx_, c);
  ASSERT_FALSE(again);
  // The second create must not overwrite. Its error has to stay recognisable as a constraint
  // failure after passing through the store, and the count below shows that the first row is still
  // the only one.
  EXPECT_TRUE(isSQLiteConstraintError(again)) << again.error().Text();
  EXPECT_EQ(CountRows("conversations"), 1);
}

TEST_F(ConversationStoreTest, ListIsNewestUpdateFirstThenByID) {
  // conv-a and conv-b share the update time 10 and are inserted with b first, so only a tie-break
  // on ID puts a before b. The expected order is 20, then the two 10s, then 5.
  const std::pair<const char*, int> rows[] = {{"conv-b", 10}, {"conv-c", 20}, {"conv-a", 10}, {"conv-d", 5}};
  for (const auto& [id, updated] : rows) {
    domain::Conversation c = MakeConversation(id);
    c.UpdatedAt = At(updated);
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
  }
  auto listed = store_->ListConversations(ctx_);
  ASSERT_TRUE(listed) << listed.error().Text();
  std::vector<std::string> ids;
  for (const auto& c : *listed) ids.push_back(c.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"conv-c", "conv-a", "conv-b", "conv-d"}));
}

TEST_F(ConversationStoreTest, ListFailsAsAWholeOnARowThatDoesNotDecode) {
  CreateConversation("conv-1");
  // The text is valid JSON, but participants is a number where a list is needed, so it is the
  // decoding into a conversation that fails. The values are given by position and depend on the
  // table having these five columns in this order.
  Exec("INSERT INTO conversations VALUES ('conv-bad', '{\"participants\": 5}', '', '', '')");
  auto listed = store_->ListConversations(ctx_);
  ASSERT_FALSE(listed);
  auto got = store_->GetConversation(ctx_, "conv-bad");
  ASSERT_FALSE(got);
  // A row that is there but cannot be decoded must not be reported as missing, or a caller could
  // take the ID for a free one.
  EXPECT_FALSE(base::Is(got.error(), ErrNotFound));
}

TEST_F(ConversationStoreTest, UpdateOverwritesTheRowOrIsNotFound) {
  CreateConversation("conv-1");
  domain::Conversation c = MakeConversation("conv-1");
  c.Title = "改名";
  c.WorkspacePath = "/elsewhere";
  c.ArchivedAt = At(50);
  // 60 seconds and 5 nanoseconds after the base time, which must come out as 00:01:00.000000005Z.
  // The odd nanosecond shows that no precision is lost in the column or in the record.
  c.UpdatedAt = At(60, 5);
  ASSERT_TRUE(store_->UpdateConversation(ctx_, c));
  EXPECT_EQ(*store_->GetConversation(ctx_, "conv-1"), c);
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT workspace_path, updated_at FROM conversations"),
            "/elsewhere|2025-03-01T00:01:00.000000005Z\n");

  // An update never creates a row: the unknown ID gives ErrNotFound and the count stays at 1.
  auto missing = store_->UpdateConversation(ctx_, MakeConversation("conv-2"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(CountRows("conversations"), 1);
}

// The executive assistant's appearance is always one of the assistant's own; nobody else's is
// touched.
TEST_F(ConversationStoreTest, ExecutiveAssistantAppearanceIsNormalised) {
  // agent holds only the fields that decide the case, and appearance is what must be found both in
  // the database and on reading. The last four rows are the ones with an unusual expectation: a
  // kept title match, or a participant who is not the assistant and so keeps even blanks.
  struct Case {
    std::string name;
    domain::ConversationAgent agent;
    std::string appearance;
  } cases[] = {
      {"allowed with blanks is trimmed",
       {.Role = "executive_assistant", .Appearance = "  assistant-03\t"},
       "assistant-03"},
      {"outside the list", {.Role = "executive_assistant", .Appearance = "style-01"}, "assistant-01"},
      {"empty", {.Type = "executive_assistant"}, "assistant-01"},
      {"title alone, whatever the role",
       {.Title = "董事长助理", .Role = "employee", .Appearance = "x"},
       "assistant-01"},
      {"title alone, allowed", {.Title = "董事长助理", .Appearance = "assistant-04"}, "assistant-04"},
      {"letter case matters", {.Role = "Executive_Assistant", .Appearance = " style-01 "}, " style-01 "},
      {"an ordinary employee keeps blanks", {.Role = "employee", .Appearance = " style-01 "}, " style-01 "},
      {"an ordinary employee keeps an assistant look",
       {.Type = "002", .Appearance = "assistant-02"},
       "assistant-02"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own conversation, conv-0, conv-1 and so on, because the rows of earlier
    // cases stay in the database.
    const std::string id = "conv-" + std::to_string(n++);
    domain::Conversation conv = MakeConversation(id);
    conv.Participants = {c.agent};
    // ID and Name are filled in here since the case replaces the whole participant. They do not
    // take part in recognising the assistant.
    conv.Participants[0].ID = "p";
    conv.Participants[0].Name = "name";
    ASSERT_TRUE(store_->CreateConversation(ctx_, conv));

    // Stored normalised...
    auto stored = base::FromJsonText<domain::Conversation>(
        RunSqliteCli(db_path(), "SELECT value_json FROM conversations WHERE id = '" + id + "'"));
    ASSERT_TRUE(stored) << stored.error().Text();
    // Checked on the raw JSON because GetConversation normalises as well and would hide a write
    // that did not.
    EXPECT_EQ(stored->Participants[0].Appearance, c.appearance);
    // ...and read normalised, even a row written by someone else.
    conv.Participants[0].Appearance = c.agent.Appearance;
    // Puts the unnormalised record straight into the row, past the store's write path. With
    // "style-01" the row now holds "style-01" again, and the read below must still return
    // "assistant-01".
    Exec("UPDATE conversations SET value_json = ? WHERE id = ?", {base::ToJsonText(conv), id});
    auto got = store_->GetConversation(ctx_, id);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Participants[0].Appearance, c.appearance);
    // Undoes the one permitted difference, so that comparing the whole records proves that no
    // other field was altered.
    got->Participants[0].Appearance = c.agent.Appearance;
    EXPECT_EQ(*got, conv) << "nothing else changes";
  }
}

TEST_F(ConversationStoreTest, UpdateParticipantsChangesInPlaceUnderTheGivenID) {
  domain::Conversation original = MakeConversation("conv-1");
  ASSERT_TRUE(store_->CreateConversation(ctx_, original));
  // Stored by someone else with an assistant whose appearance is not normalised.
  domain::Conversation raw = original;
  raw.Participants.push_back(
      {.ID = "ea", .Type = "executive_assistant", .Name = "助理", .Appearance = " odd "});
  Exec("UPDATE conversations SET value_json = ? WHERE id = 'conv-1'", {base::ToJsonText(raw)});

  domain::Conversation seen;
  auto st = store_->UpdateConversationParticipants(
      ctx_, "conv-1", [&](domain::Conversation c) -> base::Result<domain::Conversation> {
        // Copied before the changes below, to keep what the store handed in.
        seen = c;
        c.Participants.push_back({.ID = "qa", .Type = "004", .Name = "QA", .JoinedAt = At(9)});
        c.ID = "conv-other";  // the row is the argument's
        c.WorkspacePath = "/moved";
        return c;
      });
  ASSERT_TRUE(st) << st.error().Text();
  // The appearance must still be " odd " here, not "assistant-01": normalising comes after the
  // change function has run, not before it.
  EXPECT_EQ(seen, raw) << "the change function sees the record as stored";

  auto got = store_->GetConversation(ctx_, "conv-1");
  ASSERT_TRUE(got) << got.error().Text();
  // The original has two participants; the raw update added "ea" at index 2 and the change
  // function added "qa" at index 3. Index 2 comes back normalised although the change function
  // never touched it.
  ASSERT_EQ(got->Participants.size(), 4u);
  EXPECT_EQ(got->Participants[2].Appearance, "assistant-01");
  EXPECT_EQ(got->Participants[3].ID, "qa");
  EXPECT_EQ(got->UpdatedAt, original.UpdatedAt) << "the store leaves the update time to the change";
  EXPECT_EQ(CountRows("conversations"), 1);
  // The row keeps the ID passed to the call even though the change function set another one, while
  // the workspace column follows the changed record. Both must hold, or the columns and the record
  // would drift apart.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, workspace_path FROM conversations"), "conv-1|/moved\n");
}

TEST_F(ConversationStoreTest, UpdateParticipantsFailureChangesNothing) {
  CreateConversation("conv-1");
  // The whole row is kept as text, so the comparison after the refusal covers the JSON and the
  // time columns too.
  const std::string before = RunSqliteCli(db_path(), "SELECT * FROM conversations");
  const base::Error refused = base::Error::New("员工已离职");
  auto st = store_->UpdateConversationParticipants(
      ctx_, "conv-1",
      [&](domain::Conversation) -> base::Result<domain::Conversation> { return base::Fail(refused); });
  ASSERT_FALSE(st);
  // The change function's error must come through as itself, still matched by base::Is, and with
  // its text unchanged: callers may both branch on it and show it.
  EXPECT_TRUE(base::Is(st.error(), refused));
  EXPECT_EQ(st.error().Text(), "员工已离职");
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT * FROM conversations"), before);

  bool called = false;
  st = store_->UpdateConversationParticipants(
      ctx_, "conv-9", [&](domain::Conversation c) -> base::Result<domain::Conversation> {
        called = true;
        return c;
      });
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  // The row is looked up before the change function is called, so a function with side effects
  // does not run for a conversation that is not there.
  EXPECT_FALSE(called);
}

// Which messages enter the visible stream, and as what.
TEST_F(ConversationStoreTest, MessageStreamEntries) {
  CreateConversation("conv-1");
  struct Case {
    std::string name;
    std::string role;
    std::string turn_id;
    bool context_only;
    bool notice;
    std::string kind;  // empty: no entry
  } cases[] = {
      {"user message of a turn", "user", "turn-1", false, false, "message"},
      {"assistant message (tool calls included)", "assistant", "turn-1", false, false, "message"},
      {"tool result", "tool", "turn-1", false, false, ""},
      {"no turn", "assistant", "", false, false, ""},
      {"context only", "user", "turn-1", true, false, ""},
      {"notice", "user", "turn-1", false, true, "notice"},
      {"context-only notice", "user", "turn-1", true, true, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number in the message ID also names the entry: the store derives it as "item-" plus the
    // message ID, so msg-0 belongs to item-msg-0.
    domain::Message m = MakeMessage("msg-" + std::to_string(n++), "conv-1", "dev", c.role, c.turn_id);
    m.RunID = "run-1";
    m.ContextOnly = c.context_only;
    if (c.role == "assistant") m.ToolCalls = {{.ID = "call-1", .Name = "read"}};
    if (c.role == "tool")
      m.ToolResult = domain::ToolResult{.ToolCallID = "call-1", .Name = "read", .Content = "x"};
    if (c.notice)
      m.Notice = domain::ConversationNotice{.Channel = "direct", .SenderName = "Lead", .Title = "来信"};
    ASSERT_TRUE(store_->AddMessage(ctx_, m));

    const std::string item_id = "item-" + m.ID;
    // The sequence inside the stored JSON is expected to be 0, because the real number is only
    // given by the database on insert and lives in the column of that name.
    const std::string row =
        RunSqliteCli(db_path(),
                     "SELECT conversation_id, turn_id, run_id, kind, json_extract(value_json, "
                     "'$.sequence') FROM conversation_items WHERE id = '" +
                         item_id + "'");
    if (c.kind.empty()) {
      // No matching row prints nothing at all, not even a newline, so empty text means that there
      // is no entry.
      EXPECT_EQ(row, "");
      continue;
    }
    EXPECT_EQ(row, "conv-1|turn-1|run-1|" + c.kind + "|0\n");
    auto item = base::FromJsonText<domain::ConversationItem>(
        RunSqliteCli(db_path(), "SELECT value_json FROM conversation_items WHERE id = '" + item_id + "'"));
    ASSERT_TRUE(item) << item.error().Text();
    EXPECT_EQ(item->AgentID, "dev");
    EXPECT_EQ(item->CreatedAt, m.CreatedAt);
    ASSERT_TRUE(item->Message.has_value());
    // The entry carries a full copy of the message, and a notice appears both inside that copy and
    // on the entry itself. For a message without a notice both sides are empty and the comparison
    // below still holds.
    EXPECT_EQ(*item->Message, m);
    EXPECT_EQ(item->Notice, m.Notice);
    EXPECT_FALSE(item->Event.has_value());
  }
  // All seven messages are stored although only three of the cases have an entry: staying out of
  // the stream does not keep a message out of the table.
  EXPECT_EQ(CountRows("messages"), 7);
}

TEST_F(ConversationStoreTest, AddMessageToAMissingConversationWritesNothing) {
  // The message has a user role and a turn, so it would earn a stream entry if its conversation
  // existed. That makes the zero count of entries below meaningful as well as the zero count of
  // messages.
  auto st = store_->AddMessage(ctx_, MakeMessage("msg-1", "conv-9", "dev", "user", "turn-1"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  EXPECT_EQ(CountRows("messages"), 0);
  EXPECT_EQ(CountRows("conversation_items"), 0);
}

TEST_F(ConversationStoreTest, AddingTheSameMessageTwiceFailsAndKeepsOne) {
  CreateConversation("conv-1");
  const domain::Message m = MakeMessage("msg-1", "conv-1", "dev", "user", "turn-1");
  ASSERT_TRUE(store_->AddMessage(ctx_, m));
  auto again = store_->AddMessage(ctx_, m);
  ASSERT_FALSE(again);
  // Unlike a repeated conversation, which is checked as a constraint error, a repeated message has
  // an error of its own that callers can test for.
  EXPECT_TRUE(base::Is(again.error(), ErrAlreadyExists)) << again.error().Text();
  EXPECT_EQ(CountRows("messages"), 1);
  EXPECT_EQ(CountRows("conversation_items"), 1);

  // An entry ID that is taken (by a message of another ID whose entry would collide) fails the
  // message too: the message and its entry go together.
  Exec(
      "INSERT INTO conversation_items (id, conversation_id, turn_id, run_id, kind, value_json, created_at) "
      "VALUES ('item-msg-2', 'conv-1', '', '', 'event', '{}', '')");
  // msg-2 itself is new, but its entry would need the ID item-msg-2, which was just taken. The
  // count of 1 below shows that the message row did not stay behind when its entry failed.
  auto collide = store_->AddMessage(ctx_, MakeMessage("msg-2", "conv-1", "dev", "user", "turn-1"));
  ASSERT_FALSE(collide);
  EXPECT_EQ(CountRows("messages"), 1);
}

TEST_F(ConversationStoreTest, MessagesAreListedByCreationTimeThenID) {
  CreateConversation("conv-1");
  CreateConversation("conv-2");
  struct Row {
    const char* id;
    const char* agent;
    base::Time created;
  } rows[] = {
      {"msg-c", "dev", At(5)},
      {"msg-a", "leader", At(5)},
      {"msg-b", "dev", At(7)},
      // Earlier as an instant although its clock reads later: the stored UTC text orders it.
      {"msg-d", "dev", base::Time::FromUnix(1740787200 + 3, 0, 12 * 3600)},
  };
  for (const auto& r : rows)
    ASSERT_TRUE(store_->AddMessage(ctx_, MakeMessage(r.id, "conv-1", r.agent, "user", "", r.created)));
  ASSERT_TRUE(store_->AddMessage(ctx_, MakeMessage("msg-x", "conv-2", "dev", "user", "", At(1))));

  // Dereferences the result without a check, so each list is asserted to be good before it is
  // passed in.
  auto ids = [](const base::Result<std::vector<domain::Message>>& list) {
    std::vector<std::string> out;
    for (const auto& m : *list) out.push_back(m.ID);
    return out;
  };
  auto all = store_->ListMessages(ctx_, "conv-1");
  ASSERT_TRUE(all) << all.error().Text();
  // The times are 3, 5, 5 and 7 seconds. msg-a and msg-c tie at 5 and were added with c first, so
  // the ID decides. msg-d was added last and its local clock reads 12:00:03, yet it is 00:00:03 in
  // UTC and comes first.
  EXPECT_EQ(ids(all), (std::vector<std::string>{"msg-d", "msg-a", "msg-c", "msg-b"}));
  auto dev = store_->ListAgentMessages(ctx_, "conv-1", "dev");
  ASSERT_TRUE(dev) << dev.error().Text();
  EXPECT_EQ(ids(dev), (std::vector<std::string>{"msg-d", "msg-c", "msg-b"}));
  EXPECT_EQ((*all)[0], MakeMessage("msg-d", "conv-1", "dev", "user", "", rows[3].created));
  // An unknown conversation gives an empty list here, not ErrNotFound.
  EXPECT_TRUE(store_->ListMessages(ctx_, "conv-9")->empty());
}

// A run's messages, and an agent's messages after one of its own, are read by index and come in the
// order of the whole list.
TEST_F(ConversationStoreTest, RunMessagesAndAgentMessagesAfterOneKeepTheListOrder) {
  CreateConversation("conv-1");
  CreateConversation("conv-2");
  struct Row {
    const char* id;
    const char* conversation;
    const char* agent;
    const char* run;
    base::Time created;
  } rows[] = {
      {"msg-c", "conv-1", "dev", "run-1", At(5)},    {"msg-a", "conv-1", "dev", "run-1", At(5)},
      {"msg-b", "conv-1", "leader", "run-1", At(7)}, {"msg-d", "conv-1", "dev", "run-2", At(6)},
      {"msg-e", "conv-1", "dev", "", At(8)},         {"msg-x", "conv-2", "dev", "run-1", At(1)},
  };
  for (const auto& r : rows) {
    domain::Message m = MakeMessage(r.id, r.conversation, r.agent, "assistant", "", r.created);
    m.RunID = r.run;
    ASSERT_TRUE(store_->AddMessage(ctx_, m));
  }
  using Strings = std::vector<std::string>;
  auto ids = [](const std::vector<domain::Message>& list) {
    Strings out;
    for (const auto& m : list) out.push_back(m.ID);
    return out;
  };
  // A run's list spans agents, so the leader's msg-b is in run-1, but not conversations: msg-x has
  // the same run ID in conv-2 and is left out. An unknown run gives an empty list.
  const std::vector<std::pair<std::string, Strings>> runs = {
      {"run-1", {"msg-a", "msg-c", "msg-b"}}, {"run-2", {"msg-d"}}, {"run-9", {}}};
  for (const auto& [run, want] : runs) {
    auto got = store_->ListRunMessages(ctx_, "conv-1", run);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(ids(*got), want) << run;
  }
  // nullopt: the agent has no such message in the conversation.
  const std::vector<std::pair<std::string, std::optional<Strings>>> after = {
      {"msg-a", Strings{"msg-c", "msg-d", "msg-e"}},
      {"msg-c", Strings{"msg-d", "msg-e"}},
      {"msg-e", Strings{}},
      {"msg-b", std::nullopt},
      {"msg-x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [through, want] : after) {
    auto got = store_->ListAgentMessagesAfter(ctx_, "conv-1", "dev", through);
    ASSERT_TRUE(got) << got.error().Text();
    // transform applies ids only when there is a list and passes nullopt on. This keeps "nothing
    // after msg-e" (an empty list) apart from "no such message of this agent" (nullopt), as for
    // the leader's msg-b or for msg-x of the other conversation.
    EXPECT_EQ(got->transform(ids), want) << through;
  }
  auto whole = store_->ListAgentMessages(ctx_, "conv-1", "dev");
  ASSERT_TRUE(whole);
  // The agent's whole list is a, c, d, e, so the first message after msg-a must equal the second
  // of the list, compared as a full record and not by ID alone.
  EXPECT_EQ((*store_->ListAgentMessagesAfter(ctx_, "conv-1", "dev", "msg-a"))->front(), (*whole)[1]);
}

// Reading on from a mark gives what was stored since, for the agent alone, in order; rows stored
// since with a time before the last one read are said to sort among the ones read before, and the
// mark still ends at the last message of the list.
TEST_F(ConversationStoreTest, AgentMessagesReadOnFromAMarkAreWhatWasAdded) {
  CreateConversation("conv-1");
  auto add = [&](const char* id, const char* agent, base::Time created) {
    ASSERT_TRUE(store_->AddMessage(ctx_, MakeMessage(id, "conv-1", agent, "user", "", created)));
  };
  using Strings = std::vector<std::string>;
  // Starts empty, which asks for the whole list. The reading helper replaces it after each read,
  // so the steps below depend on one another and on their order.
  std::optional<AgentMessagesMark> mark;
  auto read_on = [&](bool want_whole, const Strings& want, bool want_in_order = true) {
    auto got = store_->ReadAgentMessagesSince(ctx_, "conv-1", "dev", mark);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Whole, want_whole);
    EXPECT_EQ(got->InOrder, want_in_order);
    Strings ids;
    for (const auto& m : got->Messages) ids.push_back(m.ID);
    EXPECT_EQ(ids, want);
    // Stored only after a successful read; later calls continue from here and see only rows added
    // in between.
    mark = got->Mark;
  };
  add("msg-a", "dev", At(5));
  add("msg-b", "dev", At(6));
  read_on(true, {"msg-a", "msg-b"});
  // Nothing was added, so the result is empty but not Whole. A caller must not take it to mean
  // that the agent's list is empty.
  read_on(false, {});
  add("msg-c", "dev", At(7));
  add("msg-l", "leader", At(8));
  // msg-l of the leader is newer than msg-c but does not show up, since the mark and the read are
  // for one agent.
  read_on(false, {"msg-c"});
  add("msg-0", "dev", At(1));
  add("msg-d", "dev", At(9));
  // msg-0 at second 1 sorts before the messages already read, so appending these two to the
  // earlier list would give a wrong order; InOrder false says so. The two are still in list order
  // between themselves.
  read_on(false, {"msg-0", "msg-d"}, false);
  add("msg-00", "dev", At(1));
  read_on(false, {"msg-00"}, false);
  // The mark ends at msg-d, the list's last: a row between msg-c and msg-d sorts among them.
  add("msg-cc", "dev", At(8));
  // msg-cc is at second 8 and msg-d at 9. Had the mark moved to msg-00, the row read last, msg-cc
  // would wrongly count as in order.
  read_on(false, {"msg-cc"}, false);
  add("msg-e", "dev", At(10));
  // A late row does not spoil later reads: msg-e at second 10 is after the last message of the
  // list, so the result is in order again.
  read_on(false, {"msg-e"});
}

// Deleting a conversation removes its rows from every table that holds them, leaves every other
// conversation's rows and the records that merely name it, and queues exactly one clean-up.
TEST_F(ConversationStoreTest, DeleteRemovesEverythingOfTheConversationAndNothingElse) {
  for (const std::string conv : {"conv-a", "conv-b"}) {
    CreateConversation(conv);
    ASSERT_TRUE(
        store_->CreateConversationTurnWithMessage(ctx_, MakeTurn("turn-" + conv, conv, "dev", At(1)),
                                                  MakeMessage("msg-" + conv, conv, "dev", "user", "")));
    ASSERT_TRUE(
        store_->AddMessage(ctx_, MakeMessage("msg2-" + conv, conv, "dev", "assistant", "turn-" + conv)));
    ASSERT_TRUE(
        store_->CreateRun(ctx_, MakeRun("run-" + conv, conv, "dev", "turn-" + conv, "running", At(2))));
    ASSERT_TRUE(
        store_->AppendEvent(ctx_, MakeEvent("evt-" + conv, "run-" + conv, conv, "run.started", At(3))));
    InsertRow("agent_context_compactions", {{"conversation_id", conv}, {"agent_id", "dev"}});
    InsertRow("agent_inbox_messages", {{"id", "inbox-" + conv}, {"conversation_id", conv}});
    InsertRow("mailbox_messages", {{"id", "mail-" + conv}, {"conversation_id", conv}});
    InsertRow("mailbox_receipts",
              {{"message_id", "mail-" + conv}, {"conversation_id", conv}, {"agent_id", "dev"}});
    InsertRow("message_notices", {{"id", "notice-" + conv}, {"conversation_id", conv}});
    InsertRow("team_tasks", {{"id", "task-" + conv}, {"conversation_id", conv}});
    // Plans are tied to a conversation only through their task. Two for one task show that the
    // deletion takes all of a task's plans and not just one.
    InsertRow("team_task_agent_plans", {{"task_id", "task-" + conv}, {"employee_id", "emp-1"}});
    InsertRow("team_task_agent_plans", {{"task_id", "task-" + conv}, {"employee_id", "emp-2"}});
    // Records that name the conversation but outlive it.
    InsertRow("employees", {{"id", "emp-" + conv}, {"conversation_id", conv}});
    InsertRow("permission_records", {{"id", "perm-" + conv}, {"conversation_id", conv}});
    InsertRow("reminder_tasks", {{"id", "remtask-" + conv}, {"conversation_id", conv}});
  }
  // A plan whose task belongs to no conversation stays.
  InsertRow("team_task_agent_plans", {{"task_id", "task-loose"}, {"employee_id", "emp-1"}});

  // Every count carries its table's name, so a failed comparison shows at once which table is off.
  // A new table that holds rows of a conversation needs a line here and in both expected texts.
  const std::string counts_sql =
      "SELECT 'conversations', COUNT(*) FROM conversations WHERE id = 'conv-a' UNION ALL "
      "SELECT 'messages', COUNT(*) FROM messages WHERE conversation_id = 'conv-a' UNION ALL "
      "SELECT 'conversation_items', COUNT(*) FROM conversation_items WHERE conversation_id = 'conv-a' UNION "
      "ALL "
      "SELECT 'conversation_turns', COUNT(*) FROM conversation_turns WHERE conversation_id = 'conv-a' UNION "
      "ALL "
      "SELECT 'agent_context_compactions', COUNT(*) FROM agent_context_compactions WHERE conversation_id = "
      "'conv-a' "
      "UNION ALL "
      "SELECT 'agent_inbox_messages', COUNT(*) FROM agent_inbox_messages WHERE conversation_id = 'conv-a' "
      "UNION ALL "
      "SELECT 'mailbox_receipts', COUNT(*) FROM mailbox_receipts WHERE conversation_id = 'conv-a' UNION ALL "
      "SELECT 'mailbox_messages', COUNT(*) FROM mailbox_messages WHERE conversation_id = 'conv-a' UNION ALL "
      "SELECT 'events', COUNT(*) FROM events WHERE conversation_id = 'conv-a' UNION ALL "
      "SELECT 'runs', COUNT(*) FROM runs WHERE conversation_id = 'conv-a' UNION ALL "
      "SELECT 'message_notices', COUNT(*) FROM message_notices WHERE conversation_id = 'conv-a' UNION ALL "
      "SELECT 'team_tasks', COUNT(*) FROM team_tasks WHERE conversation_id = 'conv-a' UNION ALL "
      "SELECT 'team_task_agent_plans', COUNT(*) FROM team_task_agent_plans WHERE task_id = 'task-conv-a';";
  // Checked before the deletion too: the zeros expected afterwards prove something only if rows
  // were there.
  EXPECT_EQ(
      RunSqliteCli(db_path(), counts_sql),
      "conversations|1\nmessages|2\nconversation_items|3\nconversation_turns|1\nagent_context_compactions|1\n"
      "agent_inbox_messages|1\nmailbox_receipts|1\nmailbox_messages|1\nevents|1\nruns|1\nmessage_notices|1\n"
      "team_tasks|1\nteam_task_agent_plans|2\n");
  // Whole-table counts, which catch rows lost from conv-b or from the records that must survive.
  // UNION ALL is needed because several counts are equal and a plain UNION would merge them into
  // one row.
  const std::string others_sql =
      "SELECT COUNT(*) FROM conversations UNION ALL SELECT COUNT(*) FROM messages UNION ALL "
      "SELECT COUNT(*) FROM conversation_items UNION ALL SELECT COUNT(*) FROM team_task_agent_plans UNION "
      "ALL "
      "SELECT COUNT(*) FROM employees UNION ALL SELECT COUNT(*) FROM permission_records UNION ALL "
      "SELECT COUNT(*) FROM reminder_tasks;";
  EXPECT_EQ(RunSqliteCli(db_path(), others_sql), "2\n4\n6\n5\n2\n2\n2\n");

  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-a"));

  EXPECT_EQ(
      RunSqliteCli(db_path(), counts_sql),
      "conversations|0\nmessages|0\nconversation_items|0\nconversation_turns|0\nagent_context_compactions|0\n"
      "agent_inbox_messages|0\nmailbox_receipts|0\nmailbox_messages|0\nevents|0\nruns|0\nmessage_notices|0\n"
      "team_tasks|0\nteam_task_agent_plans|0\n");
  // Half of the conversations, messages and entries remain. Plans go from 5 to 3, which is two of
  // conv-b and the loose one. The last three counts stay at 2 because those records outlive the
  // conversation they name.
  EXPECT_EQ(RunSqliteCli(db_path(), others_sql), "1\n2\n3\n3\n2\n2\n2\n");
  // The clean-up entry names only the conversation. Its run and turn columns are empty, and a
  // second row would show up as another line.
  EXPECT_EQ(
      RunSqliteCli(db_path(), "SELECT run_id, turn_id, conversation_id FROM observability_cleanup_outbox"),
      "||conv-a\n");
  EXPECT_TRUE(store_->GetConversation(ctx_, "conv-b"));
  EXPECT_EQ(store_->ListConversationEventsAfter(ctx_, "conv-b", 0)->size(), 3u);
}

TEST_F(ConversationStoreTest, DeletingAnUnknownConversationIsNotFoundAndWritesNothing) {
  CreateConversation("conv-1");
  ASSERT_TRUE(store_->AddMessage(ctx_, MakeMessage("msg-1", "conv-1", "dev", "user", "turn-1")));
  // Rows that name the unknown conversation, without its conversation row: the deletion must not
  // commit their removal either.
  Exec("INSERT INTO messages VALUES ('msg-orphan', 'conv-9', 'dev', 'user', '', '{}', '')");

  auto st = store_->DeleteConversation(ctx_, "conv-9");
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  EXPECT_EQ(CountRows("observability_cleanup_outbox"), 0);
  // msg-1 and the orphan. The orphan's survival shows that a deletion ending in ErrNotFound leaves
  // no partial effect, whichever order the tables are handled in.
  EXPECT_EQ(CountRows("messages"), 2);

  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
  auto twice = store_->DeleteConversation(ctx_, "conv-1");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(base::Is(twice.error(), ErrNotFound));
  // Only the deletion that succeeded queued a clean-up; repeating it added none.
  EXPECT_EQ(CountRows("observability_cleanup_outbox"), 1);
}

// One counter over all conversations: increasing, never given twice, not even after the entries
// with the highest numbers were deleted with their conversation.
TEST_F(ConversationStoreTest, SequencesIncreaseAcrossConversationsAndAreNeverReused) {
  CreateConversation("conv-1");
  CreateConversation("conv-2");
  int n = 0;
  auto add = [&](const std::string& conv) {
    ASSERT_TRUE(
        store_->AddMessage(ctx_, MakeMessage("msg-" + std::to_string(n++), conv, "dev", "user", "turn-1")));
  };
  // The entries get the numbers 1 to 4 in turn, so conv-1 holds 1 and 3, conv-2 holds 2 and 4, and
  // highest is 4.
  add("conv-1");
  add("conv-2");
  add("conv-1");
  add("conv-2");
  const int64_t highest = QueryInt("SELECT MAX(sequence) FROM conversation_items");
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT group_concat(sequence) FROM (SELECT sequence FROM conversation_items "
                         "WHERE conversation_id = 'conv-1' ORDER BY sequence)"),
            "1,3\n");

  // Removes 4, the highest number so far. A counter based on the largest number still stored would
  // now give 4 a second time; the next entry must get 5.
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-2"));
  add("conv-1");
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
  CreateConversation("conv-3");
  add("conv-3");
  // conv-1 took 5 and is gone too, so the only entry left has 6, which is above highest + 1 = 5.
  // Readers that continue from a sequence number rely on this, since a reused number would be
  // skipped.
  EXPECT_GT(QueryInt("SELECT MIN(sequence) FROM conversation_items"), highest + 1);

  auto events = store_->ListConversationEventsAfter(ctx_, "conv-3", 0);
  ASSERT_TRUE(events) << events.error().Text();
  ASSERT_EQ(events->size(), 1u);
  // Reading through the store gives the database's number, 6 here, and not the 0 kept in the
  // stored JSON.
  EXPECT_EQ((*events)[0].Sequence, highest + 2);
}

// A message added while its conversation is being deleted never outlives the conversation.
TEST_F(ConversationStoreTest, ConcurrentAddAndDeleteLeaveNoOrphans) {
  constexpr int kConversations = 20;
  for (int c = 0; c < kConversations; ++c) CreateConversation("conv-" + std::to_string(c));
  // Raised by four threads at once. It only serves the failure message, since how many adds win
  // the race differs from run to run.
  std::atomic<int> added{0};
  {
    // The inner block matters: destroying the vector joins the jthreads, so the counts after it
    // are taken when no thread is writing any more.
    std::vector<std::jthread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < 200; ++i) {
          // Each writer goes round the 20 conversations ten times, so each conversation is the
          // target of 40 adds spread over the run and some are likely to meet its deletion.
          const std::string conv = "conv-" + std::to_string(i % kConversations);
          // A failed add is expected once the conversation is gone and is not an error of the
          // test. IDs hold both the writer and the step, so no add can fail as a duplicate.
          if (store_->AddMessage(ctx_, MakeMessage("msg-" + std::to_string(w) + "-" + std::to_string(i), conv,
                                                   "dev", "user", "turn-1"))) {
            ++added;
          }
        }
      });
    }
    writers.emplace_back([&] {
      for (int c = 0; c < kConversations; ++c)
        ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-" + std::to_string(c)));
    });
  }
  EXPECT_EQ(CountRows("conversations"), 0);
  // An add must either come before the deletion and be removed with it, or come after and be
  // refused. A check for the conversation made outside the message's own transaction could leave
  // rows here.
  EXPECT_EQ(CountRows("messages"), 0) << added.load() << " messages were added";
  EXPECT_EQ(CountRows("conversation_items"), 0);
}

TEST_F(ConversationStoreTest, EndedContextTouchesNothing) {
  CreateConversation("conv-1");
  // Cancelled before any call is made. The setup and the counts use the fixture's ctx_, which is
  // still live.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  const domain::Conversation c = MakeConversation("conv-2");
  const domain::Message m = MakeMessage("msg-1", "conv-1", "dev", "user", "turn-1");
  auto identity = [](domain::Conversation x) -> base::Result<domain::Conversation> { return x; };
  // The calls run while this list is built, in the order written. StatusOf drops the values of the
  // reading operations so that results of different types fit in one list. A new store operation
  // of this family belongs here as well.
  const std::vector<std::pair<std::string, base::Status>> results = {
      {"CreateConversation", store_->CreateConversation(ctx, c)},
      {"GetConversation", StatusOf(store_->GetConversation(ctx, "conv-1"))},
      {"ListConversations", StatusOf(store_->ListConversations(ctx))},
      {"UpdateConversation", store_->UpdateConversation(ctx, MakeConversation("conv-1"))},
      {"UpdateConversationParticipants", store_->UpdateConversationParticipants(ctx, "conv-1", identity)},
      {"DeleteConversation", store_->DeleteConversation(ctx, "conv-1")},
      {"AddMessage", store_->AddMessage(ctx, m)},
      {"ListMessages", StatusOf(store_->ListMessages(ctx, "conv-1"))},
      {"ListAgentMessages", StatusOf(store_->ListAgentMessages(ctx, "conv-1", "dev"))},
      {"ListAgentMessagesAfter", StatusOf(store_->ListAgentMessagesAfter(ctx, "conv-1", "dev", "msg-1"))},
      {"ReadAgentMessagesSince",
       StatusOf(store_->ReadAgentMessagesSince(ctx, "conv-1", "dev", std::nullopt))},
      {"ListRunMessages", StatusOf(store_->ListRunMessages(ctx, "conv-1", "run-1"))},
  };
  for (const auto& [name, st] : results) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(st);
    // The error must be the cancellation itself and not, for example, ErrNotFound, so that a
    // caller can tell a stopped request from a missing record.
    EXPECT_TRUE(base::Is(st.error(), base::kCanceled));
  }
  // One conversation alone would also be the result if conv-2 had been created and conv-1 deleted;
  // the empty clean-up queue below rules that out.
  EXPECT_EQ(CountRows("conversations"), 1);
  EXPECT_EQ(CountRows("messages"), 0);
  EXPECT_EQ(CountRows("observability_cleanup_outbox"), 0);
}

}  // namespace
}  // namespace velmar::store
