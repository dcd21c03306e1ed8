/*
 * Defines the not-found sentinel; the included extern declaration gives this const external
 * linkage.
 */
#include "internal/longmemory/errors.h"

namespace velmar::longmemory {

const base::Error ErrMemoryNotFound = base::Error::Sentinel("长期记忆记录不存在", base::ErrorKind::kNotFound);

}  // namespace velmar::longmemory
