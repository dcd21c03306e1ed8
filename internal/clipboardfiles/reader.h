// Reading the files that the chairman copied in a file manager: Reader, the seam over the desktop's
// clipboard, and Collect, which turns what a reader gives into file references.
//
// SystemReader is the reader of Linux desktops (X11, through xclip): it asks the CLIPBOARD owner
// for its TARGETS and reads "text/uri-list", or else "x-special/gnome-copied-files", only when the
// owner offers it, so a copied text (an absolute path, say) never becomes a file. Only file://
// URIs on this machine count, percent-decoded; other schemes and hosts are dropped.
//
// Errors: ReadPaths of SystemReader fails with "读取剪贴板文件失败: " and xclip's error.
// Thread-safety: Collect and the readers may be called from many threads at once; each call reads
// the clipboard afresh.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/clipboardfiles/file_references.h"
#include "internal/platform/xclip_clipboard.h"

namespace velmar::clipboardfiles {

class Reader {
 public:
  virtual ~Reader() = default;
  // The paths of the copied files, in the clipboard's order; none when it holds no file list.
  virtual base::Result<std::vector<std::string>> ReadPaths() = 0;
  // Whether this desktop's clipboard can be read at all.
  virtual bool Supported() = 0;

 protected:
  Reader() = default;
  Reader(const Reader&) = default;
  Reader& operator=(const Reader&) = default;
};

class SystemReader final : public Reader {
 public:
  // env_overrides as for platform::XclipClipboard (a test's own display).
  explicit SystemReader(std::vector<std::string> env_overrides = {}) : clipboard_(std::move(env_overrides)) {}
  base::Result<std::vector<std::string>> ReadPaths() override;
  // A display is named and xclip is installed.
  bool Supported() override { return clipboard_.Available(); }

 private:
  platform::XclipClipboard clipboard_;
};

// The paths of a URI list (one URI a line, "#" lines and blanks skipped, line ends CR LF or LF):
// file:// URIs with an empty or "localhost" host, percent-decoded; anything else is dropped. In a
// GNOME list the first line ("copy" or "cut") is no URI and is dropped the same way.
std::vector<std::string> pathsFromURIList(std::string_view text);

// Nothing (and no error) for an absent or unsupported reader; ReadPaths' error; else Resolve of
// its paths.
base::Result<std::vector<FileReference>> Collect(Reader* reader);

}  // namespace velmar::clipboardfiles
