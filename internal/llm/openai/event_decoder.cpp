/*
 * Turns each streamed payload into chunks appended to the caller's queue. Decode parses the JSON,
 * fills the small record structs through their JsonFields tables, reports the model and output
 * kind to the context, then queues thinking, text and done chunks. Tool-call pieces stay in tools_
 * from one Decode to the next, until a finish reason or End makes FlushToolCalls build whole calls
 * from them. Payloads must be given in stream order, because argument text is joined in the order
 * it comes.
 */
#include "internal/llm/openai/event_decoder.h"

#include <optional>
#include <tuple>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/llm/openai/usage.h"

namespace velmar::llm::openai {
namespace {

// The members of a chat-completions chunk that the decoder reads.
struct FunctionFragment {
  // Arguments is a piece of JSON text, for example {"d": with the rest in a later delta, so it
  // cannot be parsed until the call is complete.
  std::string Name, Arguments;
};
// The parameter serves only to pick the overload for a record type; no FunctionFragment is needed
// to ask for its field table.
constexpr auto JsonFields(std::type_identity<FunctionFragment>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &FunctionFragment::Name),
                    JsonField("arguments", &FunctionFragment::Arguments)};
}

struct ToolCallFragment {
  int64_t Index = 0;
  std::string ID;
  std::optional<FunctionFragment> Function;
};
constexpr auto JsonFields(std::type_identity<ToolCallFragment>) {
  using base::JsonField;
  return std::tuple{JsonField("index", &ToolCallFragment::Index), JsonField("id", &ToolCallFragment::ID),
                    JsonField("function", &ToolCallFragment::Function)};
}

struct ChoiceDelta {
  std::string Content, ReasoningContent;
  std::vector<ToolCallFragment> ToolCalls;
};
constexpr auto JsonFields(std::type_identity<ChoiceDelta>) {
  using base::JsonField;
  return std::tuple{JsonField("content", &ChoiceDelta::Content),
                    JsonField("reasoning_content", &ChoiceDelta::ReasoningContent),
                    JsonField("tool_calls", &ChoiceDelta::ToolCalls)};
}

struct Choice {
  std::optional<ChoiceDelta> Delta;
  std::string FinishReason;
};
constexpr auto JsonFields(std::type_identity<Choice>) {
  using base::JsonField;
  return std::tuple{JsonField("delta", &Choice::Delta), JsonField("finish_reason", &Choice::FinishReason)};
}

// Only the first choice is read, so the others are kept undecoded.
struct StreamEvent {
  std::string Model;
  std::vector<base::AnyJson> Choices;
  base::AnyJson Usage;
};
constexpr auto JsonFields(std::type_identity<StreamEvent>) {
  using base::JsonField;
  return std::tuple{JsonField("model", &StreamEvent::Model), JsonField("choices", &StreamEvent::Choices),
                    JsonField("usage", &StreamEvent::Usage)};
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
  VELMAR_ASSIGN_OR_RETURN(const base::AnyJson parsed, base::ParseAnyJson(payload));
  if (!parsed.is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(base::json_detail::KindName(parsed)) +
                      " into chat stream chunk");
  }
  StreamEvent event;
  VELMAR_TRY(base::FromJson(parsed, event));
  using Usage = std::map<std::string, int64_t>;
  // Done for every payload and before the model is reported, so a malformed usage fails the event
  // even when no done chunk would carry it.
  VELMAR_ASSIGN_OR_RETURN(Usage usage, ParseUsage(event.Usage));
  ObserveResponseModel(ctx, event.Model);

  if (event.Choices.empty()) {
    if (!usage.empty()) out.push_back(Done(std::move(usage)));
    return base::Ok();
  }
  Choice choice;
  VELMAR_TRY(base::FromJson(event.Choices[0], choice, "choices"));
  ChoiceDelta delta = choice.Delta.value_or(ChoiceDelta{});
  // At most one kind is reported per payload, text before thinking before tool call, although the
  // chunks below are queued thinking first. This must run before the strings are moved out, since
  // it tests whether they are empty.
  if (!delta.Content.empty()) {
    ObserveOutput(ctx, kChunkText);
  } else if (!delta.ReasoningContent.empty()) {
    ObserveOutput(ctx, kChunkThinking);
  } else if (!delta.ToolCalls.empty()) {
    ObserveOutput(ctx, kChunkToolCall);
  }
  if (!delta.ReasoningContent.empty())
    out.push_back(Chunk{.Type = std::string(kChunkThinking), .Text = std::move(delta.ReasoningContent)});
  if (!delta.Content.empty())
    out.push_back(Chunk{.Type = std::string(kChunkText), .Text = std::move(delta.Content)});
  for (ToolCallFragment& frag : delta.ToolCalls) {
    // Creates the entry on first sight of an index, so a fragment with only an id still yields a
    // call at the next flush.
    ToolAccumulator& acc = tools_[frag.Index];
    if (!frag.ID.empty()) acc.id = std::move(frag.ID);
    if (frag.Function && !frag.Function->Name.empty()) acc.name = std::move(frag.Function->Name);
    if (!frag.Function) continue;
    // Checked before appending, so the gathered text never passes the limit; a total exactly at
    // the limit is accepted. Chunks queued earlier from this payload stay in out when this fails.
    if (acc.arguments.size() + frag.Function->Arguments.size() > kMaxToolCallArgumentsBytes) {
      return base::Fail("arguments of tool call " + base::Quote(acc.name) + " exceed " +
                        std::to_string(kMaxToolCallArgumentsBytes) + " bytes");
    }
    acc.arguments += frag.Function->Arguments;
  }
  if (!choice.FinishReason.empty()) {
    // The calls go out before the done chunk. If one has bad arguments, this payload adds no done
    // chunk.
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
  // Emptying tools_ first means that a failing call is dropped with the rest, so a later flush
  // neither reports it again nor mixes it with new fragments.
  gathered.swap(tools_);
  for (auto& [index, acc] : gathered) {
    domain::ToolCall call;
    call.ID = std::move(acc.id);
    call.Name = std::move(acc.name);
    // The view points into acc.arguments, which gathered keeps alive for the whole loop. Blank
    // text skips parsing and leaves call.Arguments empty.
    const std::string_view args = base::TrimSpace(acc.arguments);
    if (!args.empty()) {
      auto parsed = base::ParseAnyJson(args);
      if (!parsed) {
        return base::Fail(
            base::Error::Wrap("decode arguments of tool call " + base::Quote(call.Name), parsed.error()));
      }
      if (!parsed->is_object()) {
        return base::Fail("decode arguments of tool call " + base::Quote(call.Name) + ": json: cannot unmarshal " +
                          std::string(base::json_detail::KindName(*parsed)) + " into object");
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
