// ModelDataURL: a cached image as a data URL that fits a model's image input (at most 4 MiB of
// encoded bytes and 2048 pixels a side), for an assistant that must see a picture posted online.
//
// An image that already fits (and is not a GIF) goes out as it is, under the media type recorded
// for it; any other is drawn onto a white canvas (transparency becomes white), scaled down so that
// its longer side is at most 2048, and encoded as JPEG at falling qualities, then at three quarters
// of the size, until it fits.
//
// Errors: "图片大小无效" (empty or over 50 MiB), "图片尺寸无效" (not a PNG, JPEG, GIF or WebP, or over
// 100,000,000 pixels), "图片内容无法识别" (does not decode), "图片无法压缩到模型输入限制内"; a read
// error of the file passes through.
// Thread-safety: a pure function of the file's bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::socialattachment {

inline constexpr size_t kMaxModelImageBytes = size_t{4} << 20;
inline constexpr int kMaxModelImageSide = 2048;

base::Result<std::string> ModelDataURL(const std::filesystem::path& path, std::string_view media_type);

}  // namespace velmar::socialattachment
