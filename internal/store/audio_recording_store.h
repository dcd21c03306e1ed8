// The store view of audio recordings (audio_recordings.cpp).
//
// Recordings and segments are never deleted.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/audio_recording.h"

namespace velmar::store {

class AudioRecordingStore {
 public:
  virtual ~AudioRecordingStore() = default;

  // Inserts the recording; its start time column is written here only. An existing ID fails with
  // the database's uniqueness error.
  virtual base::Status CreateAudioRecording(const base::Context& ctx,
                                            const domain::AudioRecording& recording) = 0;
  // ErrNotFound when there is no such recording.
  virtual base::Result<domain::AudioRecording> GetAudioRecording(const base::Context& ctx,
                                                                 std::string_view id) = 0;
  // The recordings of the filter's status (every status when empty), latest start first (the start
  // time written at creation), then by ID descending.
  virtual base::Result<std::vector<domain::AudioRecording>> ListAudioRecordings(
      const base::Context& ctx, const domain::AudioRecordingFilter& filter) = 0;
  // Overwrites the record, status and update time of recording.ID; ErrNotFound when there is none.
  virtual base::Status UpdateAudioRecording(const base::Context& ctx,
                                            const domain::AudioRecording& recording) = 0;
  // Inserts the segment; ErrNotFound, with nothing written, when its recording does not exist; an
  // existing segment ID fails with the database's uniqueness error.
  virtual base::Status AddAudioRecordingSegment(const base::Context& ctx,
                                                const domain::AudioRecordingSegment& segment) = 0;
  // The recording's segments by index, then by ID: at most limit of them (all when limit is below
  // zero) from the offset-th on (counted from 0), so that a page reads only what it shows.
  virtual base::Result<std::vector<domain::AudioRecordingSegment>> ListAudioRecordingSegments(
      const base::Context& ctx, std::string_view recording_id, int64_t offset, int64_t limit) = 0;
  // How many segments the recording has (0 for an unknown recording), counted without reading them.
  virtual base::Result<int64_t> CountAudioRecordingSegments(const base::Context& ctx,
                                                            std::string_view recording_id) = 0;

 protected:
  AudioRecordingStore() = default;
  AudioRecordingStore(const AudioRecordingStore&) = default;
  AudioRecordingStore& operator=(const AudioRecordingStore&) = default;
};

}  // namespace velmar::store
