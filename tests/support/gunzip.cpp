/*
 * Inflates a gzip body with zlib in pieces of up to 16 KiB, collecting them in one string.
 */
#include "tests/support/gunzip.h"

#include <zlib.h>

namespace velmar::testsupport {

std::optional<std::string> Gunzip(std::string_view packed) {
  z_stream z{};
  // 15 window bits + 16: a gzip wrapper only.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string plain;
  int step = Z_OK;
  // Truncated input ends the loop too: with no progress possible, inflate returns Z_BUF_ERROR
  // instead of Z_OK.
  while (step == Z_OK) {
    char chunk[16384];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    step = inflate(&z, Z_NO_FLUSH);
    plain.append(chunk, sizeof chunk - z.avail_out);
  }
  // Bytes left over after the stream's end also make the result nullopt.
  const bool whole = step == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return plain;
}

}  // namespace velmar::testsupport
