// POST /api/desktop/clipboard-files: the files the chairman copied in a file manager, for the
// composer of the main desktop window to attach by path.
#include "internal/api/conversations/routes.h"
#include "internal/api/json_response.h"
#include "internal/base/json.h"

namespace velmar::api::conversations {
namespace {

constexpr std::string_view kDesktopHeader = "X-Orlavanta-Desktop";
constexpr std::string_view kClipboardFilesCaller = "clipboard-files";

const base::Error kErrDesktopOnly =
    base::Error::Sentinel("该接口仅供桌面主界面使用", base::ErrorKind::kPermissionDenied);

struct ClipboardFilesPayload {
  bool Supported = false;
  std::vector<clipboardfiles::FileReference> Files;
};

constexpr auto JsonFields(std::type_identity<ClipboardFilesPayload>) {
  using base::JsonField;
  return std::tuple{JsonField("supported", &ClipboardFilesPayload::Supported),
                    JsonField("files", &ClipboardFilesPayload::Files)};
}

}  // namespace

void ConversationRoutes::handleClipboardFiles(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (r.Headers().Get(kDesktopHeader) != kClipboardFilesCaller) return writeError(w, kErrDesktopOnly);
  if (!clipboard_files_ || !clipboard_files_->Supported()) return writeJSON(w, 200, ClipboardFilesPayload{});
  auto files = clipboardfiles::Collect(clipboard_files_.get());
  // Whatever kept the files from being read (a refused entry included), the clipboard is what failed.
  if (!files) return writeError(w, base::Error::WithKind(base::ErrorKind::kUnavailable, files.error()));
  writeJSON(w, 200, ClipboardFilesPayload{.Supported = true, .Files = std::move(*files)});
}

}  // namespace velmar::api::conversations
