// Fixtures come from ImageMagick (Debian's /usr/bin/convert), so the decoders meet files a real encoder wrote.
#include "internal/socialattachment/model_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "internal/base/base64.h"
#include "tests/support/temp_dir.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace velmar::socialattachment {
namespace {

namespace fs = std::filesystem;

// Builds the path inside dir and hands it to the shell in single quotes, while args goes in bare
// so that the shell splits it into separate arguments. The extension of name selects the output
// format. A failing command is recorded with ADD_FAILURE, which does not stop the test, so the
// returned path may name a file that was never written.
std::string Convert(const testsupport::TempDir& dir, const std::string& args, const std::string& name) {
  const std::string out = dir.File(name);
  const std::string command = "/usr/bin/convert " + args + " '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  return out;
}

// Appends zero bytes until the file is exactly size bytes long. size must not be below the present
// length, because the unsigned subtraction would wrap around. Zeros after a PNG's last chunk leave
// the picture itself as it was.
void PadTo(const std::string& path, size_t size) {
  const size_t now = fs::file_size(path);
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(size - now, '\0');
}

struct Decoded {
  std::string media_type;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // RGB
};

// Fields keep their defaults from the point where decoding fails: a malformed URL gives an empty
// media type, an undecodable picture gives a media type but no pixels.
Decoded DecodeDataURL(const std::string& url) {
  Decoded out;
  const size_t comma = url.find(";base64,");
  if (!url.starts_with("data:") || comma == std::string::npos) return out;
  // For "data:image/png;base64,..." the marker is found at 14, so the type is the 9 characters
  // from 5 and the payload starts at 14 + 8 = 22.
  out.media_type = url.substr(5, comma - 5);
  auto bytes = base::Base64Decode(url.substr(comma + 8));
  if (!bytes) return out;
  int channels = 0;
  // The final 3 makes stb deliver three bytes a pixel whatever the file holds; channels receives
  // the file's own count and is not used.
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes->data()),
                                                static_cast<int>(bytes->size()), &out.width, &out.height, &channels, 3);
  if (pixels) out.pixels.assign(pixels, pixels + size_t(out.width) * size_t(out.height) * 3);
  stbi_image_free(pixels);
  return out;
}

// The cases sit on both sides of the byte limit and the side limit. An image over 2048 on a side
// shrinks with its proportions kept: 8000x1000 is scaled by 2048 / 8000 = 0.256 and becomes
// 2048x256.
TEST(ModelDataURLTest, FittingImagesPassAndOthersBecomeJPEG) {
  testsupport::TempDir dir;
  struct Case {
    std::string name;
    std::string path;
    std::string media_type;
    std::string want_type;  // the data URL's media type
    int width, height;      // of the image in the data URL
    bool unchanged;         // the file's own bytes
  };
  const std::string small = Convert(dir, "-size 64x32 xc:blue", "small.png");
  // Padding to exactly kMaxModelImageBytes shows that the limit itself still passes; the next file
  // is one byte longer and has to be re-encoded although its picture is only 64x32.
  const std::string at_limit = Convert(dir, "-size 64x32 xc:blue", "at_limit.png");
  PadTo(at_limit, kMaxModelImageBytes);
  const std::string past_limit = Convert(dir, "-size 64x32 xc:blue", "past_limit.png");
  PadTo(past_limit, kMaxModelImageBytes + 1);
  const Case cases[] = {
      {"small png", small, "image/png", "image/png", 64, 32, true},
      {"png of 4 MiB", at_limit, "image/png", "image/png", 64, 32, true},
      {"png of 4 MiB and a byte", past_limit, "image/png", "image/jpeg", 64, 32, false},
      {"2048 square", Convert(dir, "-size 2048x2048 xc:green", "square.png"), "image/png", "image/png", 2048, 2048, true},
      {"wide", Convert(dir, "-size 8000x1000 xc:red", "wide.png"), "image/png", "image/jpeg", 2048, 256, false},
      {"tall", Convert(dir, "-size 1000x8000 xc:red", "tall.jpg"), "image/jpeg", "image/jpeg", 256, 2048, false},
      {"big square", Convert(dir, "-size 3000x3000 xc:red", "big.webp"), "image/webp", "image/jpeg", 2048, 2048, false},
      {"small gif", Convert(dir, "-size 16x16 xc:yellow", "small.gif"), "image/gif", "image/jpeg", 16, 16, false},
      {"small webp", Convert(dir, "-size 20x10 xc:blue", "small.webp"), "image/webp", "image/webp", 20, 10, true},
  };
  for (const Case& c : cases) {
    auto url = ModelDataURL(c.path, c.media_type);
    ASSERT_TRUE(url) << c.name << ": " << url.error().Text();
    if (c.unchanged) {
      // Comparing the whole URL proves that the file was passed through byte for byte, padding
      // included, and not encoded again to the same type.
      EXPECT_EQ(*url, "data:" + c.media_type + ";base64," + base::Base64Encode(testsupport::ReadFile(c.path)))
          << c.name;
    }
    const Decoded decoded = DecodeDataURL(*url);
    EXPECT_EQ(decoded.media_type, c.want_type) << c.name;
    if (c.want_type == "image/webp") continue;  // stb reads no WebP; the bytes were compared
    EXPECT_EQ(decoded.width, c.width) << c.name;
    EXPECT_EQ(decoded.height, c.height) << c.name;
  }
}

// The 3000 pixel width exceeds 2048 and so forces a re-encoding to JPEG, which has no alpha
// channel; transparent pixels therefore need a background colour.
TEST(ModelDataURLTest, TransparencyComesOutWhite) {
  testsupport::TempDir dir;
  const std::string clear = Convert(dir, "-size 3000x20 xc:none", "clear.png");
  auto url = ModelDataURL(clear, "image/png");
  ASSERT_TRUE(url) << url.error().Text();
  const Decoded decoded = DecodeDataURL(*url);
  ASSERT_EQ(decoded.media_type, "image/jpeg");
  // Without this check a picture that failed to decode would let the loop below pass with nothing
  // to look at.
  ASSERT_FALSE(decoded.pixels.empty());
  // 250 instead of 255 leaves room for the small losses of JPEG coding.
  for (unsigned char channel : decoded.pixels) ASSERT_GE(channel, 250);
}

TEST(ModelDataURLTest, RefusesWhatIsNoUsableImage) {
  testsupport::TempDir dir;
  // A PNG whose header claims 10,001 x 10,000 pixels: refused before anything is decoded.
  std::string huge = testsupport::ReadFile(Convert(dir, "-size 1x1 xc:red", "huge.png"));
  // Writes v big-endian, as PNG stores its numbers: 10,001 is 0x2711 and becomes the bytes 00 00
  // 27 11. Width and height stand at 16 and 20, after the 8-byte signature and the header chunk's
  // 4-byte length and 4-byte type.
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put32(16, 10'001);
  put32(20, 10'000);
  std::ofstream(dir.File("huge.png"), std::ios::binary) << huge;
  std::ofstream(dir.File("empty.png"), std::ios::binary);
  std::ofstream(dir.File("text.png"), std::ios::binary) << "not a picture";
  struct Case {
    std::string name;
    std::string path;
    std::string error;
  };
  // Each file is declared as image/png below, so the refusal has to come from its contents. The
  // BMP is a valid picture, but in a format the stb build leaves out. The empty file fails on its
  // size, with a different text.
  const Case cases[] = {
      {"10001 x 10000", dir.File("huge.png"), "图片尺寸无效"},
      {"bmp", Convert(dir, "-size 8x8 xc:red", "red.bmp"), "图片尺寸无效"},
      {"text", dir.File("text.png"), "图片尺寸无效"},
      {"empty", dir.File("empty.png"), "图片大小无效"},
  };
  for (const Case& c : cases) {
    auto url = ModelDataURL(c.path, "image/png");
    ASSERT_FALSE(url) << c.name;
    EXPECT_EQ(url.error().Text(), c.error) << c.name;
  }
  EXPECT_FALSE(ModelDataURL(dir.File("missing.png"), "image/png"));
}

}  // namespace
}  // namespace velmar::socialattachment
