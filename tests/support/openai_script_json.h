// ScriptFromJson: an OpenAIScript described as JSON, for tests that drive the scriptable model
// server from outside the process (the openai_script_server program, browser tests).
//
// Forms:
//   {"status": 503, "body": "..."}       an HTTP error answer instead of a stream
//   {"text": "Hello"}                     the usual whole answer (TextAnswer)
//   {"steps": [step, ...]}                a stream built step by step, each step one object:
//     {"text": "..."}, {"reasoning": "..."},
//     {"toolCall": {"index": 0, "id": "call_1", "name": "write", "arguments": "{...}"}},
//     {"finish": "stop", "usage": {...}} (usage optional), {"usage": {...}}, {"done": true},
//     {"raw": "bytes"}, {"pauseMs": 200}, {"stall": true}, {"drop": true}
// Errors: "script: ..." naming what is malformed.
// Thread-safety: a pure function.
#pragma once

#include "internal/base/json.h"
#include "internal/base/result.h"
#include "tests/support/openai_server.h"

namespace velmar::testsupport {

base::Result<OpenAIScript> ScriptFromJson(const base::Json& spec);

}  // namespace velmar::testsupport
