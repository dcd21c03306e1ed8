/*
 * Checks each parser's answer against a second way to the same answer (a re-encode and re-parse, a
 * deliberately simple splitter, another reader fed in other pieces) or against plain bounds. Input
 * that a parser refuses is no finding in itself, but some targets also check how it was refused. A
 * broken rule goes to Broken, which aborts the process. Stream targets draw their split offsets
 * from the same Mutator that makes random edits, so repeating a failure needs the generator in the
 * same state as well as the same bytes.
 */
#include "tests/fuzz/targets.h"

#include <date/tz.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"
#include "internal/domain/settings.h"
#include "internal/httpclient/line_reader.h"
#include "internal/httpclient/sse.h"
#include "internal/httpclient/test_reader.h"
#include "internal/httpserver/multipart_reader.h"
#include "internal/reminder/cron_schedule.h"
#include "internal/store/settings_file.h"
#include "internal/yamlfile/yaml.h"

namespace velmar::fuzz {
namespace {

[[noreturn]] void Broken(std::string_view target, std::string_view what) {
  std::fprintf(stderr, "fuzz %.*s: %.*s\n", int(target.size()), target.data(), int(what.size()), what.data());
  std::abort();
}

// ---- json ----

template <class T>
void RecordRoundTrip(std::string_view input) {
  // The input may use other spacing or key order than the encoder, so decoded values are compared
  // here, not texts.
  auto record = base::FromJsonText<T>(input);
  if (!record) return;
  const std::string text = base::ToJsonText(*record);
  auto back = base::FromJsonText<T>(text);
  if (!back) Broken("json", "a record's own text does not decode: " + back.error().Text());
  if (!(*back == *record)) Broken("json", "a record does not read back equal: " + text);
}

void Json(std::string_view input, Mutator&) {
  auto ordered = base::ParseJson(input);
  auto any = base::ParseAnyJson(input);
  // The code below reads *any after testing ordered alone, which is valid because of this
  // agreement.
  if (ordered.has_value() != any.has_value()) Broken("json", "the two parses disagree");
  if (ordered) {
    const std::string text = base::EncodeJson(*ordered);
    auto again = base::ParseJson(text);
    if (!again) Broken("json", "the encoded text does not parse: " + again.error().Text());
    // The first encoding may normalise the input, so stability is asked of the second: it must
    // equal the first byte for byte.
    if (base::EncodeJson(*again) != text) Broken("json", "encoding is not stable: " + text);
    if (base::ToAnyJson(*again) != *any) Broken("json", "the free-form value changed on the way: " + text);
  }
  RecordRoundTrip<domain::Message>(input);
  RecordRoundTrip<domain::Event>(input);
}

// ---- sse ----

constexpr size_t kMaxLine = 64;

// SplitPoints gives up to seven distinct ascending offsets from 1 to size - 1, so no piece is
// empty unless the input is, which yields one empty piece. With size 10 and offsets 3 and 7 the
// pieces hold 3, 4 and 3 bytes.
std::vector<std::string> Pieces(std::string_view input, Mutator& m) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at : m.SplitPoints(input.size())) {
    pieces.emplace_back(input.substr(from, at - from));
    from = at;
  }
  pieces.emplace_back(input.substr(from));
  return pieces;
}

// The lines of input split at CR, LF and CRLF, the way the HTML standard reads an event stream.
std::vector<std::string> PlainLines(std::string_view input) {
  // For a, CR, LF, LF, b the result is "a", "" and "b": the CRLF pair ends one line and the second
  // LF ends an empty one.
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' || input[i] == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      line += input[i];
    }
  }
  // Text after the last line end counts as a line; an input ending in a line end adds no empty
  // one.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Walks the reader and the plain split in step, n being the index of the line both should be at.
// Reading may stop at the end of input, with n equal to the number of expected lines, or at the
// refusal of a line over 64 bytes.
void SseLines(std::string_view input, Mutator& m) {
  httpclient::PieceReader source(Pieces(input, m));
  httpclient::LineReader reader(source, 16, kMaxLine);
  const std::vector<std::string> want = PlainLines(input);
  size_t n = 0;
  for (;; ++n) {
    auto line = reader.Next();
    if (!line) {
      if (!line.error().Is(httpclient::kErrLineTooLong)) Broken("sse-lines", line.error().Text());
      // The refusal must fall on the overlong line itself: the 70-byte seed passes, since 70 > 64,
      // while refusing a 64-byte line aborts.
      if (n >= want.size() || want[n].size() <= kMaxLine) Broken("sse-lines", "a line refused within the limit");
      // A Result holding the empty optional is true here too, so even a quiet end of input after a
      // refusal counts as going on.
      if (reader.Next()) Broken("sse-lines", "the reader went on after refusing a line");
      return;
    }
    if (!*line) break;
    if (n >= want.size() || **line != want[n]) Broken("sse-lines", "a line differs from the plain split");
  }
  if (n != want.size()) Broken("sse-lines", "lines are missing");
}

// Checks bounds on each event instead of comparing with a reference. The small line limit also
// scales down the cap on data, so short inputs can reach it.
void SseEvents(std::string_view input, Mutator& m) {
  httpclient::PieceReader source(Pieces(input, m));
  httpclient::EventReader reader(source, kMaxLine);
  for (;;) {
    auto ev = reader.Next();
    if (!ev) {
      if (!ev.error().Is(httpclient::kErrLineTooLong) && !ev.error().Is(httpclient::kErrEventTooLarge)) {
        Broken("sse-events", ev.error().Text());
      }
      if (reader.Next()) Broken("sse-events", "the reader went on after an error");
      return;
    }
    if (!*ev) return;
    const httpclient::Event& e = **ev;
    if (e.type.empty()) Broken("sse-events", "an event without a type");
    if (e.data.size() > kMaxLine * httpclient::EventReader::kEventLineFactor) Broken("sse-events", "an event past its cap");
    if (e.id.find('\0') != std::string::npos) Broken("sse-events", "an ID holding NUL");
  }
}

// ---- yaml ----

void Yaml(std::string_view input, Mutator&) {
  // A refused document does not end the run: the settings decoder below still gets the same input.
  if (auto tree = yamlfile::Parse(input)) {
    const std::string text = yamlfile::Emit(*tree);
    auto back = yamlfile::Parse(text);
    if (!back) Broken("yaml", "the written document does not parse: " + back.error().Text() + "\n" + text);
    if (!(*back == *tree)) Broken("yaml", "the written document reads back different:\n" + text);
  }
  auto settings = store::decodeSettingsFile(input);
  if (!settings) return;
  // Writing leaves the keys out; once written, a file reads back to what it was written from.
  auto once = store::decodeSettingsFile(store::encodeSettingsFile(*settings));
  if (!once) Broken("yaml", "a written settings file does not read: " + once.error().Text());
  const std::string text = store::encodeSettingsFile(*once);
  auto twice = store::decodeSettingsFile(text);
  if (!twice) Broken("yaml", "a written settings file does not read: " + twice.error().Text());
  if (!(*twice == *once)) Broken("yaml", "a written settings file reads back different:\n" + text);
}

// ---- cron ----

// A schedule's next time lies after the time asked about, and, for a calendar rule, asking again
// from just before it finds it again; in UTC and in a zone with summer time.
void Cron(std::string_view input, Mutator&) {
  auto schedule = reminder::CronSchedule::Parse(input);
  if (!schedule) return;
  // A fixed delay is counted from the time asked about, so asking again from just before its next
  // time gives a later one, and the second check below cannot apply.
  const bool fixed_delay = base::TrimSpace(input).starts_with("@every");
  for (std::string_view zone : {"UTC", "Europe/Berlin"}) {
    // locate_zone throws when the time zone database lacks the name, so this target needs a
    // database with both zones.
    const date::time_zone& tz = *date::locate_zone(zone);
    for (int64_t unix : {int64_t{1774745999}, int64_t{1792889999}, int64_t{1772323200}}) {
      // Half a second past a whole second, so an answer that merely drops the fraction of now
      // fails the After check.
      const base::Time now = base::Time::FromUnix(unix, 500'000'000);
      std::optional<base::Time> next = schedule->Next(now, tz);
      if (!next) continue;
      if (!next->After(now)) Broken("cron", "a next time not after now: " + std::string(input));
      if (fixed_delay) continue;
      // One nanosecond before next is not earlier than now, and no due time lies between them, so
      // the first time after it must be next again.
      std::optional<base::Time> again = schedule->Next(next->Add(std::chrono::nanoseconds(-1)), tz);
      if (!again || !again->Equal(*next)) Broken("cron", "the next time is not found again: " + std::string(input));
    }
  }
}

// ---- multipart ----

// Every part of a form as "name/filename=content;" and how the reading ended ("!" and the error),
// each part read in reads of read_size (0: random sizes).
struct FormParts {
  std::string parts;
  bool failed = false;
  bool operator==(const FormParts&) const = default;
};

// Drains the reader into one comparable string. Text gathered before an error is kept, so two
// readings that fail alike must also deliver the same bytes up to the failure.
FormParts MultipartParts(httpserver::MultipartReader& reader, Mutator& m, size_t read_size) {
  std::string out;
  for (;;) {
    auto part = reader.NextPart();
    if (!part) {
      if (reader.NextPart()) Broken("multipart", "the reader went on after an error");
      return {out + "!" + part.error().Text(), true};
    }
    if (!*part) return {out, false};
    out += (*part)->FormName() + "/" + (*part)->FileName() + "=";
    for (;;) {
      // With read_size 0 each read draws its own size of 1 to 9 bytes. The buffer is never empty,
      // which leaves a count of 0 to mean the end of the part.
      std::string buf(read_size != 0 ? read_size : 1 + m.Below(9), '\0');
      auto n = reader.ReadPart(buf);
      if (!n) return {out + "!" + n.error().Text(), true};
      if (*n == 0) break;
      if (*n > buf.size()) Broken("multipart", "a read past its buffer");
      out.append(buf.data(), *n);
    }
    out += ";";
  }
}

// Returns a source that hands out at most one piece per call, in order, then 0. The pieces and the
// index sit behind shared_ptr so that copies of the lambda share one position.
httpserver::MultipartReader::PieceSource MultipartSource(std::vector<std::string> pieces) {
  auto left = std::make_shared<std::vector<std::string>>(std::move(pieces));
  auto at = std::make_shared<size_t>(0);
  return [left, at](std::span<char> into) -> base::Result<size_t> {
    while (*at < left->size() && (*left)[*at].empty()) ++*at;
    // Empty pieces are skipped first because 0 stands for the end of the body; an empty input
    // arrives as one empty piece and ends at once.
    if (*at == left->size()) return 0;
    std::string& piece = (*left)[*at];
    const size_t n = std::min(into.size(), piece.size());
    std::copy_n(piece.data(), n, into.data());
    // What did not fit stays for the next call: a 10-byte piece read into 4 bytes leaves 6.
    piece.erase(0, n);
    return n;
  };
}

// The parts do not depend on how the body arrives or is read; ReadForm agrees with them.
void Multipart(std::string_view input, Mutator& m) {
  httpserver::MultipartReader whole("b", MultipartSource({std::string(input)}));
  const FormParts want = MultipartParts(whole, m, size_t{1} << 16);
  httpserver::MultipartReader pieces("b", MultipartSource(Pieces(input, m)));
  if (MultipartParts(pieces, m, 0) != want) Broken("multipart", "the parts depend on the body's pieces: " + want.parts);

  httpserver::MultipartReader form_reader("b", MultipartSource(Pieces(input, m)));
  // An input from Mutate has at most 65536 bytes, far below the text and part limits of 1 << 20,
  // so those should not make ReadForm fail where reading the parts succeeded.
  auto form = form_reader.ReadForm({.max_memory = 16, .max_text = 1 << 20, .max_parts = size_t{1} << 20, .spill_dir = {}});
  // A form must exist exactly when reading the parts did not fail, so equal flags mean
  // disagreement.
  if (form.has_value() == want.failed) Broken("multipart", "ReadForm and the parts disagree");
  if (!form) return;
  for (const auto& [name, files] : form->Files()) {
    for (const auto& file : files) {
      auto content = file.Read(file.Size());
      if (!content || content->size() != file.Size()) Broken("multipart", "a file does not read back whole");
      // Looks for the file in the form MultipartParts writes, such as f/x=abc; for content abc,
      // anywhere in the string, so order is not compared.
      if (want.parts.find(name + "/" + file.FileName() + "=" + *content + ";") == std::string::npos) {
        Broken("multipart", "a form file differs from its part");
      }
    }
  }
}

}  // namespace

// The lists steer Mutator: its nesting edit needs at least two tokens and closes just "[" and "{",
// so a target wanting balanced nesting must list those as tokens of their own. In the sse-events
// seed the leading bytes have their own literal, because the e of event would otherwise be read as
// part of the hex escape.
std::vector<Target> AllTargets() {
  return {
      {"json",
       {R"({"id":"m1","conversationId":"c","role":"assistant","content":[{"type":"text","text":"hi"}],)"
        R"("toolCalls":[{"id":"call_1","name":"read","arguments":{"path":"a","n":[1,2.5,-0,1e300]}}],)"
        R"("createdAt":"2025-03-01T08:15:30.1234567+08:00"})",
        R"({"id":"e","type":"run.started","payload":{"b":[true,false,null],"a":"\u003c\ud83d\ude00"},"createdAt":"0001-01-01T00:00:00Z"})",
        R"([18446744073709551615,-9223372036854775808,1.7976931348623157e308,"\u0000"])", "[[[[[[[[1]]]]]]]]"},
       {"{", "}", "[", "]", "\"", ":", ",", "true", "null", "-0", "1e999", "\\u0000", "\\ud800", "\xff", "\"a\":",
        "\"createdAt\":", "\"toolCalls\":[", "\"payload\":"},
       Json},
      {"sse-lines",
       {"data: a\r\n\r\ndata: b\rdata: c\n\n", std::string(70, 'x') + "\n", ": ping\r\n"},
       {"\r", "\n", "\r\n", "data: ", ":"},
       SseLines},
      {"sse-events",
       {"\xEF\xBB\xBF" "event: done\r\nid: 7\nretry: 1500\ndata: {}\n\n",
        "data: a\ndata: b\n\nid\ndata\n\n: c\n\n"},
       {"data: ", "data:", "event: ", "id: ", "retry: ", "\n", "\r\n", "\r", ":", "\xEF\xBB\xBF", "\0"},
       SseEvents},
      {"yaml",
       {"model:\n  provider: deepseek\n  maxOutputTokens: 012\n  temperature: .5\n"
        "company:\n  name: \"NO\"\n  assistant:\n    raw: {age: 28, tags: [on, 1.5]}\n"
        "prompt: |\n  # 角色\n\n  你是负责人。\n",
        "a: &x [1, {b: *x}]\nc: *x\nd: !!str 012\ne: ~\nf: >-\n  folded\n  text\n",
        "- - - [x]\n- ? complex\n  : key\n"},
       {"- ", ": ", "&a ", "*a", "<<: ", "!!str ", "|", ">", "? ", "\"", "'", "\t", "#", "---\n", "...\n", "{", "[",
        "\n  ", "model:\n", "raw: ", "NO", "0x1F", "1_000", ".inf"},
       Yaml},
      {"cron",
       {"0 30 2 * * *", "*/15 0-30/7 9-17 ? JAN-jun,oct mon-FRI", "0 0 0 29 2 *", "5/10 * * 1,15,31 * *", "@weekly",
        "@every 1h30m2.5s"},
       {" ", "*", "?", "/", "-", ",", "0", "59", "31", "12", "7", "sun", "dec", "@every ", "@daily", "ms", "µs", "h",
        "\t"},
       Cron},
      {"multipart",
       {"--b\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\ncompany\r\n--b\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"acme.zip\"\r\nContent-Type: application/zip\r\n\r\n"
        "PK\x03\x04 zip bytes \r\n--bb\r\n--b x\r\n--b--\r\nepilogue",
        "preamble\n--b \t\nContent-Disposition: form-data;\r\n name=a; filename*=UTF-8''%E4%BD%A0\n\n\r\n--b--"},
       {"--b", "\r\n--b\r\n", "\r\n--b--", "\r\n", "\n", "Content-Disposition: form-data; ", "name=\"f\"",
        "; filename=\"x\"", "filename*=UTF-8''%41", "\"", "\\", ": ", " ", "\t", "--"},
       Multipart},
  };
}

}  // namespace velmar::fuzz
