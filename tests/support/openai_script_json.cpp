/*
 * Turns a JSON description into an OpenAIScript. ScriptFromJson picks one of three forms, and for
 * a list of steps it calls AddStep on each in order, so the script plays in the order written. Bad
 * input comes back as an error prefixed with "script: ".
 */
#include "tests/support/openai_script_json.h"

#include <chrono>
#include <string>

namespace velmar::testsupport {
namespace {

base::Error Malformed(std::string what) { return base::Error::New("script: " + what); }

// A missing key and a value that is not a string both read as "", so optional fields need no check
// by the caller.
std::string Text(const base::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

base::Status AddStep(OpenAIScript& script, const base::Json& step) {
  if (!step.is_object()) return std::unexpected(Malformed("a step must be an object"));
  // The first key matched in this chain decides the kind of step; other kinds' keys in the same
  // object are ignored.
  if (step.contains("text")) {
    script.Text(Text(step, "text"));
  } else if (step.contains("reasoning")) {
    script.Reasoning(Text(step, "reasoning"));
  } else if (auto call = step.find("toolCall"); call != step.end()) {
    if (!call->is_object()) return std::unexpected(Malformed("toolCall must be an object"));
    script.ToolCall(call->value("index", 0), Text(*call, "id"), Text(*call, "name"), Text(*call, "arguments"));
  } else if (step.contains("finish")) {
    auto usage = step.find("usage");
    // Usage beside a finish goes out with it: {"finish":"stop","usage":{...}} makes one Finish
    // call. That is why this branch is tested before the one for usage alone.
    script.Finish(Text(step, "finish"), usage != step.end() ? base::EncodeJson(*usage) : "");
  } else if (auto usage = step.find("usage"); usage != step.end()) {
    script.Usage(base::EncodeJson(*usage));
  } else if (step.contains("done")) {
    // Only the key's presence counts here, as for stall and drop; its value is not read.
    script.Done();
  } else if (step.contains("raw")) {
    script.Raw(Text(step, "raw"));
  } else if (auto pause = step.find("pauseMs"); pause != step.end()) {
    if (!pause->is_number_integer() || pause->get<int64_t>() < 0) return std::unexpected(Malformed("pauseMs must be a whole number"));
    script.Pause(std::chrono::milliseconds(pause->get<int64_t>()));
  } else if (step.contains("stall")) {
    script.Stall();
  } else if (step.contains("drop")) {
    script.Drop();
  } else {
    return std::unexpected(Malformed("unknown step " + base::EncodeJson(step)));
  }
  return {};
}

}  // namespace

base::Result<OpenAIScript> ScriptFromJson(const base::Json& spec) {
  if (!spec.is_object()) return std::unexpected(Malformed("must be an object"));
  // A status wins over steps and text, and makes an error answer whose body is "" when none is
  // given.
  if (auto status = spec.find("status"); status != spec.end()) {
    if (!status->is_number_integer()) return std::unexpected(Malformed("status must be a whole number"));
    return OpenAIScript::Error(status->get<int>(), Text(spec, "body"));
  }
  if (auto steps = spec.find("steps"); steps != spec.end()) {
    if (!steps->is_array()) return std::unexpected(Malformed("steps must be a list"));
    OpenAIScript script;
    for (const base::Json& step : *steps) {
      // The first bad step ends the whole conversion, and the steps added so far are discarded.
      if (base::Status added = AddStep(script, step); !added) return std::unexpected(added.error());
    }
    return script;
  }
  if (spec.contains("text")) return OpenAIScript::TextAnswer(Text(spec, "text"));
  return std::unexpected(Malformed("needs \"status\", \"steps\" or \"text\""));
}

}  // namespace velmar::testsupport
