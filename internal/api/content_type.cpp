/*
 * Looks up the lowercased extension in a fixed table and sniffs the content when the name has no
 * extension or one the table lacks.
 */
#include "internal/api/content_type.h"

#include <array>
#include <utility>

#include "internal/base/content_sniffing.h"
#include "internal/base/text.h"

namespace velmar::api {
namespace {

// Keys must be lower case and start with the dot, as the lookup compares them with a lowercased
// extension. A new row needs a higher count, or the array does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kByExtension = {{
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
}};

}  // namespace

std::string contentTypeFor(std::string_view name, std::string_view content) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "a.d/file" is sniffed. "x/App.JS" gives
  // ".js", and "a.tar.gz" gives ".gz", which is not in the table and is sniffed too.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string extension = base::ToLowerASCII(name.substr(dot));
    for (const auto& [ext, type] : kByExtension) {
      if (ext == extension) return std::string(type);
    }
  }
  return base::SniffContentType(content);
}

}  // namespace velmar::api
