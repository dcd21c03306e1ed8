// The cameras of this platform: V4L2 capture devices, the files /dev/videoN under a root (the
// file system's, or a folder a test builds), named by sysfs (sys/class/video4linux/videoN/name
// under the same root; the file's base name when there is none). A node whose sysfs "index" is not
// 0 is a camera's second interface (its metadata), not a camera of its own, and is left out.
// Order: by N. ID: "v4l2-video:" + the escaped device path.
//
// Thread-safety: stateless; reads the file system only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/audioio/device_id.h"

namespace velmar::audioio {

struct VideoInput {
  std::string ID;
  std::string Name;
  std::string Path;  // the device file ffmpeg opens
};

// root empty: "/".
std::vector<VideoInput> ListV4L2Cameras(const std::string& root);

}  // namespace velmar::audioio
