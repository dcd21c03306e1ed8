/*
 * Runs the recording and segment operations against the store of the shared fixture and checks
 * what they return as well as what the tables hold. Each test builds its rows with the two
 * builders below, writes them through the store and reads them back as ID lists, whole records or
 * raw column text. Whole-record comparisons cover the JSON, while raw SQL covers the copied
 * columns. The raw queries name no ID, so each test needs to start with empty tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/domain/audio_recording.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

// The same arguments give equal records, so a test can build the expected value with a second
// call. UpdatedAt starts out equal to the start; a test that needs them apart sets it afterwards.
domain::AudioRecording Recording(std::string id, std::string_view status, base::Time started) {
  domain::AudioRecording r;
  r.ID = std::move(id);
  r.Status = std::string(status);
  r.ConversationID = "conv-1";
  r.AgentID = "dev";
  // The paths use r.ID because id has already been moved from.
  r.DirectoryPath = "/rec/" + r.ID;
  r.AudioPath = "/rec/" + r.ID + "/audio.wav";
  r.StartedAt = started;
  r.UpdatedAt = started;
  return r;
}

// The index also sets the times: index 2 runs from Moment(2) to Moment(3). CreatedAt is the same
// for every segment, so it cannot account for the order a listing returns. The text holds
// non-ASCII characters, which a whole-segment comparison then checks as well.
domain::AudioRecordingSegment Segment(std::string id, std::string recording, int64_t index) {
  return {.ID = std::move(id),
          .RecordingID = std::move(recording),
          .Index = index,
          .AudioPath = "/seg.wav",
          .Text = "第 " + std::to_string(index) + " 段",
          .StartedAt = Moment(index),
          .EndedAt = Moment(index + 1),
          .CreatedAt = Moment(100)};
}

class AudioRecordingsTest : public testing::RecordStoreTest {
 protected:
  // A failing ASSERT leaves only this helper, not the calling test, which goes on without the row.
  void Create(const domain::AudioRecording& r) {
    auto st = store_->CreateAudioRecording(ctx_, r);
    ASSERT_TRUE(st) << st.error().Text();
  }
  // ASSERT macros need a function that returns void, so this one uses EXPECT and falls back to an
  // empty list. That list could match a case that wants nothing, but the test is already marked as
  // failed by then.
  std::vector<std::string> List(std::string status) {
    auto list = store_->ListAudioRecordings(ctx_, {.Status = std::move(status)});
    EXPECT_TRUE(list) << list.error().Text();
    return list ? IDsOf(*list) : std::vector<std::string>{};
  }
  std::vector<std::string> Segments(std::string_view recording) {
    auto list = store_->ListAudioRecordingSegments(ctx_, recording, 0, -1);
    EXPECT_TRUE(list) << list.error().Text();
    return list ? IDsOf(*list) : std::vector<std::string>{};
  }
};

TEST_F(AudioRecordingsTest, ListIsNewestStartFirstWithTheStartWrittenAtCreation) {
  Create(Recording("rec-a", "stopped", Moment(10)));
  Create(Recording("rec-b", "failed", Moment(10)));  // same start: descending ID
  Create(Recording("rec-c", "recording", Moment(20)));
  Create(Recording("rec-d", "failed", Moment(5)));

  // Rewriting rec-d with a later start changes its JSON, not its place.
  domain::AudioRecording moved = Recording("rec-d", "failed", Moment(99));
  moved.ErrorMessage = "device lost";
  ASSERT_TRUE(store_->UpdateAudioRecording(ctx_, moved));
  // The record read back carries the new start, Moment(99), since it comes from the JSON.
  EXPECT_EQ(*store_->GetAudioRecording(ctx_, "rec-d"), moved);

  // The started_at values are 20 for rec-c, 10 for rec-b and rec-a, and 5 for rec-d. Had the
  // update moved that column too, rec-d would lead with 99 instead of coming last.
  struct Case {
    std::string status;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"rec-c", "rec-b", "rec-a", "rec-d"}},
      {"failed", {"rec-b", "rec-d"}},
      {"recording", {"rec-c"}},
      {"paused", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.status), c.want) << "status \"" << c.status << "\"";
}

TEST_F(AudioRecordingsTest, StoppingRewritesTheWholeRecord) {
  Create(Recording("rec-1", "recording", Moment(1)));
  domain::AudioRecording stopped = Recording("rec-1", "stopped", Moment(1));
  stopped.StoppedAt = Moment(61);
  stopped.UpdatedAt = Moment(61);
  ASSERT_TRUE(store_->UpdateAudioRecording(ctx_, stopped));
  // Moment counts seconds from the start of 2025-03-01, so Moment(61) reads 00:01:01. Both
  // versions of the record have the same start here; the listing test covers an update with a
  // different one.
  EXPECT_EQ(Sql("SELECT status, started_at, updated_at FROM audio_recordings"),
            "stopped|2025-03-01T00:00:01.000000000Z|2025-03-01T00:01:01.000000000Z\n");
  // StoppedAt is in none of the columns the store writes beside the JSON, so this comparison is
  // what checks it.
  EXPECT_EQ(*store_->GetAudioRecording(ctx_, "rec-1"), stopped);
}

TEST_F(AudioRecordingsTest, MissingRecordings) {
  auto update = store_->UpdateAudioRecording(ctx_, Recording("rec-x", "stopped", Moment(1)));
  ASSERT_FALSE(update);
  EXPECT_TRUE(base::Is(update.error(), ErrNotFound));
  auto get = store_->GetAudioRecording(ctx_, "rec-x");
  ASSERT_FALSE(get);
  EXPECT_TRUE(base::Is(get.error(), ErrNotFound));
  auto segment = store_->AddAudioRecordingSegment(ctx_, Segment("seg-1", "rec-x", 0));
  ASSERT_FALSE(segment);
  EXPECT_TRUE(base::Is(segment.error(), ErrNotFound));
  // A sum of zero shows that the failed update did not turn into an insert and that the rejected
  // segment left no row.
  EXPECT_EQ(
      Sql("SELECT (SELECT count(*) FROM audio_recordings) + (SELECT count(*) FROM audio_recording_segments)"),
      "0\n");
  // Listing the segments of an unknown recording succeeds with an empty list, unlike adding one.
  EXPECT_TRUE(Segments("rec-x").empty());
}

TEST_F(AudioRecordingsTest, SegmentsComeInIndexOrderThenByID) {
  Create(Recording("rec-1", "recording", Moment(1)));
  Create(Recording("rec-2", "recording", Moment(2)));
  // The segments go in out of order, and seg-z has the highest ID of rec-1 but the lowest index,
  // so neither insertion order nor ID order alone gives the expected list.
  for (const auto& s :
       {Segment("seg-c", "rec-1", 2), Segment("seg-z", "rec-1", 0), Segment("seg-b", "rec-1", 1),
        Segment("seg-a", "rec-1", 1), Segment("seg-other", "rec-2", 0)}) {
    ASSERT_TRUE(store_->AddAudioRecordingSegment(ctx_, s)) << s.ID;
  }
  EXPECT_EQ(Segments("rec-1"), (std::vector<std::string>{"seg-z", "seg-a", "seg-b", "seg-c"}));
  auto segments = store_->ListAudioRecordingSegments(ctx_, "rec-2", 0, -1);
  ASSERT_TRUE(segments);
  EXPECT_EQ(*segments, std::vector<domain::AudioRecordingSegment>{Segment("seg-other", "rec-2", 0)});

  // A page is a window of that order, ties on the index included.
  struct Page {
    int64_t offset, limit;
    std::vector<std::string> want;
  };
  // The windows lie over seg-z, seg-a, seg-b, seg-c. The first page ends between the two segments
  // of index 1 and the third starts there, so an unstable tie would show. An offset past the end
  // gives an empty page, and a limit of 0 gives none, where -1 gives all the rest.
  for (const Page& page : std::vector<Page>{{0, 2, {"seg-z", "seg-a"}},
                                            {1, 2, {"seg-a", "seg-b"}},
                                            {2, -1, {"seg-b", "seg-c"}},
                                            {3, 10, {"seg-c"}},
                                            {4, 1, {}},
                                            {0, 0, {}}}) {
    auto listed = store_->ListAudioRecordingSegments(ctx_, "rec-1", page.offset, page.limit);
    ASSERT_TRUE(listed) << listed.error().Text();
    EXPECT_EQ(IDsOf(*listed), page.want) << page.offset << "+" << page.limit;
  }

  for (const auto& [recording, want] : {std::pair{"rec-1", 4}, {"rec-2", 1}, {"rec-x", 0}}) {
    auto count = store_->CountAudioRecordingSegments(ctx_, recording);
    ASSERT_TRUE(count) << count.error().Text();
    EXPECT_EQ(*count, want) << recording;
  }

  // seg-a already belongs to rec-1, so segment IDs are unique across recordings. rec-2 exists,
  // which lets the call pass the existence check and fail at the insert itself.
  auto dup = store_->AddAudioRecordingSegment(ctx_, Segment("seg-a", "rec-2", 5));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(isSQLiteConstraintError(dup));
}

}  // namespace
}  // namespace velmar::store
