// The chairman's image upload to the business circle: a multipart form copied into a temporary
// file and handed to the cloud without naming any employee.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

#include "internal/api/error_response.h"
#include "internal/api/social/business_circle_urls.h"
#include "internal/api/social/form_field.h"
#include "internal/api/social/proxy_response.h"
#include "internal/api/social/local_answers.h"
#include "internal/api/social/routes.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpserver/multipart_reader.h"

namespace velmar::social {

namespace {

const base::Error kErrBusinessCircleUnavailable =
    base::Error::Sentinel("商务圈服务暂时不可用", base::ErrorKind::kUnavailable);
const base::Error kErrImageFormInvalid =
    base::Error::Sentinel("图片格式无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrNoImage =
    base::Error::Sentinel("请选择要上传的图片", base::ErrorKind::kInvalidArgument);
const base::Error kErrImageFieldInvalid =
    base::Error::Sentinel("图片字段无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrImageIncomplete =
    base::Error::Sentinel("图片信息不完整", base::ErrorKind::kInvalidArgument);
const base::Error kErrImageNotStaged = base::Error::Sentinel("暂时无法处理图片", base::ErrorKind::kInternal);
// Answered 400, not 413: also an empty or unreadable image.
const base::Error kErrImageTooLarge =
    base::Error::Sentinel("单张图片不能超过 10MB", base::ErrorKind::kInvalidArgument);

constexpr int64_t kMaxImageBytes = int64_t{10} << 20;
// The image and what surrounds it in the form.
constexpr uint64_t kMaxImageBodyBytes = (uint64_t{10} << 20) + (uint64_t{64} << 10);

// A temporary file of this request that no crash can leave behind: it loses its name in the
// temporary folder at once and is read back through its descriptor, closed with the request.
class TemporaryImage {
 public:
  TemporaryImage() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string pattern = (folder / "velmar-business-circle-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return;
    if (::unlink(pattern.c_str()) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TemporaryImage() {
    if (fd_ >= 0) ::close(fd_);
  }
  TemporaryImage(const TemporaryImage&) = delete;
  TemporaryImage& operator=(const TemporaryImage&) = delete;

  bool created() const { return fd_ >= 0; }
  // Where the bytes are opened anew for the upload, for as long as this object lives.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  // The part's bytes, at most limit; the count, or nothing when a read or write failed.
  std::optional<int64_t> copyFrom(httpserver::MultipartReader& form, int64_t limit) {
    std::string buffer(64 << 10, '\0');
    int64_t copied = 0;
    while (copied < limit) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), limit - copied));
      auto n = form.ReadPart(std::span(buffer.data(), want));
      if (!n) return std::nullopt;
      if (*n == 0) break;
      for (size_t written = 0; written < *n;) {
        const ssize_t w = ::write(fd_, buffer.data() + written, *n - written);
        if (w < 0) return std::nullopt;
        written += static_cast<size_t>(w);
      }
      copied += static_cast<int64_t>(*n);
    }
    return copied;
  }

 private:
  int fd_ = -1;
};

// The form's current part copied into a temporary file and uploaded as the chairman's image.
std::expected<base::Result<cloudnode::SocialResponse>, base::Error> uploadThroughTemporaryFile(
    const base::Context& ctx, cloudnode::Manager& manager, httpserver::MultipartReader& form,
    const std::string& id, const std::string& name) {
  TemporaryImage image;
  if (!image.created()) return std::unexpected(kErrImageNotStaged);
  const std::optional<int64_t> size = image.copyFrom(form, kMaxImageBytes + 1);
  if (!size || *size == 0 || *size > kMaxImageBytes) {
    return std::unexpected(kErrImageTooLarge);
  }
  return manager.UploadBusinessCircleImage(ctx, {.ID = id, .Name = name, .SizeBytes = *size, .Path = image.path()});
}

}  // namespace

void SocialRoutes::handleBusinessCircleImageUpload(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!manager_) return api::writeError(w, kErrBusinessCircleUnavailable);
  r.SetBodyLimit(kMaxImageBodyBytes);
  auto form = httpserver::MultipartReader::ForRequest(r);
  if (!form) return api::writeError(w, kErrImageFormInvalid);

  std::string id;
  std::optional<httpserver::MultipartPart> file;
  while (!file) {
    auto part = form->NextPart();
    if (!part) return api::writeError(w, kErrImageFormInvalid);
    if (!*part) return api::writeError(w, kErrNoImage);
    if ((*part)->FileName().empty()) {
      auto value = readFormField(*form);
      if (!value || (*part)->FormName() != "id") return api::writeError(w, kErrImageFieldInvalid);
      id = std::move(*value);
      continue;
    }
    if ((*part)->FormName() != "file" || id.empty()) return api::writeError(w, kErrImageIncomplete);
    file = std::move(**part);
  }

  auto answer = uploadThroughTemporaryFile(r.Context(), *manager_, *form, id, clientFileBaseName(file->FileName()));
  if (!answer) return api::writeError(w, answer.error());
  if (*answer) (*answer)->Body = rewriteBusinessCircleURLs(std::move((*answer)->Body));
  writeSocialProxyResponse(w, *answer);
}

}  // namespace velmar::social
