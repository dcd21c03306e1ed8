#include "internal/llm/openai/event_decoder.h"

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/llm/openai/usage.h"

namespace velmar::llm::openai {
namespace {

// Parses JSON text; invalid UTF-8 is replaced before a second try.
base::Result<base::AnyJson> Parse(std::string_view text) {
  base::AnyJson j = base::AnyJson::parse(text, nullptr, false);
  if (!j.is_discarded()) return j;
  const std::string clean = base::SanitizeUtf8(text);
  try {
    return base::AnyJson::parse(clean);
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::Error::New(e.what()));
  }
}

base::Error KindError(std::string_view field, const base::AnyJson& got, std::string_view want) {
  return base::Error::New("json: cannot unmarshal " + std::string(got.type_name()) + " into field \"" +
                          std::string(field) + "\" of type " + std::string(want));
}

// A text member: absent and null read as "", another kind is an error.
base::Status Text(const base::AnyJson& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return base::Fail(KindError(key, *it, "string"));
  out = it->get<std::string>();
  return base::Ok();
}

// An object member: absent and null read as nullptr.
base::Result<const base::AnyJson*> Object(const base::AnyJson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return static_cast<const base::AnyJson*>(nullptr);
  if (!it->is_object()) return base::Fail(KindError(key, *it, "object"));
  return &*it;
}

Chunk Done(std::map<std::string, int64_t> usage) {
  Chunk c;
  c.Type = std::string(kChunkDone);
  c.Usage = std::move(usage);
  return c;
}

}  // namespace

base::Status EventDecoder::Decode(const base::Context& ctx, std::string_view payload,
                                  std::deque<Chunk>& out) {
  VELMAR_ASSIGN_OR_RETURN(base::AnyJson event, Parse(payload));
  if (!event.is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(event.type_name()) + " into chat stream chunk");
  }
  std::string model;
  VELMAR_TRY(Text(event, "model", model));
  std::map<std::string, int64_t> usage;
  if (auto it = event.find("usage"); it != event.end()) {
    VELMAR_ASSIGN_OR_RETURN(usage, ParseUsage(*it));
  }
  ObserveResponseModel(ctx, model);

  auto choices = event.find("choices");
  if (choices != event.end() && !choices->is_null() && !choices->is_array()) {
    return base::Fail(KindError("choices", *choices, "array"));
  }
  if (choices == event.end() || choices->is_null() || choices->empty()) {
    if (!usage.empty()) out.push_back(Done(std::move(usage)));
    return base::Ok();
  }
  const base::AnyJson& choice = (*choices)[0];
  if (!choice.is_object()) return base::Fail(KindError("choices", choice, "object"));
  std::string finish_reason, content, reasoning;
  VELMAR_TRY(Text(choice, "finish_reason", finish_reason));
  VELMAR_ASSIGN_OR_RETURN(const base::AnyJson* delta, Object(choice, "delta"));
  const base::AnyJson* fragments = nullptr;
  if (delta != nullptr) {
    VELMAR_TRY(Text(*delta, "content", content));
    VELMAR_TRY(Text(*delta, "reasoning_content", reasoning));
    if (auto it = delta->find("tool_calls"); it != delta->end() && !it->is_null()) {
      if (!it->is_array()) return base::Fail(KindError("tool_calls", *it, "array"));
      fragments = &*it;
    }
  }
  const bool has_tools = fragments != nullptr && !fragments->empty();
  if (!content.empty()) {
    ObserveOutput(ctx, kChunkText);
  } else if (!reasoning.empty()) {
    ObserveOutput(ctx, kChunkThinking);
  } else if (has_tools) {
    ObserveOutput(ctx, kChunkToolCall);
  }
  if (!reasoning.empty())
    out.push_back(Chunk{.Type = std::string(kChunkThinking), .Text = std::move(reasoning)});
  if (!content.empty()) out.push_back(Chunk{.Type = std::string(kChunkText), .Text = std::move(content)});
  if (has_tools) {
    for (const base::AnyJson& frag : *fragments) {
      if (!frag.is_object()) return base::Fail(KindError("tool_calls", frag, "object"));
      int64_t index = 0;
      if (auto it = frag.find("index"); it != frag.end() && !it->is_null()) {
        if (!it->is_number_integer()) return base::Fail(KindError("index", *it, "int"));
        index = it->get<int64_t>();
      }
      std::string id, name, arguments;
      VELMAR_TRY(Text(frag, "id", id));
      VELMAR_ASSIGN_OR_RETURN(const base::AnyJson* fn, Object(frag, "function"));
      if (fn != nullptr) {
        VELMAR_TRY(Text(*fn, "name", name));
        VELMAR_TRY(Text(*fn, "arguments", arguments));
      }
      ToolAccumulator& acc = tools_[index];
      if (!id.empty()) acc.id = std::move(id);
      if (!name.empty()) acc.name = std::move(name);
      acc.arguments += arguments;
    }
  }
  if (!finish_reason.empty()) {
    VELMAR_TRY(FlushToolCalls(out));
    out.push_back(Done(std::move(usage)));
  }
  return base::Ok();
}

base::Status EventDecoder::End(std::deque<Chunk>& out) {
  VELMAR_TRY(FlushToolCalls(out));
  out.push_back(Done({}));
  return base::Ok();
}

base::Status EventDecoder::FlushToolCalls(std::deque<Chunk>& out) {
  std::map<int64_t, ToolAccumulator> gathered;
  gathered.swap(tools_);
  for (auto& [index, acc] : gathered) {
    domain::ToolCall call;
    call.ID = std::move(acc.id);
    call.Name = std::move(acc.name);
    const std::string_view args = base::TrimSpace(acc.arguments);
    if (!args.empty()) {
      auto parsed = Parse(args);
      if (!parsed) {
        return base::Fail(
            base::Error::Wrap("decode arguments of tool call " + base::Quote(call.Name), parsed.error()));
      }
      if (!parsed->is_object()) {
        return base::Fail("decode arguments of tool call " + base::Quote(call.Name) +
                          ": json: cannot unmarshal " + std::string(parsed->type_name()) + " into object");
      }
      for (auto it = parsed->begin(); it != parsed->end(); ++it) call.Arguments[it.key()] = it.value();
    }
    Chunk c;
    c.Type = std::string(kChunkToolCall);
    c.ToolCall = std::move(call);
    out.push_back(std::move(c));
  }
  return base::Ok();
}

}  // namespace velmar::llm::openai
