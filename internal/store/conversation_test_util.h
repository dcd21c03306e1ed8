// Test helpers for the conversation, turn and run families: small record builders and a fixture
// with a fresh store in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store::testing {

// 2025-03-01T00:00:00Z plus the given seconds (and nanoseconds), at offset +08:00 as callers in
// China make times.
inline base::Time At(int64_t seconds, int32_t nanos = 0) {
  // The offset of 28800 seconds changes how the time is written, not the instant: At(0) is 08:00
  // local time and midnight in UTC.
  return base::Time::FromUnix(1740787200 + seconds, nanos, 8 * 3600);
}

// Neither participant has a role, type or title that marks the executive assistant, so
// normalisation leaves the record unchanged and a test can compare what it reads with what it
// wrote.
inline domain::Conversation MakeConversation(std::string id) {
  domain::Conversation c;
  c.ID = std::move(id);
  c.Kind = domain::kConversationKindTeam;
  // Uses c.ID, because id has been moved from by now; the same holds for the lines below.
  c.Title = "研发部 " + c.ID;
  c.ThreadID = "thread-" + c.ID;
  c.Team = {.TeamTemplateID = "dev", .Name = "研发", .LeaderAgentType = "001"};
  c.Participants = {{.ID = "leader", .Type = "001", .Name = "Lead", .IsLeader = true, .JoinedAt = At(0)},
                    {.ID = "dev", .Type = "002", .Name = "Dev", .JoinedAt = At(0)}};
  c.WorkspacePath = "/work/" + c.ID;
  c.CreatedAt = At(0);
  c.UpdatedAt = At(0);
  return c;
}

// The default time is one second after the creation time of MakeConversation. An empty turn_id
// gives a message without a stream entry. The first three arguments are all plain strings, so a
// swapped pair still compiles.
inline domain::Message MakeMessage(std::string id, std::string conversation_id, std::string agent_id,
                                   std::string_view role, std::string turn_id,
                                   base::Time created_at = At(1)) {
  domain::Message m;
  m.ID = std::move(id);
  m.ConversationID = std::move(conversation_id);
  m.AgentID = std::move(agent_id);
  m.Role = std::string(role);
  // The text contains the message ID, so two messages differ in content as well.
  m.Content = {{.Type = "text", .Text = "你好 " + m.ID}};
  m.TurnID = std::move(turn_id);
  m.CreatedAt = created_at;
  return m;
}

// A turn is queued unless the test says otherwise; a test that needs another state passes the
// status last, after the time.
inline domain::ConversationTurn MakeTurn(std::string id, std::string conversation_id, std::string agent_id,
                                         base::Time created_at,
                                         std::string_view status = domain::kRunQueued) {
  domain::ConversationTurn t;
  t.ID = std::move(id);
  t.ConversationID = std::move(conversation_id);
  t.AgentID = std::move(agent_id);
  t.Source = {.Kind = std::string(domain::kTurnSourceHuman), .Channel = "chat"};
  t.Status = std::string(status);
  t.CreatedAt = created_at;
  return t;
}

// Here the status comes before the time, the reverse of MakeTurn.
inline domain::Run MakeRun(std::string id, std::string conversation_id, std::string agent_id,
                           std::string turn_id, std::string_view status, base::Time created_at) {
  domain::Run r;
  r.ID = std::move(id);
  r.ConversationID = std::move(conversation_id);
  r.AgentID = std::move(agent_id);
  r.TurnID = std::move(turn_id);
  r.Status = std::string(status);
  r.CreatedAt = created_at;
  return r;
}

// The run ID comes before the conversation ID, unlike in the builders above. The sequence keeps
// its default, and the default payload is an empty object rather than null.
inline domain::Event MakeEvent(std::string id, std::string run_id, std::string conversation_id,
                               std::string_view type, base::Time created_at,
                               base::AnyJson payload = base::AnyJson::object()) {
  domain::Event e;
  e.ID = std::move(id);
  e.Type = std::string(type);
  e.RunID = std::move(run_id);
  e.ConversationID = std::move(conversation_id);
  e.Payload = std::move(payload);
  e.CreatedAt = created_at;
  return e;
}

// The error of a result, without its value: for tables of operations with different results.
template <class T>
base::Status StatusOf(const base::Result<T>& result) {
  // Dropping the value type lets a Result of a record and a Result of a list stand in the same
  // table.
  if (!result) return base::Fail(result.error());
  return base::Ok();
}

// A fresh store in its own temporary folder.
class StoreFixture : public ::testing::Test {
 protected:
  // A failed open is a fatal failure, after which GoogleTest does not run the test body.
  void SetUp() override {
    store_ = OpenStore(db_path());
    ASSERT_NE(store_, nullptr);
  }

  // Gives the same path on each call, so a test can point the sqlite command line at the file the
  // store has open.
  std::string db_path() const { return dir_.File("state.db"); }

  // The first column of the first row of sql, as an integer (a COUNT(*), a MAX(sequence)).
  int64_t QueryInt(std::string_view sql, std::initializer_list<Value> args = {}) {
    // Stays 0 when the query yields no row. Each row handed to the callback overwrites it, so sql
    // should yield exactly one.
    int64_t value = 0;
    auto st = store_->WithConnection(ctx_, [&](Connection& conn) {
      return conn.Query(sql, args, [&value](const Row& row) {
        value = row.Int64(0);
        return base::Ok();
      });
    });
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_TRUE(st) << st.error().Text();
    return value;
  }
  // The table name is joined into the text because SQLite does not accept a table name as a bound
  // parameter.
  int64_t CountRows(std::string_view table) { return QueryInt("SELECT COUNT(*) FROM " + std::string(table)); }

  // Runs the statement past the store's own methods, so nothing they do besides their SQL happens,
  // such as normalising a conversation or counting a removal of messages.
  void Exec(std::string_view sql, std::initializer_list<Value> args = {}) {
    auto r = store_->WithConnection(ctx_, [&](Connection& conn) { return conn.Exec(sql, args); });
    ASSERT_TRUE(r) << sql << ": " << r.error().Text();
  }

  // A second call with the same ID fails the test, since the insert does not replace a row.
  void CreateConversation(const std::string& id) {
    auto st = store_->CreateConversation(ctx_, MakeConversation(id));
    ASSERT_TRUE(st) << st.error().Text();
  }

  base::Context ctx_;
  // Declared before store_, so it is destroyed after it: the fixture lets go of the store before
  // the folder goes.
  TempDir dir_;
  std::shared_ptr<SQLiteStore> store_;  // shared, so that the services under test may hold it
};

}  // namespace velmar::store::testing
