// The fuzz targets: the readers of outside input that the program cannot trust, each run over one
// input and checking what must hold whatever the input. A broken invariant aborts with a message
// (so the input is saved as a crash); a crash or a sanitizer report does the same.
//
//   json        ParseJson / ParseAnyJson and records decoded with FromJsonText: what is written
//               reads back the same.
//   sse-lines   LineReader over the input in random reads: the same lines as a plain split at CR,
//               LF and CRLF, none longer than the limit.
//   sse-events  EventReader over the input in random reads: events within their bounds.
//   yaml        the YAML document tree and the settings file: what is written reads back the same.
//   cron        a reminder's cron expression: a next time after now, found again from just before.
//   multipart   a multipart form read in random pieces and reads: the same parts as read whole,
//               and ReadForm's fields and files agree with them.
//
// Thread-safety: one thread at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/mutator.h"

namespace velmar::fuzz {

struct Target {
  std::string name;
  std::vector<std::string> seeds;
  std::vector<std::string> tokens;
  std::function<void(std::string_view input, Mutator& mutator)> run;
};

std::vector<Target> AllTargets();

}  // namespace velmar::fuzz
