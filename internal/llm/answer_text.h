// The plain text of an answer, for the calls that ask the model for text alone (a summary, a
// profile, a name) rather than running an agent.
// Thread-safety: reads the stream on the calling thread; see Stream.
#pragma once

#include <string>

#include "internal/base/result.h"
#include "internal/llm/model.h"

namespace velmar::llm {

// The text chunks of the stream joined, read up to its "done" chunk or its end; other chunk kinds
// are passed over. A receive error other than the end comes back as it is. Does not close the
// stream.
base::Result<std::string> ReadAnswerText(Stream& stream);

}  // namespace velmar::llm
