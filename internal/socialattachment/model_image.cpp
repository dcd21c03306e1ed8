/*
 * Turns an image file into a data URL within the byte and side limits. ModelDataURL reads the
 * file, checks its size and then the dimensions in its header, and only then decodes it. WebP goes
 * through libwebp and other input through stb_image; both yield RGBA pixels. An image that cannot
 * go out unchanged is resized, flattened onto white and encoded by TurboJPEG in a loop until the
 * result fits. Nothing is kept between calls.
 */
#include "internal/socialattachment/model_image.h"

#include <turbojpeg.h>
#include <webp/decode.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "internal/base/base64.h"
#include "internal/base/os_error.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace velmar::socialattachment {

namespace {

// This bound also keeps the file size within an int, the type in which stb_image takes the length.
constexpr size_t kMaxImageFileBytes = size_t{50} << 20;
// At four bytes a pixel this allows about 400 MB of decoded data; 10,000 x 10,000 just passes.
constexpr int64_t kMaxPixels = 100'000'000;
constexpr std::array<int, 4> kJPEGQualities = {88, 76, 64, 52};

const base::Error ErrImageSize = base::Error::New("图片大小无效", base::ErrorKind::kInvalidArgument);
const base::Error ErrImageDimensions = base::Error::New("图片尺寸无效", base::ErrorKind::kInvalidArgument);
const base::Error ErrImageUnreadable = base::Error::New("图片内容无法识别", base::ErrorKind::kInvalidArgument);
const base::Error ErrImageTooLarge = base::Error::New("图片无法压缩到模型输入限制内", base::ErrorKind::kInvalidArgument);

struct RGBA {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // width * height * 4
};

bool isWebP(std::string_view bytes) {
  // Bytes 4 to 7 hold the length field of the RIFF container and are skipped. The size test must
  // come first, since substr throws when the start lies past the end.
  return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

const unsigned char* data(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// The dimensions from the header alone, before any pixel is decoded.
bool readDimensions(std::string_view bytes, int* width, int* height) {
  if (isWebP(bytes)) return WebPGetInfo(data(bytes), bytes.size(), width, height) != 0;
  int channels = 0;
  return stbi_info_from_memory(data(bytes), static_cast<int>(bytes.size()), width, height, &channels) != 0;
}

base::Result<RGBA> decode(std::string_view bytes) {
  RGBA image;
  if (isWebP(bytes)) {
    // The buffer belongs to libwebp and must go back through WebPFree; the pixels are copied out
    // before that happens.
    std::unique_ptr<uint8_t, void (*)(void*)> pixels(
        WebPDecodeRGBA(data(bytes), bytes.size(), &image.width, &image.height), WebPFree);
    if (!pixels) return base::Fail(ErrImageUnreadable);
    image.pixels.assign(pixels.get(), pixels.get() + size_t(image.width) * size_t(image.height) * 4);
    return image;
  }
  int channels = 0;
  // The final 4 asks for RGBA whatever the file holds, so the copy below can count on four bytes a
  // pixel. The file's own channel count is not used.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data(bytes), static_cast<int>(bytes.size()), &image.width, &image.height, &channels, 4),
      stbi_image_free);
  if (!pixels) return base::Fail(ErrImageUnreadable);
  image.pixels.assign(pixels.get(), pixels.get() + size_t(image.width) * size_t(image.height) * 4);
  return image;
}

// Longer side 2048 at most, the other scaled in proportion (at least 1).
std::pair<int, int> targetSize(int width, int height) {
  if (width <= kMaxModelImageSide && height <= kMaxModelImageSide) return {width, height};
  if (width == height) return {kMaxModelImageSide, kMaxModelImageSide};
  if (width > height) {
    // 4000 x 3000 becomes 2048 x 1536. For 10,000 x 2 the division gives 0, and the lower bound
    // makes it 1 so that a canvas remains.
    return {kMaxModelImageSide, std::max(1, int(int64_t(height) * kMaxModelImageSide / width))};
  }
  return {std::max(1, int(int64_t(width) * kMaxModelImageSide / height)), kMaxModelImageSide};
}

// The image scaled onto a width x height canvas of opaque white, as RGB.
std::vector<unsigned char> drawOnWhite(const RGBA& image, int width, int height) {
  std::vector<unsigned char> scaled(size_t(width) * size_t(height) * 4);
  // Channel 3 is named as alpha and the colours as not premultiplied, so the filter weights
  // colours by their alpha and hidden colours do not bleed into visible edges. A stride of 0 means
  // rows without padding.
  stbir_resize_uint8_generic(image.pixels.data(), image.width, image.height, 0, scaled.data(), width, height, 0, 4,
                             3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
  std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
    const unsigned alpha = scaled[i * 4 + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Blends with white, where 127 rounds to the nearest value. Black at alpha 128 gives (0 +
      // 32385 + 127) / 255 = 127; alpha 0 gives 255, and alpha 255 keeps the colour.
      rgb[i * 3 + c] = static_cast<unsigned char>((scaled[i * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
  }
  return rgb;
}

base::Result<std::string> encodeJPEG(const std::vector<unsigned char>& rgb, int width, int height, int quality) {
  std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
  if (!encoder) return base::Fail(base::Error::New("jpeg: " + std::string(tjGetErrorStr())));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the output itself, so both the failure and
  // the success path hand it to tjFree.
  if (tjCompress2(encoder.get(), rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0) != 0) {
    const std::string why = tjGetErrorStr2(encoder.get());
    tjFree(out);
    return base::Fail(base::Error::New("jpeg: " + why));
  }
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return jpeg;
}

base::Result<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(base::OSError("open", path.string(), errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return base::Fail(base::OSError("read", path.string(), errno));
  return std::move(bytes).str();
}

}  // namespace

base::Result<std::string> ModelDataURL(const std::filesystem::path& path, std::string_view media_type) {
  VELMAR_ASSIGN_OR_RETURN(const std::string bytes, readFile(path));
  if (bytes.empty() || bytes.size() > kMaxImageFileBytes) return base::Fail(ErrImageSize);
  int width = 0;
  int height = 0;
  // Checked before decoding, so a small file that declares a huge picture costs no pixel memory.
  // The product is taken in 64 bits because 100,000 x 100,000 would overflow an int.
  if (!readDimensions(bytes, &width, &height) || width <= 0 || height <= 0 ||
      int64_t(width) * int64_t(height) > kMaxPixels) {
    return base::Fail(ErrImageDimensions);
  }
  // Decoded even if the original bytes go out below, so a good header with unreadable pixels is
  // refused here.
  VELMAR_ASSIGN_OR_RETURN(const RGBA image, decode(bytes));
  // A GIF is redrawn whatever its size; stb_image loads its first frame, so an animation becomes a
  // still picture.
  if (media_type != "image/gif" && bytes.size() <= kMaxModelImageBytes && width <= kMaxModelImageSide &&
      height <= kMaxModelImageSide) {
    return "data:" + std::string(media_type) + ";base64," + base::Base64Encode(bytes);
  }
  auto [target_width, target_height] = targetSize(image.width, image.height);
  while (target_width > 0 && target_height > 0) {
    // Drawn from the decoded image in each round and not from the previous canvas, so scaling
    // losses do not add up.
    const std::vector<unsigned char> canvas = drawOnWhite(image, target_width, target_height);
    for (int quality : kJPEGQualities) {
      VELMAR_ASSIGN_OR_RETURN(const std::string jpeg, encodeJPEG(canvas, target_width, target_height, quality));
      // Qualities fall from 88 to 52, so the first fit is the best one at this size. The limit
      // applies to the JPEG bytes: 4 MiB grow to 5,592,408 characters in Base64.
      if (jpeg.size() <= kMaxModelImageBytes) return "data:image/jpeg;base64," + base::Base64Encode(jpeg);
    }
    // 2048 x 1536 goes to 1536 x 1152 and then 1152 x 864. Integer division takes a side of 1 to
    // 0, which ends the loop with the error below.
    target_width = target_width * 3 / 4;
    target_height = target_height * 3 / 4;
  }
  return base::Fail(ErrImageTooLarge);
}

}  // namespace velmar::socialattachment
