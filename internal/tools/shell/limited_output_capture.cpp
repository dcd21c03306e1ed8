#include "internal/tools/shell/limited_output_capture.h"

#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/platform/atomic_file.h"
#include "internal/tools/shell/shell_spill_files.h"

namespace velmar::tools::shell {
namespace {

// The bytes at the start of a tail that continue a character begun before the cut (at most three).
size_t SplitCharacterPrefix(std::string_view tail) {
  size_t n = 0;
  while (n < tail.size() && n < 3 && (static_cast<unsigned char>(tail[n]) & 0xC0) == 0x80) ++n;
  return n;
}

std::string_view WholeCharacterHead(std::string_view head) {
  return head.substr(0, head.size() - base::utf8::IncompleteTailLength(head));
}

}  // namespace

limitedOutputCapture::limitedOutputCapture(size_t limit, size_t head_limit, size_t tail_limit,
                                           std::string spill_folder, uint64_t spill_limit)
    : limit_(limit),
      head_limit_(head_limit),
      tail_limit_(tail_limit),
      spill_folder_(std::move(spill_folder)),
      spill_limit_(std::max<uint64_t>(spill_limit, kSpillCutLine.size())) {}

limitedOutputCapture::~limitedOutputCapture() { Close(); }

base::Status limitedOutputCapture::Write(std::string_view chunk) {
  total_ += chunk.size();
  if (spilled_) {
    if (temp_ >= 0) VELMAR_TRY(WriteSpill(chunk));
    KeepTail(chunk);
    return base::Ok();
  }
  if (total_ <= limit_) {
    full_.append(chunk);
    return base::Ok();
  }
  return Spill(chunk);
}

base::Status limitedOutputCapture::Spill(std::string_view chunk) {
  spilled_ = true;
  std::string so_far = std::exchange(full_, {});
  so_far.append(chunk);
  head_ = so_far.substr(0, head_limit_);
  KeepTail(so_far);
  auto created = createShellSpillFile(spill_folder_, spill_limit_);
  if (!created) {
    spill_failure_ = created.error();
    return base::Ok();
  }
  std::tie(temp_, temp_path_) = *created;
  return WriteSpill(so_far);
}

base::Status limitedOutputCapture::WriteSpill(std::string_view data) {
  if (spill_cut_) return base::Ok();
  const uint64_t room = spill_limit_ - kSpillCutLine.size() - spill_size_;
  if (data.size() <= room) {
    spill_size_ += data.size();
    return platform::WriteAll(temp_, data, temp_path_);
  }
  spill_cut_ = true;
  spill_size_ = spill_limit_;
  VELMAR_TRY(platform::WriteAll(temp_, data.substr(0, room), temp_path_));
  return platform::WriteAll(temp_, kSpillCutLine, temp_path_);
}

void limitedOutputCapture::KeepTail(std::string_view chunk) {
  if (chunk.size() >= tail_limit_) {
    tail_.assign(chunk.substr(chunk.size() - tail_limit_));
    return;
  }
  tail_.append(chunk);
  if (tail_.size() > tail_limit_) tail_.erase(0, tail_.size() - tail_limit_);
}

std::string limitedOutputCapture::Result() const {
  if (!spilled_) return full_;
  const std::string_view head = WholeCharacterHead(head_);
  std::string_view tail = tail_;
  if (total_ > tail_.size()) tail.remove_prefix(SplitCharacterPrefix(tail));

  std::string saved = "完整输出已保存到: " + temp_path_;
  if (spill_failure_) {
    saved = "完整输出未能保存: " + spill_failure_->Text();
  } else if (temp_ >= 0 && ::fsync(temp_) != 0) {
    return std::string(head);
  }
  return "命令输出过大，仅显示前 " + std::to_string(head_limit_) + " bytes 和后 " + std::to_string(tail_limit_) +
         " bytes；" + saved + "\n\n[输出开头]\n" + std::string(head) + "\n\n[中间输出已省略]\n\n[输出结尾]\n" +
         std::string(tail) + "\n\n[原始输出大小 " + std::to_string(total_) + " bytes]";
}

void limitedOutputCapture::Close() {
  if (temp_ >= 0) ::close(temp_);
  temp_ = -1;
}

}  // namespace velmar::tools::shell
