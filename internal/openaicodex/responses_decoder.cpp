#include "internal/openaicodex/responses_decoder.h"

#include <cstdint>
#include <tuple>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/responses_request.h"

namespace velmar::openaicodex {
namespace {

base::Error FormatChanged(const base::Error& cause) { return NewUserError(kStreamFormatChanged, cause); }

// The members of a stream event that the decoder reads; "item" and "response" are kept as they
// came (nullptr when absent or null).
struct Event {
  std::string Type, Delta, Arguments, Message, Code;
  int64_t OutputIndex = 0;
  const base::Json* Item = nullptr;
  const base::Json* Response = nullptr;
};
constexpr auto JsonFields(std::type_identity<Event>) {
  using base::JsonField;
  return std::tuple{JsonField("type", &Event::Type),         JsonField("delta", &Event::Delta),
                    JsonField("arguments", &Event::Arguments), JsonField("message", &Event::Message),
                    JsonField("code", &Event::Code),         JsonField("output_index", &Event::OutputIndex)};
}

const base::Json* NonNullMember(const base::Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && !it->is_null() ? &*it : nullptr;
}

base::Result<Event> ParseEvent(const base::Json& j) {
  if (!j.is_object()) return base::Fail("event is not a JSON object");
  Event e;
  VELMAR_TRY(base::FromJson(j, e));
  e.Item = NonNullMember(j, "item");
  e.Response = NonNullMember(j, "response");
  return e;
}

struct OutputItem {
  std::string Type, ID, Phase, CallID, Name, Arguments;
};
constexpr auto JsonFields(std::type_identity<OutputItem>) {
  using base::JsonField;
  return std::tuple{JsonField("type", &OutputItem::Type),       JsonField("id", &OutputItem::ID),
                    JsonField("phase", &OutputItem::Phase),     JsonField("call_id", &OutputItem::CallID),
                    JsonField("name", &OutputItem::Name),       JsonField("arguments", &OutputItem::Arguments)};
}

base::Result<OutputItem> ParseItem(const base::Json& j) {
  if (!j.is_object()) return base::Fail("output item is not a JSON object");
  OutputItem item;
  VELMAR_TRY(base::FromJson(j, item));
  return item;
}

const base::Json* OutputList(const base::Json* response) {
  if (response == nullptr || !response->is_object()) return nullptr;
  auto it = response->find("output");
  return it != response->end() && it->is_array() ? &*it : nullptr;
}

std::string TextOf(const base::Json& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(std::string(key));
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

std::vector<base::Json> ReasoningItemsFromResponse(const base::Json* response) {
  std::vector<base::Json> out;
  if (const base::Json* output = OutputList(response)) {
    for (const auto& el : *output) {
      if (TextOf(el, "type") == "reasoning") out.push_back(el);
    }
  }
  return out;
}

std::string MessagePhaseFromResponse(const base::Json* response) {
  std::string phase;
  if (const base::Json* output = OutputList(response)) {
    for (const auto& el : *output) {
      if (TextOf(el, "type") != "message") continue;
      if (std::string p = TextOf(el, "phase"); !p.empty()) phase = std::move(p);
    }
  }
  return phase;
}

std::map<std::string, int64_t> ParseResponsesUsage(const base::Json* response) {
  std::map<std::string, int64_t> usage;
  if (response == nullptr || !response->is_object()) return usage;
  auto u = response->find("usage");
  if (u == response->end() || !u->is_object()) return usage;
  auto take = [&](const base::Json& obj, std::string_view key, std::string_view as) {
    if (!obj.is_object()) return;
    auto it = obj.find(std::string(key));
    int64_t n = 0;
    // A value that is no 64-bit integer is left out, as a field of the wrong kind is.
    if (it == obj.end() || !it->is_number_integer() || !base::FromJson(*it, n)) return;
    usage[std::string(as)] = n;
  };
  take(*u, "input_tokens", "prompt_tokens");
  take(*u, "output_tokens", "completion_tokens");
  take(*u, "total_tokens", "total_tokens");
  if (auto d = u->find("input_tokens_details"); d != u->end())
    take(*d, "cached_tokens", "cache_read_input_tokens");
  if (auto d = u->find("output_tokens_details"); d != u->end())
    take(*d, "reasoning_tokens", "reasoning_tokens");
  return usage;
}

llm::Chunk TextChunk(std::string_view type, std::string text) {
  llm::Chunk c;
  c.Type = std::string(type);
  c.Text = std::move(text);
  return c;
}

}  // namespace

base::Result<std::optional<llm::Chunk>> ResponsesDecoder::Decode(const base::Context& ctx,
                                                                 std::string_view payload) {
  auto parsed = base::ParseJson(payload);
  if (!parsed) return base::Fail(FormatChanged(parsed.error()));
  auto event = ParseEvent(*parsed);
  if (!event) return base::Fail(FormatChanged(event.error()));
  const Event& e = *event;
  if (e.Response != nullptr && e.Response->is_object())
    llm::ObserveResponseModel(ctx, TextOf(*e.Response, "model"));

  const std::string& t = e.Type;
  if (t == "response.output_text.delta" || t == "response.refusal.delta") {
    if (!e.Delta.empty()) return TextChunk(llm::kChunkText, e.Delta);
  } else if (t == "response.reasoning_text.delta" || t == "response.reasoning_summary_text.delta") {
    if (!e.Delta.empty()) return TextChunk(llm::kChunkThinking, e.Delta);
  } else if (t == "response.reasoning_summary_part.done") {
    return TextChunk(llm::kChunkThinking, "\n\n");
  } else if (t == "response.output_item.added") {
    if (e.Item == nullptr) return std::nullopt;
    auto item = ParseItem(*e.Item);
    if (!item) return std::nullopt;  // an announcement we cannot read changes nothing
    slots_[e.OutputIndex] =
        Slot{item->Type, item->ID, item->Phase, item->CallID, item->Name, item->Arguments};
    if (item->Type == "function_call") llm::ObserveOutput(ctx, llm::kChunkToolCall);
  } else if (t == "response.function_call_arguments.delta") {
    if (!e.Delta.empty()) llm::ObserveOutput(ctx, llm::kChunkToolCall);
    if (auto it = slots_.find(e.OutputIndex); it != slots_.end()) {
      if (it->second.Arguments.size() + e.Delta.size() > llm::kMaxToolCallArgumentsBytes) {
        return base::Fail(NewUserError(
            kToolArgumentsInvalid,
            base::Error::New("tool call arguments exceed " + std::to_string(llm::kMaxToolCallArgumentsBytes) +
                             " bytes")));
      }
      it->second.Arguments += e.Delta;
    }
  } else if (t == "response.function_call_arguments.done") {
    if (auto it = slots_.find(e.OutputIndex); it != slots_.end() && !e.Arguments.empty()) {
      it->second.Arguments = e.Arguments;
    }
  } else if (t == "response.output_item.done") {
    return FinishItem(e.Item, e.OutputIndex);
  } else if (t == "response.completed" || t == "response.incomplete") {
    return Complete(e.Response);
  } else if (t == "response.failed") {
    return base::Fail(NewUserError(kResponseFailed));
  } else if (t == "error") {
    return base::Fail(NewUserError(kStreamError, base::Error::New(e.Code + ": " + e.Message)));
  }
  return std::nullopt;
}

base::Result<std::optional<llm::Chunk>> ResponsesDecoder::FinishItem(const base::Json* raw, int64_t index) {
  if (raw == nullptr) return base::Fail(FormatChanged(base::Error::New("output item is missing")));
  auto parsed = ParseItem(*raw);
  if (!parsed) return base::Fail(FormatChanged(parsed.error()));
  OutputItem item = std::move(*parsed);
  std::optional<Slot> slot;
  if (auto it = slots_.find(index); it != slots_.end()) {
    slot = std::move(it->second);
    slots_.erase(it);
  }
  if (item.Type == "reasoning") {
    reasoning_.push_back(*raw);
  } else if (item.Type == "message") {
    if (item.Phase.empty() && slot) item.Phase = slot->Phase;
    if (!item.Phase.empty()) message_phase_ = item.Phase;
  } else if (item.Type == "function_call") {
    if (slot) {
      if (item.ID.empty()) item.ID = slot->ID;
      if (item.CallID.empty()) item.CallID = slot->CallID;
      if (item.Name.empty()) item.Name = slot->Name;
      if (item.Arguments.empty()) item.Arguments = slot->Arguments;
    }
    domain::ToolCall call;
    if (!base::TrimSpace(item.Arguments).empty()) {
      auto args = base::ParseJson(item.Arguments);
      if (!args) return base::Fail(NewUserError(kToolArgumentsInvalid, args.error()));
      if (!args->is_object()) {
        return base::Fail(
            NewUserError(kToolArgumentsInvalid, base::Error::New("tool arguments are not a JSON object")));
      }
      for (auto it = args->begin(); it != args->end(); ++it)
        call.Arguments[it.key()] = base::ToAnyJson(it.value());
    }
    const std::string call_id = item.CallID.empty() ? "call_velmar_" + std::to_string(index) : item.CallID;
    call.ID = JoinToolCallID(call_id, item.ID);
    call.Name = item.Name;
    llm::Chunk c;
    c.Type = std::string(llm::kChunkToolCall);
    c.ToolCall = std::move(call);
    return c;
  }
  return std::nullopt;
}

llm::Chunk ResponsesDecoder::Complete(const base::Json* response) {
  if (std::vector<base::Json> items = ReasoningItemsFromResponse(response); !items.empty()) {
    reasoning_ = std::move(items);
  }
  llm::Chunk done;
  done.Type = std::string(llm::kChunkDone);
  done.Usage = ParseResponsesUsage(response);
  if (!reasoning_.empty()) {
    base::Json list = base::Json::array();
    for (const auto& item : reasoning_) list.push_back(item);
    done.Metadata[std::string(kReasoningItemsKey)] = base::EncodeJson(list);
  }
  if (message_phase_.empty()) message_phase_ = MessagePhaseFromResponse(response);
  if (!message_phase_.empty()) done.Metadata[std::string(kMessagePhaseKey)] = message_phase_;
  terminal_ = true;
  return done;
}

base::Error ResponseError(int status, std::string_view body) {
  std::string code, type;
  int64_t resets_at = 0;
  if (auto j = base::ParseJson(body); j && j->is_object()) {
    if (auto err = j->find("error"); err != j->end() && err->is_object()) {
      code = TextOf(*err, "code");
      type = TextOf(*err, "type");
      // A value that is no 64-bit integer is skipped, as a field of the wrong kind is.
      if (auto r = err->find("resets_at"); r != err->end() && r->is_number_integer()) {
        if (!base::FromJson(*r, resets_at)) resets_at = 0;
      }
    }
  }
  const std::string kind = base::ToLowerASCII(code.empty() ? type : code);
  if (status == 401) return NewUserError(WithStatus(kLoginExpired, status));
  if (status == 429 || kind.find("usage_limit") != std::string::npos ||
      kind.find("rate_limit") != std::string::npos) {
    return NewUserError(WithStatus(resets_at > 0 ? kUsageLimitResumes : kUsageLimitWait, status));
  }
  if (status == 400) return NewUserError(WithStatus(kRequestRejected, status));
  return NewUserError(WithStatus(kBackendError, status));
}

}  // namespace velmar::openaicodex
