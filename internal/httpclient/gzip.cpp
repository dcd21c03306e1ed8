/*
 * Compresses a whole body in a single deflate call, into a buffer sized for the worst case
 * beforehand.
 */
#include "internal/httpclient/gzip.h"

#include <zlib.h>

namespace velmar::httpclient {

base::Result<std::string> GzipCompress(std::string_view plain) {
  // Zeroed allocator fields make zlib use its default allocation functions.
  z_stream z{};
  // 15 window bits + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Fail(base::Error::New("gzip: cannot start compression", base::ErrorKind::kInternal));
  }
  // deflateBound gives an upper limit, so one Z_FINISH call can complete; the string is trimmed to
  // total_out afterwards.
  std::string packed(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  const int done = deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) {
    return base::Fail(base::Error::New("gzip: compression did not finish", base::ErrorKind::kInternal));
  }
  return packed;
}

}  // namespace velmar::httpclient
