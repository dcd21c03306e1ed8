// The bounded capture of a child's output: everything while it is small, else its first and last
// bytes with the whole output spilled to a file.
//
// Up to `limit` bytes stay in memory and come back as they were written. Past that, the output so
// far and everything after it go to a spill file (shell_spill_files.h) and only the first
// `head_limit` and the last `tail_limit` bytes stay in memory; Result() then names the file:
//
//   命令输出过大，仅显示前 32768 bytes 和后 32768 bytes；完整输出已保存到: /tmp/velmar-bash-x.log
//
//   [输出开头]
//   <head>
//
//   [中间输出已省略]
//
//   [输出结尾]
//   <tail>
//
//   [原始输出大小 65537 bytes]
//
// The spill file is bounded too: once it would pass `spill_limit` bytes it stops growing and ends
// with kSpillCutLine (the file, that line included, is at most spill_limit bytes); head, tail and
// the total size in Result() go on as before. Older spill files make room for it first, so that all
// of them stay within kShellSpillTotalLimit (shell_spill_files.h).
//
// Head and tail are cut on character boundaries, so a UTF-8 character split by the cut is left out
// rather than shown broken. When no spill file can be created the capture still keeps only head and
// tail, and the first line says "完整输出未能保存: <why>" instead of naming a file. A failure to
// write the spill file is returned by Write (which ends the copying: later output is dropped).
//
// The shell keeps 65,536 bytes (head and tail 32,768); grep keeps 4,096 of ripgrep's standard
// error (head and tail 2,048).
//
// Thread-safety: one writer at a time; Result() is read once the writing has finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/platform/process.h"

namespace velmar::tools::shell {

// The bound of every spill file: enough for any output someone reads, and a command printing
// without end cannot fill the disk.
inline constexpr uint64_t kShellSpillLimit = uint64_t{64} << 20;

// The last line of a spill file that reached its bound.
inline constexpr std::string_view kSpillCutLine = "\n[输出在此截断：超出保存上限的部分没有写入此文件]\n";

class limitedOutputCapture final : public platform::OutputSink {
 public:
  // The spill file, when one is needed, is created in spill_folder and holds at most spill_limit
  // bytes (at least the length of kSpillCutLine).
  limitedOutputCapture(size_t limit, size_t head_limit, size_t tail_limit, std::string spill_folder,
                       uint64_t spill_limit);
  ~limitedOutputCapture() override;
  limitedOutputCapture(const limitedOutputCapture&) = delete;
  limitedOutputCapture& operator=(const limitedOutputCapture&) = delete;

  base::Status Write(std::string_view chunk) override;

  // The output as described above. With a spill file, the file is flushed to disk first; when that
  // fails the result is the head alone.
  std::string Result() const;

  // Closes the spill file, if there is one; the file itself stays.
  void Close();

  uint64_t Total() const { return total_; }
  // The spill file's path; empty while the output fits in memory.
  const std::string& SpillPath() const { return temp_path_; }

 private:
  // Moves from keeping everything to keeping head and tail; the spill file holds the rest.
  base::Status Spill(std::string_view chunk);
  // Appends to the spill file up to its bound, then the cut line once.
  base::Status WriteSpill(std::string_view data);
  void KeepTail(std::string_view chunk);

  size_t limit_;
  size_t head_limit_;
  size_t tail_limit_;
  std::string spill_folder_;
  uint64_t spill_limit_;

  uint64_t total_ = 0;
  bool spilled_ = false;
  std::string full_;  // everything, until the limit is passed
  std::string head_;
  std::string tail_;
  int temp_ = -1;
  std::string temp_path_;
  uint64_t spill_size_ = 0;  // bytes written to the spill file
  bool spill_cut_ = false;
  std::optional<base::Error> spill_failure_;  // why no spill file could be created
};

}  // namespace velmar::tools::shell
