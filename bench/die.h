// How a benchmark program gives up when its set-up fails: the reason on stderr after the
// program's name, and exit status 1. A measurement never starts on a half-made fixture.
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/base/result.h"

namespace velmar::bench {

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// Die with what and the error when st failed.
inline void Must(const base::Status& st, const std::string& what) {
  if (!st) Die(what + ": " + st.error().Text());
}

}  // namespace velmar::bench
