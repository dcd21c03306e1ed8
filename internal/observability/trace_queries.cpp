// The read side of the diagnostics database: trace list, snapshot, span pages, span detail and the
// facts after a sequence. Each read borrows one of the service's reader connections for its
// statements, beside other reads and the writer, which keeps writing through its own (the
// write-ahead log lets them all proceed).
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/observability/fact_rows.h"
#include "internal/observability/recording_state.h"

namespace velmar::observability {

// Returned both for a trace or span without a row and for a trace whose scope is not visible, so a
// caller cannot tell the two apart.
const base::Error ErrDiagnosticsNotFound = base::Error::Sentinel("诊断记录不存在或已过期");
// Returned by Events when the caller's sequence lies before the oldest fact still stored for the
// trace.
const base::Error ErrDiagnosticsCursorExpired = base::Error::Sentinel("诊断游标已过期");

namespace {

// Size of the first span page inside a snapshot; its NextCursor continues in QuerySpans.
constexpr int64_t kSnapshotSpans = 100;
constexpr int64_t kDefaultPage = 100;
constexpr int64_t kMaxPage = 500;

// Zero and negative limits give 100, and 900 gives 500. The result is at least 1, which the
// callers need when they index limit - 1, and small enough that limit + 1 cannot overflow.
int64_t pageLimit(int64_t limit) {
  if (limit < 1) return kDefaultPage;
  return std::min(limit, kMaxPage);
}

// The position of the last row handed out. The id (a trace id in trace lists, a span id in span
// lists) breaks ties between rows with equal start times.
struct PageCursor {
  int64_t start_ns = 0;
  std::string id;
};

// The cursor holds the position only, not the filter, so a caller has to send the same filter
// again with it.
std::string encodeCursor(int64_t start_ns, const std::string& id) {
  base::Json j = base::Json::object();
  j["t"] = start_ns;
  j["i"] = id;
  return base::Base64URLEncode(base::EncodeJson(j));
}

// Bad base64, bad JSON, a missing or wrongly typed field and an empty id all end in the same
// error.
base::Result<PageCursor> decodeCursor(std::string_view cursor) {
  const base::Error invalid = base::Error::New("无效分页游标");
  auto raw = base::Base64URLDecode(cursor);
  if (!raw) return base::Fail(invalid);
  auto parsed = base::ParseJson(*raw);
  if (!parsed || !parsed->is_object()) return base::Fail(invalid);
  auto t = parsed->find("t");
  auto i = parsed->find("i");
  // The types are checked before the get calls below, which would throw on a mismatch.
  if (t == parsed->end() || !t->is_number_integer() || i == parsed->end() || !i->is_string()) {
    return base::Fail(invalid);
  }
  PageCursor out{.start_ns = t->get<int64_t>(), .id = i->get<std::string>()};
  if (out.id.empty()) return base::Fail(invalid);
  return out;
}

// A missing key and a value that is not a string both read as "", so callers need only one test.
std::string text(const base::Json& record, std::string_view key) {
  auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A record without any of these ids gives an empty scope, which the reads below let through
// without asking for a visibility mark.
Scope scopeOf(const base::Json& record) {
  return {.RunID = text(record, "runId"), .TurnID = text(record, "turnId"),
          .ConversationID = text(record, "conversationId")};
}

// A missing time and one that does not parse both give nullopt; each caller picks its own
// fallback.
std::optional<int64_t> timeNs(const base::Json& record, std::string_view key) {
  const std::string value = text(record, key);
  if (value.empty()) return std::nullopt;
  auto parsed = base::Time::ParseRFC3339(value);
  if (!parsed) return std::nullopt;
  return parsed->UnixNano();
}

// An unreadable record is an error rather than a skipped row, so one such row fails the whole
// read.
base::Result<base::Json> decodeRecord(std::string_view stored) {
  VELMAR_ASSIGN_OR_RETURN(base::Json record, base::ParseJson(stored));
  if (!record.is_object()) return base::Fail("诊断记录无法解析");
  return record;
}

// The statement must select the record's JSON as its first column.
base::Result<std::vector<base::Json>> readRecords(const base::Context& ctx, store::Connection& db, std::string_view sql,
                                                  std::span<const store::Value> args) {
  std::vector<base::Json> rows;
  VELMAR_TRY(db.Query(sql, args, [&](const store::Row& row) -> base::Status {
    // Checked on each row, so a cancelled request stops in the middle of a long result.
    if (auto err = ctx.Err()) return base::Fail(*err);
    VELMAR_ASSIGN_OR_RETURN(base::Json record, decodeRecord(row.TextView(0)));
    rows.push_back(std::move(record));
    return base::Ok();
  }));
  return rows;
}

base::Result<base::Json> readTrace(const base::Context& ctx, store::Connection& db, const std::string& trace_id) {
  const std::array<store::Value, 1> args{trace_id};
  VELMAR_ASSIGN_OR_RETURN(auto rows, readRecords(ctx, db, "SELECT value_json FROM obs_traces WHERE trace_id=?", args));
  if (rows.empty()) return base::Fail(ErrDiagnosticsNotFound);
  return std::move(rows.front());
}

struct SpanRows {
  std::vector<base::Json> spans;
  std::string next_cursor;
};

// One page of a trace's spans, oldest first, starting after the cursor's position or at the
// beginning when the cursor is empty. Paging by position instead of by offset keeps rows from
// shifting between pages when others are inserted or removed.
base::Result<SpanRows> readSpans(const base::Context& ctx, store::Connection& db, const std::string& trace_id,
                                 const std::string& cursor, int64_t limit) {
  limit = pageLimit(limit);
  std::string sql = "SELECT value_json, start_ns, span_id FROM obs_spans WHERE trace_id=?";
  std::vector<store::Value> args{trace_id};
  if (!cursor.empty()) {
    VELMAR_ASSIGN_OR_RETURN(PageCursor after, decodeCursor(cursor));
    // After the position (50, "b") come the spans that start at 50 with an id above "b", then
    // those starting later. The comparison has to match the ORDER BY below, or pages would skip or
    // repeat rows.
    sql += " AND (start_ns>? OR (start_ns=? AND span_id>?))";
    args.insert(args.end(), {after.start_ns, after.start_ns, after.id});
  }
  sql += " ORDER BY start_ns,span_id LIMIT ?";
  // One row more than the page holds: its presence shows that another page follows, without a
  // count query.
  args.emplace_back(limit + 1);
  SpanRows out;
  std::vector<PageCursor> keys;
  VELMAR_TRY(db.Query(sql, args, [&](const store::Row& row) -> base::Status {
    if (auto err = ctx.Err()) return base::Fail(*err);
    VELMAR_ASSIGN_OR_RETURN(base::Json record, decodeRecord(row.TextView(0)));
    out.spans.push_back(std::move(record));
    // Kept in step with out.spans, so the same index names the same row in both.
    keys.push_back({row.Int64(1), row.Text(2)});
    return base::Ok();
  }));
  // With limit 100 and 101 rows read, the last is dropped and the cursor names row 99, counted
  // from 0; the dropped row then opens the next page.
  if (static_cast<int64_t>(out.spans.size()) > limit) {
    out.spans.resize(static_cast<size_t>(limit));
    out.next_cursor = encodeCursor(keys[limit - 1].start_ns, keys[limit - 1].id);
  }
  return out;
}

std::vector<std::string> encodeAll(const std::vector<base::Json>& records) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const base::Json& r : records) out.push_back(base::EncodeJson(r));
  return out;
}

// Which of traces overlap a recorded loss: the in-memory account, then the markers the writer
// stored (of this run and of earlier ones).
base::Result<std::set<std::string>> traceGaps(RecordingService::State& s, store::Connection& db,
                                                     const std::vector<base::Json>& traces) {
  std::set<std::string> gaps;
  // Without traces the IN list built below would have no placeholders.
  if (traces.empty()) return gaps;
  const int64_t now_ns = s.clock->Now().UnixNano();
  struct Span {
    std::string id;
    int64_t start = 0;
    int64_t end = 0;
  };
  std::vector<Span> spans;
  for (const base::Json& t : traces) {
    // A trace without a readable start counts as starting at 0, and one without an end as still
    // running until now, so unknown times widen the range and lean towards reporting a gap.
    spans.push_back({text(t, "traceId"), timeNs(t, "startTime").value_or(0), timeNs(t, "endTime").value_or(now_ns)});
  }
  {
    // Covers only the in-memory account; the enclosing block releases it before the database is
    // queried.
    std::shared_lock lock(s.mu);
    const int64_t started = s.started.UnixNano();
    const int64_t last = s.gap_last_ns.load();
    for (const Span& one : spans) {
      // A loss tied to no single trace touches those that overlap the time from the service's
      // start to the last loss. With started 100 and last 200, a trace from 150 to 300 is marked
      // and one from 201 to 300 is not.
      if (s.gap_trace_ids.contains(one.id) || (s.gap_all && one.start <= last && one.end >= started)) {
        gaps.insert(one.id);
      }
    }
  }
  std::string sql = "SELECT key FROM obs_metadata WHERE key IN (";
  std::vector<store::Value> keys;
  for (const Span& one : spans) {
    sql += keys.empty() ? "?" : ",?";
    keys.emplace_back("gap:" + one.id);
  }
  sql += ")";
  VELMAR_TRY(db.Query(sql, keys, [&](const store::Row& row) {
    // Cuts off the four characters of "gap:" to get the trace id back.
    gaps.insert(row.Text(0).substr(4));
    return base::Ok();
  }));
  std::vector<std::pair<int64_t, int64_t>> ranges;
  VELMAR_TRY(db.Query("SELECT value FROM obs_metadata WHERE key LIKE 'gap-range:%'", {}, [&](const store::Row& row) {
    auto parsed = base::ParseJson(row.TextView(0));
    // An entry that is not a pair of integers is passed over instead of failing the read.
    if (parsed && parsed->is_array() && parsed->size() == 2 && (*parsed)[0].is_number_integer() &&
        (*parsed)[1].is_number_integer()) {
      ranges.emplace_back((*parsed)[0].get<int64_t>(), (*parsed)[1].get<int64_t>());
    }
    return base::Ok();
  }));
  for (const Span& one : spans) {
    for (const auto& [from, to] : ranges) {
      // Both ends are inclusive: a trace that ends at the very instant a range begins counts as
      // overlapping.
      if (one.start <= to && one.end >= from) gaps.insert(one.id);
    }
  }
  return gaps;
}

// Changes only the records in memory, not the stored rows, so it has to run before they are
// encoded.
base::Status markPartial(RecordingService::State& s, store::Connection& db, std::vector<base::Json>& traces) {
  VELMAR_ASSIGN_OR_RETURN(auto gaps, traceGaps(s, db, traces));
  for (base::Json& t : traces) {
    if (gaps.contains(text(t, "traceId"))) t["coverage"] = "partial";
  }
  return base::Ok();
}

// Reads the trace's row again to learn its scope. QuerySpans, SpanDetail and Events call it before
// they return data, which also turns an unknown trace into a not-found error instead of an empty
// result.
base::Status traceVisible(RecordingService::State& s, const base::Context& ctx, store::Connection& db,
                          const std::string& trace_id) {
  VELMAR_ASSIGN_OR_RETURN(base::Json trace, readTrace(ctx, db, trace_id));
  const Scope scope = scopeOf(trace);
  VELMAR_ASSIGN_OR_RETURN(auto marks, s.visible(ctx, {scope}));
  if (!scope.Empty() && !marks[scope.Key()]) return base::Fail(ErrDiagnosticsNotFound);
  return base::Ok();
}

}  // namespace

// Lists traces newest first. Conditions and arguments are appended in pairs, because the
// placeholders are bound by position.
base::Result<TracePage> RecordingService::QueryTraces(const base::Context& ctx, const TraceFilter& filter) {
  State& s = *state_;
  if (!s.ready()) return base::Fail(ErrStorageUnavailable);
  // The leading true condition keeps the WHERE clause valid when no filter is set.
  std::vector<std::string> conditions{"1=1"};
  std::vector<store::Value> args;
  if (!filter.From.IsZero()) {
    conditions.emplace_back("start_ns>=?");
    args.emplace_back(filter.From.UnixNano());
  }
  // From is inclusive and To exclusive, so two adjoining time ranges do not both return a trace on
  // their border.
  if (!filter.To.IsZero()) {
    conditions.emplace_back("start_ns<?");
    args.emplace_back(filter.To.UnixNano());
  }
  std::string kind = filter.Kind;
  // "execution" stands for every kind except "http". It is cleared after that so the equality loop
  // below does not also look for it as a stored kind.
  if (kind == "execution") {
    conditions.emplace_back("kind!='http'");
    kind.clear();
  }
  // Column names come from this table alone, while the caller's values are bound as arguments. The
  // kind entry points at the local copy, which may have been cleared above.
  const std::pair<const char*, const std::string*> equal[] = {
      {"status", &filter.Status}, {"purpose", &filter.Purpose},           {"model", &filter.Model},
      {"agent_id", &filter.AgentID}, {"run_id", &filter.RunID}, {"conversation_id", &filter.ConversationID},
      {"kind", &kind}};
  for (const auto& [column, value] : equal) {
    if (value->empty()) continue;
    conditions.push_back(std::string(column) + "=?");
    args.emplace_back(*value);
  }
  if (!filter.Cursor.empty()) {
    VELMAR_ASSIGN_OR_RETURN(PageCursor after, decodeCursor(filter.Cursor));
    // The order is descending here, so the next page holds the smaller positions, the reverse of
    // readSpans.
    conditions.emplace_back("(start_ns<? OR (start_ns=? AND trace_id<?))");
    args.insert(args.end(), {after.start_ns, after.start_ns, after.id});
  }
  const int64_t limit = pageLimit(filter.Limit);
  std::string sql = "SELECT value_json, start_ns, trace_id FROM obs_traces WHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? "" : " AND ") + conditions[i];
  sql += " ORDER BY start_ns DESC,trace_id DESC LIMIT ?";
  args.emplace_back(limit + 1);

  VELMAR_ASSIGN_OR_RETURN(store::ReaderPool::Lease db, s.readers.Acquire(ctx));
  std::vector<base::Json> rows;
  std::vector<PageCursor> keys;
  VELMAR_TRY(db->Query(sql, args, [&](const store::Row& row) -> base::Status {
    if (auto err = ctx.Err()) return base::Fail(*err);
    VELMAR_ASSIGN_OR_RETURN(base::Json record, decodeRecord(row.TextView(0)));
    rows.push_back(std::move(record));
    keys.push_back({row.Int64(1), row.Text(2)});
    return base::Ok();
  }));
  std::vector<Scope> scopes;
  for (const base::Json& r : rows) scopes.push_back(scopeOf(r));
  // One call covers the scopes of all rows, including the extra one that may be dropped below.
  VELMAR_ASSIGN_OR_RETURN(auto marks, s.visible(ctx, scopes));
  TracePage page;
  // The page is cut before hidden traces are removed, and the cursor names the last row read, not
  // the last one shown. With limit 10 and 3 hidden rows the page has 7 traces and may still have a
  // NextCursor, so a short or even empty page does not mean the end.
  if (static_cast<int64_t>(rows.size()) > limit) {
    rows.resize(static_cast<size_t>(limit));
    page.NextCursor = encodeCursor(keys[limit - 1].start_ns, keys[limit - 1].id);
  }
  std::vector<base::Json> kept;
  for (base::Json& r : rows) {
    const Scope scope = scopeOf(r);
    if (scope.Empty() || marks[scope.Key()]) kept.push_back(std::move(r));
  }
  // Runs on the traces that are left, while the reader connection is still leased.
  VELMAR_TRY(markPartial(s, *db, kept));
  page.Traces = encodeAll(kept);
  return page;
}

// Gives a trace together with its first spans as they stood at one moment; coverage and visibility
// are worked out afterwards.
base::Result<TraceSnapshot> RecordingService::Snapshot(const base::Context& ctx, const std::string& trace_id) {
  State& s = *state_;
  if (!s.ready()) return base::Fail(ErrStorageUnavailable);
  VELMAR_ASSIGN_OR_RETURN(store::ReaderPool::Lease db, s.readers.Acquire(ctx));
  // The transaction makes both reads see the same database state; without it the writer could
  // commit between them, and the spans would not match the trace.
  VELMAR_TRY(db->Exec("BEGIN"));
  // Gathering the reads in a lambda brings their errors back here, so the transaction is ended on
  // failure as well. Returning straight out of Snapshot would hand the connection back to the pool
  // with the transaction open.
  auto read = [&]() -> base::Result<std::pair<base::Json, SpanRows>> {
    VELMAR_ASSIGN_OR_RETURN(base::Json trace, readTrace(ctx, *db, trace_id));
    VELMAR_ASSIGN_OR_RETURN(SpanRows spans, readSpans(ctx, *db, trace_id, "", kSnapshotSpans));
    return std::pair{std::move(trace), std::move(spans)};
  };
  auto consistent = read();
  (void)db->Exec(consistent ? "COMMIT" : "ROLLBACK");
  VELMAR_TRY(consistent);
  auto& [trace, spans] = *consistent;
  // Has to be taken before the trace is moved into the vector below.
  const Scope scope = scopeOf(trace);
  VELMAR_ASSIGN_OR_RETURN(auto marks, s.visible(ctx, {scope}));
  if (!scope.Empty() && !marks[scope.Key()]) return base::Fail(ErrDiagnosticsNotFound);
  std::vector<base::Json> one{std::move(trace)};
  VELMAR_TRY(markPartial(s, *db, one));
  TraceSnapshot out;
  // Comes from the trace record read in the transaction, so it belongs to the same state as the
  // spans. The field's default stays when the record has no integer there.
  if (auto last = one.front().find("lastSequence"); last != one.front().end() && last->is_number_integer()) {
    out.LastSequence = last->get<int64_t>();
  }
  out.Trace = base::EncodeJson(one.front());
  out.Spans = encodeAll(spans.spans);
  out.NextCursor = std::move(spans.next_cursor);
  return out;
}

base::Result<SpanPage> RecordingService::QuerySpans(const base::Context& ctx, const std::string& trace_id,
                                                    const std::string& cursor, int64_t limit) {
  State& s = *state_;
  if (!s.ready()) return base::Fail(ErrStorageUnavailable);
  VELMAR_ASSIGN_OR_RETURN(store::ReaderPool::Lease db, s.readers.Acquire(ctx));
  VELMAR_ASSIGN_OR_RETURN(SpanRows rows, readSpans(ctx, *db, trace_id, cursor, limit));
  // The rows are already read at this point but are given out only if this check passes.
  VELMAR_TRY(traceVisible(s, ctx, *db, trace_id));
  return SpanPage{.Spans = encodeAll(rows.spans), .NextCursor = std::move(rows.next_cursor)};
}

// Finds the span, then derives DetailStatus: "not_captured" unless the span was recorded with
// details, "expired" once their time is over, "available" when rows exist, otherwise "pending" or
// "unavailable".
base::Result<SpanDetail> RecordingService::SpanDetail(const base::Context& ctx, const std::string& trace_id,
                                                      const std::string& span_id) {
  State& s = *state_;
  if (!s.ready()) return base::Fail(ErrStorageUnavailable);
  VELMAR_ASSIGN_OR_RETURN(store::ReaderPool::Lease db, s.readers.Acquire(ctx));
  const std::array<store::Value, 2> keys{trace_id, span_id};
  VELMAR_ASSIGN_OR_RETURN(auto spans,
                          readRecords(ctx, *db, "SELECT value_json FROM obs_spans WHERE trace_id=? AND span_id=?", keys));
  if (spans.empty()) return base::Fail(ErrDiagnosticsNotFound);
  const base::Json& span = spans.front();
  // The namespace is needed because inside this method the plain name SpanDetail means the method
  // itself.
  observability::SpanDetail out{.Span = base::EncodeJson(span), .DetailStatus = "not_captured"};
  if (text(span, "capture") == kCaptureDetail) {
    const int64_t now_ns = s.clock->Now().UnixNano();
    const std::optional<int64_t> expires = timeNs(span, "detailExpiresAt");
    // A span without a readable expiry goes on to the query, which still leaves out rows that have
    // expired on their own.
    if (expires && now_ns > *expires) {
      out.DetailStatus = "expired";
    } else {
      const std::array<store::Value, 3> args{trace_id, span_id, now_ns};
      VELMAR_ASSIGN_OR_RETURN(
          auto details,
          readRecords(ctx, *db,
                      "SELECT value_json FROM obs_details WHERE trace_id=? AND span_id=? AND expires_ns>? ORDER BY kind",
                      args));
      out.Details = encodeAll(details);
      if (!details.empty()) {
        out.DetailStatus = "available";
      } else {
        // No rows yet for a running span may change later; for a span that is no longer running
        // they are reported as missing.
        out.DetailStatus = text(span, "status") == "running" ? "pending" : "unavailable";
      }
    }
  }
  VELMAR_TRY(traceVisible(s, ctx, *db, trace_id));
  return out;
}

base::Result<EventPage> RecordingService::Events(const base::Context& ctx, const std::string& trace_id, int64_t after,
                                                 int64_t limit) {
  State& s = *state_;
  if (!s.ready()) return base::Fail(ErrStorageUnavailable);
  // Starts at the caller's own position, so an empty page returns it and the next call resumes
  // from the same place.
  EventPage page{.LastSequence = after};
  limit = pageLimit(limit);
  if (after < 0) return base::Fail("无效事件游标");
  VELMAR_ASSIGN_OR_RETURN(store::ReaderPool::Lease db, s.readers.Acquire(ctx));
  std::optional<int64_t> oldest;
  VELMAR_TRY(db->Query("SELECT MIN(sequence) FROM obs_facts WHERE trace_id=?", {trace_id}, [&](const store::Row& row) {
    // MIN over no rows still returns one row, holding NULL; oldest then stays empty and the expiry
    // check is skipped.
    if (!row.IsNull(0)) oldest = row.Int64(0);
    return base::Ok();
  }));
  // Zero asks for the facts from the start and so cannot expire. With 40 as the oldest sequence,
  // after 20 is refused because facts in between may be gone, while after 40 goes on with the next
  // one.
  if (after > 0 && oldest && after < *oldest) {
    // Comes before the expiry error, so a hidden trace answers as not found here too.
    VELMAR_TRY(traceVisible(s, ctx, *db, trace_id));
    return base::Fail(ErrDiagnosticsCursorExpired);
  }
  const std::array<store::Value, 3> args{trace_id, after, limit + 1};
  std::vector<base::Json> facts;
  // An ended fact's span is its span's row (fact_rows.h).
  VELMAR_TRY(db->Query(
      "SELECT f.sequence, f.fact_id, f.span_id, f.value_json, s.value_json FROM obs_facts f LEFT JOIN obs_spans s "
      "ON s.span_id=f.span_id WHERE f.trace_id=? AND f.sequence>? ORDER BY f.sequence LIMIT ?",
      args, [&](const store::Row& row) -> base::Status {
        if (auto err = ctx.Err()) return base::Fail(*err);
        const std::string span_id = row.Text(2);
        FactRow stored{.sequence = row.Int64(0),
                       .fact_id = row.TextView(1),
                       .trace_id = trace_id,
                       .span_id = span_id,
                       .value_json = row.TextView(3)};
        // The LEFT JOIN keeps facts whose span has no row; span_json is then left unset.
        if (!row.IsNull(4)) stored.span_json = row.TextView(4);
        VELMAR_ASSIGN_OR_RETURN(base::Json fact, FactFromRow(stored));
        facts.push_back(std::move(fact));
        return base::Ok();
      }));
  // The surplus fact only sets HasMore. LastSequence is taken after the cut, so the next call
  // starts with the dropped fact.
  if (static_cast<int64_t>(facts.size()) > limit) {
    page.HasMore = true;
    facts.resize(static_cast<size_t>(limit));
  }
  if (!facts.empty()) {
    if (auto seq = facts.back().find("sequence"); seq != facts.back().end() && seq->is_number_integer()) {
      page.LastSequence = seq->get<int64_t>();
    }
  }
  VELMAR_TRY(traceVisible(s, ctx, *db, trace_id));
  page.Events = encodeAll(facts);
  return page;
}

namespace {

// The records are already compact JSON of the same codec, so they are spliced in as they are.
std::string list(const std::vector<std::string>& records) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ",";
    out += records[i];
  }
  return out + "]";
}

// Begins with a comma and so must follow another field. On the last page the field is left out
// entirely rather than written empty.
std::string cursorField(const std::string& cursor) {
  return cursor.empty() ? "" : ",\"nextCursor\":" + base::EncodeJson(base::Json(cursor));
}

}  // namespace

std::string Encode(const TracePage& page) {
  return "{\"traces\":" + list(page.Traces) + cursorField(page.NextCursor) + "}";
}

// The trace is inserted as it stands and must therefore be complete JSON, as Snapshot makes it
// with EncodeJson.
std::string Encode(const TraceSnapshot& snapshot) {
  return "{\"trace\":" + snapshot.Trace + ",\"spans\":" + list(snapshot.Spans) + cursorField(snapshot.NextCursor) +
         ",\"lastSequence\":" + std::to_string(snapshot.LastSequence) + "}";
}

std::string Encode(const SpanPage& page) {
  return "{\"spans\":" + list(page.Spans) + cursorField(page.NextCursor) + "}";
}

// Only the status goes through EncodeJson, which adds its quotes; the span and its details are
// encoded already.
std::string Encode(const SpanDetail& detail) {
  return "{\"span\":" + detail.Span + ",\"details\":" + list(detail.Details) +
         ",\"detailStatus\":" + base::EncodeJson(base::Json(detail.DetailStatus)) + "}";
}

// A reader passes lastSequence back as after, and repeats that as long as hasMore is true.
std::string Encode(const EventPage& page) {
  return "{\"events\":" + list(page.Events) + ",\"lastSequence\":" + std::to_string(page.LastSequence) +
         ",\"hasMore\":" + (page.HasMore ? "true" : "false") +
         ",\"resetRequired\":" + (page.ResetRequired ? "true" : "false") + "}";
}

}  // namespace velmar::observability
