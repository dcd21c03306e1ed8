// The self-review log: one Markdown file per conversation beside the settings file, to which the
// self-review run appends one section per review.
//
// Appends to one file are serialised with an exclusive flock on the open file, which also orders
// appends from separate opens in this process and from other processes. The heading is written
// under that lock, only when the file is empty, so two first reviews that both find the file
// missing give one heading and both sections; the file is never truncated. A new file is made 0600.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/platform/atomic_file.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

using base::OSError;
using platform::WriteAll;

constexpr std::string_view kHeading = "# Self Review\n\n";
// Private like every state file: the reviews tell of the conversation's work.
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::string_view kSectionTitle = "## Self Review ";

// The time now at second precision with its offset, local time for the system clock
// ("2026-09-06T23:11:32+08:00"; "Z" when local time is UTC).
std::string LocalStamp(const base::Time& now) {
  return base::Time::FromUnix(now.Unix(), 0, now.OffsetSeconds()).FormatRFC3339Nano();
}

// Closes the descriptor on every path; a close error after a successful write is not reported, as
// the section has been handed to the kernel in full.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

base::Result<std::string> SQLiteStore::AppendSelfReview(const base::Context& ctx,
                                                        std::string_view conversation_id,
                                                        std::string_view text) {
  VELMAR_TRY(CheckContext(ctx));
  VELMAR_TRY(GetConversation(ctx, conversation_id));
  const std::string_view review = base::TrimSpace(text);
  if (review.empty()) return std::string();
  // The ID becomes part of a file name: one that holds a separator would put the file outside the
  // settings folder.
  if (conversation_id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return base::Fail("self-review: conversation ID " + base::Quote(conversation_id) + " cannot name a file");
  }

  // config_path_ never changes after opening, so it is read without a lock.
  const std::filesystem::path name = "self-review-" + std::string(conversation_id) + ".md";
  const std::filesystem::path folder = std::filesystem::path(config_path_).parent_path();
  const std::string path = (folder.empty() ? name : folder / name).string();

  std::string section;
  section.append(kSectionTitle)
      .append(LocalStamp(clock_->Now()))
      .append("\n\n")
      .append(review)
      .append("\n\n");

  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode));
  if (fd.get() < 0) return base::Fail(OSError("open", path, errno));
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return base::Fail(OSError("flock", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::Fail(OSError("stat", path, errno));

  std::string content;
  if (st.st_size == 0) content.append(kHeading);
  content.append(section);
  // One write call as a rule; a short write (a full disk) is continued rather than left half done.
  VELMAR_TRY(WriteAll(fd.get(), content, path));
  return path;
}

}  // namespace velmar::store
