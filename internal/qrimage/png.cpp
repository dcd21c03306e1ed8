#include "internal/qrimage/png.h"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "internal/base/base64.h"
#include "internal/base/os_error.h"

namespace velmar::qrimage {

namespace {

constexpr int kQuietZoneModules = 4;

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

}  // namespace

base::Result<std::string> PNG(std::string_view text, int size) {
  const std::string data(text);
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M),
                                                   QRcode_free);
  if (!code) return base::Fail(base::OSError("encode QR code", "", errno));

  // Each pixel takes the module under it, so every module is drawn whole or nearly whole at any size.
  const int modules = code->width + 2 * kQuietZoneModules;
  std::vector<png_byte> pixels(static_cast<size_t>(size) * static_cast<size_t>(size), 0xff);
  for (int y = 0; y < size; ++y) {
    const int my = y * modules / size - kQuietZoneModules;
    for (int x = 0; x < size; ++x) {
      const int mx = x * modules / size - kQuietZoneModules;
      if (my < 0 || mx < 0 || my >= code->width || mx >= code->width) continue;
      if ((code->data[my * code->width + mx] & 1) != 0) pixels[static_cast<size_t>(y) * size + x] = 0;
    }
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return base::Fail("PNG encoder unavailable");
  png_infop info = png_create_info_struct(png);
  std::string out;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return base::Fail("PNG encoding failed");
  }
  png_set_write_fn(png, &out, appendToString, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * size]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

base::Result<std::string> PNGDataURL(std::string_view text, int size) {
  auto png = PNG(text, size);
  if (!png) return base::Fail(png.error());
  return "data:image/png;base64," + base::Base64Encode(*png);
}

}  // namespace velmar::qrimage
