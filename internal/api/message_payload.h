// messagePayload: a conversation message as the web UI and the client API read it. The text
// blocks are joined into one "content" text, pictures and local files become "attachments", and
// what only the model needs (reasoning, provider metadata, tool calls and results) is left out.
//
// Keys, in the byte order they are written: "agentId", "attachments" ([] when none), "content",
// "contextOnly", "conversationId", "createdAt", "id", "notice" (its own form, or null),
// "pluginMentions" (their own form, or null), "role", "runId" and "turnId" (null when empty).
// An "image_url" block gives {"dataUrl", "mimeType": "image/*", "type": "image"}; a
// "local_file_path" block {"name", "path", "sizeBytes", "type": "local_file"}.
//
// Thread-safety: a pure function.
#pragma once

#include "internal/base/json_fwd.h"
#include "internal/domain/message.h"

namespace velmar::api {

base::Json messagePayload(const domain::Message& message);

}  // namespace velmar::api
