// The local attachment endpoints of SocialRoutes: the upload of a file to send and the content of
// an attachment.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>

#include "internal/api/error_response.h"
#include "internal/api/error_status.h"
#include "internal/api/json_response.h"
#include "internal/api/social/attachment_transfer.h"
#include "internal/api/social/content_disposition.h"
#include "internal/api/social/form_field.h"
#include "internal/api/social/local_answers.h"
#include "internal/api/social/proxy_response.h"
#include "internal/api/social/routes.h"
#include "internal/api/social/social_groups.h"
#include "internal/base/content_sniffing.h"
#include "internal/base/json.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpserver/multipart_reader.h"
#include "internal/socialattachment/cache.h"
#include "internal/store/social_attachment_store.h"
#include "internal/store/social_attachments.h"

namespace velmar::social {

namespace {

// Most of these errors have a kind, from which writeError picks the status. Those without one are
// written with an explicit status, so a new error needs one or the other.
const base::Error kErrNotSignedIn =
    base::Error::Sentinel("请先登录在线账号", base::ErrorKind::kUnauthenticated);
const base::Error kErrAttachmentFormInvalid =
    base::Error::Sentinel("附件格式无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrNoAttachmentFile =
    base::Error::Sentinel("请选择要发送的文件", base::ErrorKind::kInvalidArgument);
const base::Error kErrAttachmentFieldInvalid =
    base::Error::Sentinel("附件字段无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrAttachmentIncomplete =
    base::Error::Sentinel("附件信息不完整", base::ErrorKind::kInvalidArgument);
const base::Error kErrAttachmentNotRecorded =
    base::Error::Sentinel("保存附件记录失败", base::ErrorKind::kInternal);
const base::Error kErrNoSuchAttachment = base::Error::Sentinel("附件不存在", base::ErrorKind::kNotFound);
const base::Error kErrAttachmentNotCached =
    base::Error::Sentinel("附件缓存不存在", base::ErrorKind::kNotFound);
// Answered with kStatusBadGateway: the cloud's part of the upload or download failed.
const base::Error kErrUploadAnswerInvalid = base::Error::Sentinel("云端返回的附件信息无效");
const base::Error kErrAttachmentNotDownloaded = base::Error::Sentinel("附件下载失败，请重试");
// Gone for good once its time ran out, a status no kind gives.
constexpr int kStatusAttachmentExpired = 410;
const base::Error kErrAttachmentExpired = base::Error::Sentinel("附件已过期，无法下载");

// The whole form: the file and what surrounds it.
constexpr uint64_t kMaxUploadBodyBytes = (uint64_t{50} << 20) + (uint64_t{64} << 10);
constexpr size_t kCopyBufferBytes = 64 << 10;
constexpr size_t kSniffBytes = 512;
// Types that may be shown in the page. SVG, which can carry script, is not among them and so goes
// out as a download.
constexpr std::array<std::string_view, 4> kInlineImageTypes = {"image/png", "image/jpeg", "image/gif", "image/webp"};

// With AttachmentAnswer this gives the shape {"data":{"attachment":{...}}}, used both to read the
// cloud's reply and to write our own.
struct AttachmentEnvelope {
  domain::SocialAttachment Attachment;
};
constexpr auto JsonFields(std::type_identity<AttachmentEnvelope>) {
  return std::tuple{base::JsonField("attachment", &AttachmentEnvelope::Attachment)};
}
struct AttachmentAnswer {
  AttachmentEnvelope Data;
};
constexpr auto JsonFields(std::type_identity<AttachmentAnswer>) {
  return std::tuple{base::JsonField("data", &AttachmentAnswer::Data)};
}

// Unparsable text, a value that is no object and fields that do not fit all give the same error,
// whose text is not shown to the user. Whether the id and hash are usable is left to the caller.
base::Result<domain::SocialAttachment> decodeUploadAnswer(const std::string& body) {
  auto json = base::ParseJson(body);
  AttachmentAnswer answer;
  if (!json || !json->is_object() || !base::FromJson(*json, answer)) return base::Fail(base::Error::New("bad answer"));
  return answer.Data.Attachment;
}

// Closes the descriptor on each return path. A copy would close it twice, so keep a single
// instance.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

// On nullopt the refusal has already been written, so the caller must return without writing. A
// failed status query counts as not signed in, and so does an id that is empty or not a string.
std::optional<std::string> SocialRoutes::currentSocialAccountUserID(httpserver::Request& r,
                                                                    httpserver::ResponseWriter& w) {
  auto status = manager_->AccountStatus(r.Context());
  if (status && status->LoggedIn) {
    const auto& user = status->User.Get();
    if (user.is_object() && user.contains("id") && user["id"].is_string()) {
      std::string id = user["id"].get<std::string>();
      if (!id.empty()) return id;
    }
  }
  api::writeError(w, kErrNotSignedIn);
  return std::nullopt;
}

// Handles the form in one forward pass: text fields first, then the file into the local cache,
// then from there to the cloud. The record is stored only once the cloud's reply matches the
// cached bytes.
void SocialRoutes::handleAttachmentUpload(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!attachments_ || attachments_->Store() == nullptr)
    return api::writeError(w, kErrAttachmentsUnavailable);
  // Comes before the body is touched, so a signed-out user's upload is not parsed.
  const std::optional<std::string> account = currentSocialAccountUserID(r, w);
  if (!account) return;
  // Must precede the reader, which takes its bytes from the limited body.
  r.SetBodyLimit(kMaxUploadBodyBytes);
  auto form = httpserver::MultipartReader::ForRequest(r);
  if (!form) return api::writeError(w, kErrAttachmentFormInvalid);

  std::map<std::string, std::string, std::less<>> fields;
  std::optional<httpserver::MultipartPart> file;
  // Stops at the first part that has a file name, leaving the reader positioned on its content.
  // Fields sent after the file are therefore never seen, and the form must put them before it.
  while (!file) {
    auto part = form->NextPart();
    if (!part) return api::writeError(w, kErrAttachmentFormInvalid);
    // The form ended without a file, as opposed to the reader's error just above.
    if (!*part) return api::writeError(w, kErrNoAttachmentFile);
    if (!(*part)->FileName().empty()) {
      file = std::move(**part);
      break;
    }
    auto value = readFormField(*form);
    if (!value) return api::writeError(w, kErrAttachmentFieldInvalid);
    // A repeated field keeps its last value.
    fields[(*part)->FormName()] = std::move(*value);
  }
  // operator[] gives "" for an absent field, so the check below treats missing and empty alike.
  const std::string id = fields["id"];
  const std::string target_type = fields["target_type"];
  const std::string target_id = fields["target_id"];
  if (file->FormName() != "file" || id.empty() || target_type.empty() || target_id.empty()) {
    return api::writeError(w, kErrAttachmentIncomplete);
  }

  const socialattachment::Cache& cache = attachments_->Cache();
  // The cache pulls the file part from the form piece by piece, so the handler does not hold the
  // whole file in memory.
  auto cached = cache.Save(
      r.Context(), [&form](std::span<char> into) { return form->ReadPart(into); }, 0, "");
  // Keeps the cache's own error but gives it the kind for bad input.
  if (!cached)
    return api::writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, cached.error()));

  auto answer = manager_->UploadSocialAttachment(r.Context(), {.ID = id,
                                                               .TargetType = target_type,
                                                               .TargetID = target_id,
                                                               .Name = clientFileBaseName(file->FileName()),
                                                               .SizeBytes = cached->SizeBytes,
                                                               .Path = cached->Path});
  // A failed call or a status outside 200 to 299 is handed to the proxy writer, so the cloud's
  // answer decides what the browser sees.
  if (!answer || answer->Status < 200 || answer->Status > 299) return writeSocialProxyResponse(w, answer);
  auto record = decodeUploadAnswer(answer->Body);
  // The hash ties the cloud's record to the bytes just cached; without this check a record could
  // point at a local file with different content.
  if (!record || record->ID.empty() || record->SHA256 != cached->SHA256) {
    return api::writeError(w, api::kStatusBadGateway, kErrUploadAnswerInvalid);
  }
  // The cloud's id and hash are kept, while owner, target, path and size come from this request
  // and the cached file. The account matters later: handleAttachmentContent looks records up by
  // account and id.
  record->AccountUserID = *account;
  record->MessageID.clear();
  record->MessageKind = target_type;
  record->TargetID = target_id;
  record->LocalPath = cached->Path;
  record->SizeBytes = cached->SizeBytes;
  record->Status = std::string(domain::kSocialAttachmentAvailable);
  record->UpdatedAt = clock_->Now();
  record->ContentURL = store::socialAttachmentContentURL(record->ID);
  if (auto saved = attachments_->Store()->UpsertSocialAttachments(r.Context(), std::span(&*record, 1)); !saved) {
    return api::writeError(w, kErrAttachmentNotRecorded);
  }
  api::writeJSON(w, 201, AttachmentAnswer{.Data = {.Attachment = *record}});
}

// Serves the cached file, fetching it from the cloud first when no local copy is recorded.
void SocialRoutes::handleAttachmentContent(httpserver::Request& r, httpserver::ResponseWriter& w,
                                           const std::string& id) {
  if (!attachments_ || attachments_->Store() == nullptr)
    return api::writeError(w, kErrAttachmentsUnavailable);
  const std::optional<std::string> account = currentSocialAccountUserID(r, w);
  if (!account) return;
  // The lookup includes the account, so another account's attachment answers like one that does
  // not exist.
  auto record = attachments_->Store()->GetSocialAttachment(r.Context(), *account, id);
  if (!record) return api::writeError(w, kErrNoSuchAttachment);
  // Expiry matters only when a download is needed; a record that is available with a local path is
  // served even after its time.
  if (record->Status != domain::kSocialAttachmentAvailable || record->LocalPath.empty()) {
    // The moment of expiry itself already counts as expired: with Now equal to ExpiresAt the
    // answer is 410.
    if (!(clock_->Now() < record->ExpiresAt))
      return api::writeError(w, kStatusAttachmentExpired, kErrAttachmentExpired);
    // Taken before record is replaced by the download's result. Other kinds, and files that were
    // already local, send no notice.
    const bool file_fetched_now = record->Kind == "file";
    auto downloaded = attachments_->Download(r.Context(), *record);
    if (!downloaded) return api::writeError(w, api::kStatusBadGateway, kErrAttachmentNotDownloaded);
    record = std::move(downloaded);
    // The assistant hears of the file even when the chairman's browser gives up on the answer.
    if (file_fetched_now && groups_) {
      groups_->EnqueueDownloadedSocialAttachmentForSecretary(base::WithoutCancel(r.Context()), *record);
    }
  }
  auto opened = attachments_->Cache().Open(record->LocalPath);
  if (!opened) return api::writeError(w, kErrAttachmentNotCached);
  const FileCloser closer{*opened};
  struct stat st {};
  // Checks the open descriptor rather than the path, so the size and type belong to the very file
  // that is read below.
  if (::fstat(*opened, &st) != 0 || !S_ISREG(st.st_mode)) return api::writeError(w, kErrAttachmentNotCached);

  // The bytes decide how the browser may show them, whatever the record claims.
  std::array<char, kSniffBytes> head{};
  // An empty file or a failed read leaves the type "", which matches no image and so leads to a
  // download.
  const ssize_t head_size = ::pread(*opened, head.data(), head.size(), 0);
  const std::string sniffed =
      head_size > 0 ? base::SniffContentType(std::string_view(head.data(), static_cast<size_t>(head_size)))
                    : "";
  bool raster = false;
  for (std::string_view type : kInlineImageTypes) raster = raster || sniffed == type;
  const std::string name = clientFileBaseName(record->Name);
  // A type outside the list is sent as plain bytes, and nosniff below keeps the browser from
  // guessing another one. The sandbox policy covers content that is opened as a page of its own.
  w.Headers().Set("Content-Type", raster ? sniffed : "application/octet-stream");
  w.Headers().Set("Content-Length", std::to_string(st.st_size));
  w.Headers().Set("Content-Disposition", contentDisposition(raster ? "inline" : "attachment", name));
  w.Headers().Set("X-Content-Type-Options", "nosniff");
  w.Headers().Set("Cache-Control", "private, no-store");
  w.Headers().Set("Content-Security-Policy", "sandbox; default-src 'none'");
  // From here the status is sent and no error can be reported. A failure below just returns,
  // leaving the body shorter than Content-Length.
  w.WriteHeader(200);
  std::string buffer(kCopyBufferBytes, '\0');
  off_t offset = 0;
  // Each read names its offset, so the descriptor's own position plays no part. A file of 150000
  // bytes goes out as 65536, 65536 and 18928.
  while (offset < st.st_size) {
    const ssize_t n = ::pread(*opened, buffer.data(), buffer.size(), offset);
    // Zero means that the file became shorter after fstat; without this return the loop would
    // never end.
    if (n <= 0) return;
    if (!w.Write(std::string_view(buffer.data(), static_cast<size_t>(n)))) return;
    offset += n;
  }
}

}  // namespace velmar::social
