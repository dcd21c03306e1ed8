// Audio recordings and their transcribed segments. The store keeps what the recording service
// gives it and reads nothing but the status and the segment order.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {

// The whole recording goes into value_json, the one column the reads in this file decode. The
// other columns are copies that SQL can match and sort on, so both must come from the same
// recording, and the bound values must keep the order of the column list.
base::Status SQLiteStore::CreateAudioRecording(const base::Context& ctx,
                                               const domain::AudioRecording& recording) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(recording);
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec(
        "INSERT INTO audio_recordings (id, value_json, status, started_at, updated_at) VALUES (?, ?, ?, ?, "
        "?)",
        {recording.ID, json, recording.Status, timeString(recording.StartedAt),
         timeString(recording.UpdatedAt)});
  }));
  return base::Ok();
}

// The result is decoded from value_json, so its StartedAt is that of the last update, while the
// started_at column keeps the one from creation. The two can differ for the same recording.
base::Result<domain::AudioRecording> SQLiteStore::GetAudioRecording(const base::Context& ctx,
                                                                    std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    return QueryRecord<domain::AudioRecording>(conn, "SELECT value_json FROM audio_recordings WHERE id = ?",
                                               {id});
  });
}

// Sorting goes by the text of started_at. timeString writes fixed-width text, such as
// 2025-03-01T00:00:05.000000000Z, so text order is time order. The ID breaks ties, which keeps
// recordings with the same start in a stable order. A status that no row carries gives an empty
// list, not an error.
base::Result<std::vector<domain::AudioRecording>> SQLiteStore::ListAudioRecordings(
    const base::Context& ctx, const domain::AudioRecordingFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    if (filter.Status.empty()) {
      return QueryRecords<domain::AudioRecording>(
          conn, "SELECT value_json FROM audio_recordings ORDER BY started_at DESC, id DESC", {});
    }
    return QueryRecords<domain::AudioRecording>(
        conn, "SELECT value_json FROM audio_recordings WHERE status = ? ORDER BY started_at DESC, id DESC",
        {filter.Status});
  });
}

base::Status SQLiteStore::UpdateAudioRecording(const base::Context& ctx,
                                               const domain::AudioRecording& recording) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(recording);
  // started_at keeps the start written at creation, so the list order never moves.
  return WithConnection(ctx, [&](Connection& conn) {
    // An ID that matches no row comes back as ErrNotFound instead of a silent success. SQLite
    // counts a matched row even when the new values equal the old ones, so repeating the same
    // update still succeeds.
    return sqliteRequireAffected(
        conn.Exec("UPDATE audio_recordings SET value_json = ?, status = ?, updated_at = ? WHERE id = ?",
                  {json, recording.Status, timeString(recording.UpdatedAt), recording.ID}));
  });
}

base::Status SQLiteStore::AddAudioRecordingSegment(const base::Context& ctx,
                                                   const domain::AudioRecordingSegment& segment) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(segment);
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    // Only the recording's existence matters here: a row that no longer decodes still owns its
    // segments.
    bool exists = false;
    // When no row matches, the callback does not run and exists stays false. A failed query
    // returns here, before exists is read, so a database error is not reported as a missing
    // recording. As recordings are never deleted, one found here cannot be gone by the time of the
    // insert.
    VELMAR_TRY(
        conn.Query("SELECT 1 FROM audio_recordings WHERE id = ?", {segment.RecordingID}, [&](const Row&) {
          exists = true;
          return base::Ok();
        }));
    if (!exists) return base::Fail(ErrNotFound);
    // Only the segment ID has to be new. Two segments of a recording may carry the same index, and
    // the listing then orders them by ID.
    VELMAR_TRY(conn.Exec(
        "INSERT INTO audio_recording_segments (id, recording_id, segment_index, value_json, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {segment.ID, segment.RecordingID, segment.Index, json, timeString(segment.CreatedAt)}));
    return base::Ok();
  });
}

base::Result<std::vector<domain::AudioRecordingSegment>> SQLiteStore::ListAudioRecordingSegments(
    const base::Context& ctx, std::string_view recording_id, int64_t offset, int64_t limit) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    // The values are bound in the order of the SQL, limit before offset, the reverse of the
    // parameters. SQLite reads a negative LIMIT as no limit, and a negative offset becomes 0:
    // offset -3 with limit -5 binds -1 and 0 and gives every segment. The ID in the sort keeps
    // segments with equal indexes from swapping places between two pages.
    return QueryRecords<domain::AudioRecordingSegment>(
        conn,
        "SELECT value_json FROM audio_recording_segments WHERE recording_id = ? ORDER BY segment_index ASC, "
        "id ASC LIMIT ? OFFSET ?",
        {recording_id, limit < 0 ? int64_t{-1} : limit, std::max<int64_t>(offset, 0)});
  });
}

base::Result<int64_t> SQLiteStore::CountAudioRecordingSegments(const base::Context& ctx,
                                                               std::string_view recording_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) -> base::Result<int64_t> {
    int64_t count = 0;
    // An aggregate without GROUP BY yields exactly one row, so an unknown recording still reaches
    // the callback and counts as 0 rather than ErrNotFound.
    VELMAR_TRY(conn.Query("SELECT count(*) FROM audio_recording_segments WHERE recording_id = ?",
                          {recording_id}, [&count](const Row& row) {
                            count = row.Int64(0);
                            return base::Ok();
                          }));
    return count;
  });
}

}  // namespace velmar::store
