#include "internal/audioio/video_inputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::audioio {
namespace {

namespace fs = std::filesystem;

TEST(V4L2CamerasTest, ListsTheCaptureNodesByNumberWithTheirSysfsNames) {
  testsupport::TempDir root;
  const fs::path dev = root.path() / "dev";
  const fs::path sysfs = root.path() / "sys" / "class" / "video4linux";
  fs::create_directories(dev);
  // video10 sorts after video2; video1 is video0's metadata node; video2 has no sysfs entry; a
  // number beyond any device's is no node.
  for (const char* node :
       {"video0", "video1", "video2", "video10", "videoX", "video99999999999999999999", "null"}) {
    std::ofstream(dev / node);
  }
  const struct {
    const char* node;
    const char* name;
    const char* index;
  } attributes[] = {{"video0", "Integrated Camera: Integrated C\n", "0\n"},
                    {"video1", "Integrated Camera: Integrated C\n", "1\n"},
                    {"video10", "  USB Cam  \n", nullptr}};
  for (const auto& a : attributes) {
    fs::create_directories(sysfs / a.node);
    std::ofstream(sysfs / a.node / "name") << a.name;
    if (a.index != nullptr) std::ofstream(sysfs / a.node / "index") << a.index;
  }
  const std::vector<VideoInput> cameras = ListV4L2Cameras(root.path().string());
  ASSERT_EQ(cameras.size(), 3u);
  const std::string video0 = (dev / "video0").string();
  EXPECT_EQ(cameras[0].Path, video0);
  EXPECT_EQ(cameras[0].Name, "Integrated Camera: Integrated C");
  EXPECT_EQ(cameras[0].ID, DeviceID(kV4L2VideoPrefix, video0));
  EXPECT_EQ(cameras[1].Name, "video2") << "no sysfs name: the node's";
  EXPECT_EQ(cameras[2].Name, "USB Cam");
  EXPECT_EQ(cameras[2].Path, (dev / "video10").string());

  EXPECT_TRUE(ListV4L2Cameras((root.path() / "missing").string()).empty());
}

}  // namespace
}  // namespace velmar::audioio
