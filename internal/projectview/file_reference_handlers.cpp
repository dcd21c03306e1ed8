// GET /api/conversations/{conversationId}/file-reference: the lines around a line of a file in the
// conversation's workspace, for the links to files that agents write in their messages.
#include <charconv>

#include "internal/api/json_response.h"
#include "internal/api/request_errors.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/projectview/file_reference.h"
#include "internal/projectview/project_paths.h"
#include "internal/projectview/routes.h"

namespace velmar::projectview {

constexpr auto JsonFields(std::type_identity<ProjectFileReferenceLine>) {
  using R = ProjectFileReferenceLine;
  return std::tuple{base::JsonField("number", &R::Number), base::JsonField("text", &R::Text)};
}

constexpr auto JsonFields(std::type_identity<ProjectFileReferencePayload>) {
  using R = ProjectFileReferencePayload;
  using base::JsonField;
  return std::tuple{JsonField("path", &R::Path),           JsonField("requestedLine", &R::RequestedLine),
                    JsonField("totalLines", &R::TotalLines), JsonField("startLine", &R::StartLine),
                    JsonField("endLine", &R::EndLine),     JsonField("lines", &R::Lines),
                    JsonField("truncated", &R::Truncated)};
}

namespace {

// A decimal integer with an optional sign; nothing for any other text or one out of range.
std::optional<int64_t> ParseLineNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

void ProjectViewRoutes::handleFileReference(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::string id(base::TrimSpace(r.PathValue("conversationId")));
  auto conversation = conversations_ != nullptr
                          ? conversations_->GetConversation(r.Context(), id)
                          : base::Result<domain::Conversation>(base::Fail(kErrFileReferenceNotFound));
  if (!conversation) return api::writeError(w, kErrFileReferenceNotFound);
  auto workspace = cleanWorkspacePath(conversation->WorkspacePath);
  if (!workspace) return api::writeError(w, kErrFileReferenceNoWorkspace);
  const std::optional<int64_t> line = ParseLineNumber(base::TrimSpace(r.Query("line")));
  // A line that cannot exist is a bad request, told with the same words as one that no longer does.
  if (!line || *line < 1) {
    return api::writeError(
        w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, kErrFileReferenceNotFound));
  }

  auto reference = readProjectFileReference(*workspace, r.Query("path"), *line);
  if (!reference) return api::writeError(w, reference.error());
  api::writeJSON(w, 200, *reference);
}

}  // namespace velmar::projectview
