#include "web/dist.h"

namespace velmar::web {

const resources::EmbeddedFS& Dist() {
  static const resources::EmbeddedFS files(DistFileTable());
  return files;
}

}  // namespace velmar::web
