/*
 * Walks the message's content blocks twice, once to join the text and once to collect pictures and
 * local files, then sets both beside the message's own fields in a single JSON object.
 */
#include "internal/api/message_payload.h"

#include "internal/api/payload_object.h"
#include "internal/base/json.h"

namespace velmar::api {
namespace {

// Entries follow block order, but their place among the text is not kept: text "a", a picture,
// text "b" gives the content "ab" and one attachment. Block types not named here add nothing.
base::Json attachmentsOf(const std::vector<domain::ContentBlock>& blocks) {
  base::Json attachments = base::Json::array();
  for (const domain::ContentBlock& block : blocks) {
    if (block.Type == domain::kContentImageURL) {
      attachments.push_back(objectJson({{"type", "image"}, {"mimeType", "image/*"}, {"dataUrl", block.ImageURL}}));
    } else if (block.Type == domain::kContentLocalFilePath) {
      attachments.push_back(objectJson({{"type", "local_file"},
                                        {"path", block.FilePath},
                                        {"name", block.FileName},
                                        {"sizeBytes", block.FileSizeBytes}}));
    }
  }
  return attachments;
}

// Nothing is put between blocks, so "Hel" and "lo" read "Hello"; without text blocks the result is
// "", not null.
std::string textOf(const std::vector<domain::ContentBlock>& blocks) {
  std::string text;
  for (const domain::ContentBlock& block : blocks) {
    if (block.Type == domain::kContentText) text += block.Text;
  }
  return text;
}

}  // namespace

base::Json messagePayload(const domain::Message& message) {
  return objectJson({
      {"id", message.ID},
      {"conversationId", message.ConversationID},
      {"agentId", message.AgentID},
      {"role", message.Role},
      {"content", textOf(message.Content)},
      {"attachments", attachmentsOf(message.Content)},
      {"createdAt", base::ToJson(message.CreatedAt)},
      {"runId", textOrNull(message.RunID)},
      {"turnId", textOrNull(message.TurnID)},
      {"contextOnly", message.ContextOnly},
      {"notice", base::ToJson(message.Notice)},
      {"pluginMentions", message.PluginMentions.empty() ? base::Json(nullptr) : base::ToJson(message.PluginMentions)},
  });
}

}  // namespace velmar::api
