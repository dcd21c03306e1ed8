// The store views of friend and group messages (social_messages.cpp).
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/social_message.h"

namespace velmar::store {

// ---- Side interfaces of the online social records ----
//
// Friend and group messages keep plain columns, not JSON; their time columns hold the full time
// text even for the zero time. A message's attachments live in the attachment store and come with
// it in the lists. Each write is one statement or one transaction; the last write of a message wins.

class FriendMessageStore {
 public:
  virtual ~FriendMessageStore() = default;

  // Inserts the message (its attachments are not written here), or, when its ID exists, replaces
  // everything but the creation time.
  virtual base::Status UpsertFriendMessage(const base::Context& ctx,
                                           const domain::FriendMessage& message) = 0;
  // Sets the status of the message with that ID, whichever account owns it, and its update time to
  // now; ErrNotFound when there is none.
  virtual base::Status UpdateFriendMessageStatus(const base::Context& ctx, std::string_view id,
                                                 std::string_view status) = 0;
  // The account's history with one friend, oldest first (creation time text, then ID), each message
  // with its attachments (an empty list when there are none).
  virtual base::Result<std::vector<domain::FriendMessage>> ListFriendMessages(
      const base::Context& ctx, std::string_view account_user_id, std::string_view friend_user_id) = 0;

 protected:
  FriendMessageStore() = default;
  FriendMessageStore(const FriendMessageStore&) = default;
  FriendMessageStore& operator=(const FriendMessageStore&) = default;
};

class SocialGroupMessageStore {
 public:
  virtual ~SocialGroupMessageStore() = default;

  // Inserts the message, or, when its ID exists, replaces everything but the creation time, keeping
  // the stored target agent when the new one is empty.
  virtual base::Status UpsertSocialGroupMessage(const base::Context& ctx,
                                                const domain::SocialGroupMessage& message) = 0;
  // As for friend messages.
  virtual base::Status UpdateSocialGroupMessageStatus(const base::Context& ctx, std::string_view id,
                                                      std::string_view status) = 0;
  // The account's history of one group, oldest first, with attachments.
  virtual base::Result<std::vector<domain::SocialGroupMessage>> ListSocialGroupMessages(
      const base::Context& ctx, std::string_view account_user_id, std::string_view group_id) = 0;
  // One message of the account's history of the group, with attachments; ErrNotFound when the
  // history holds no message with that ID. Read by key, whatever the history's length.
  virtual base::Result<domain::SocialGroupMessage> GetSocialGroupMessage(const base::Context& ctx,
                                                                         std::string_view account_user_id,
                                                                         std::string_view group_id,
                                                                         std::string_view id) = 0;
  // The message only when it is addressed to that agent, without its attachments; ErrNoRows (not
  // ErrNotFound) when it is not, or does not exist.
  virtual base::Result<domain::SocialGroupMessage> GetSocialGroupMessageForAgent(
      const base::Context& ctx, std::string_view id, std::string_view agent_id) = 0;

 protected:
  SocialGroupMessageStore() = default;
  SocialGroupMessageStore(const SocialGroupMessageStore&) = default;
  SocialGroupMessageStore& operator=(const SocialGroupMessageStore&) = default;
};

}  // namespace velmar::store
