/*
 * Each tree is built from its generated table on the first call; later calls return that same
 * instance.
 */
#include "web/dist.h"

namespace velmar::web {

const resources::EmbeddedFS& Dist() {
  static const resources::EmbeddedFS files(DistFileTable());
  return files;
}

const resources::EmbeddedFS& DistEncoded() {
  static const resources::EmbeddedFS files(DistEncodedFileTable());
  return files;
}

}  // namespace velmar::web
