// The segment recorder: captures one audio input with ffmpeg into a folder of numbered WAV files
// (000000.wav, 000001.wav, ... of SegmentSeconds each), watches that folder and hands every
// finished file, in order and once, to the one consumer of its session. It knows nothing of
// recordings, the store or transcription.
//
// The recording service sees it only through Recorder and RecorderSession, so another capture
// method can take its place; FFmpegRecorder is the one implementation.
//
// On this platform ffmpeg reads the sound server ("-f pulse", the source name after "-i", "default"
// when none is given). The child runs in a process group of its own: Interrupt sends that group
// SIGINT, on which ffmpeg finishes the file it writes; Kill ends the group at once.
//
// Errors: Start returns the folder creation's error, kErrFFmpegNotFound or the child's start error;
// Stop fails only with its context's error. ffmpeg's output and exit status reach no one.
// Thread-safety: a session's Stop and Kill may be called from any thread, any number of times; the
// segment queue has one consumer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/channel.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::recording {

struct RecorderStartRequest {
  std::string RecordingID;
  std::string DirectoryPath;     // the recording's folder
  std::string AudioPath;         // the recording's nominal whole-audio file
  std::string SegmentDirectory;  // where the segment files are written
  std::string InputDevice;       // ffmpeg's input after "-i"; may be blank
};

// One finished segment file.
struct RecordedSegment {
  int64_t Index = 0;      // the number in the file name, from 0
  std::string AudioPath;  // full path
  base::Time StartedAt;   // both the file's last modification, UTC
  base::Time EndedAt;
};

// Holds at most kSegmentQueueCapacity segments; the watcher waits while it is full.
using SegmentQueue = base::Channel<RecordedSegment>;
inline constexpr size_t kSegmentQueueCapacity = 8;

class RecorderSession {
 public:
  virtual ~RecorderSession() = default;
  // Closed once the session has ended and its last files were handed on.
  virtual std::shared_ptr<SegmentQueue> Segments() const = 0;
  // Interrupts the capture (once per session) and waits for the session's end or ctx's; only the
  // latter is an error (the capture may then still run).
  virtual base::Status Stop(const base::Context& ctx) = 0;
  // Ends the capture's whole process group at once.
  virtual void Kill() = 0;
};

class Recorder {
 public:
  virtual ~Recorder() = default;
  // Does not wait for any audio.
  virtual base::Result<std::shared_ptr<RecorderSession>> Start(const base::Context& ctx,
                                                               const RecorderStartRequest& request) const = 0;
};

// One running capture program.
class RecorderProcess {
 public:
  virtual ~RecorderProcess() = default;
  virtual base::Status Interrupt() = 0;
  virtual void Kill() = 0;
  // Blocks until the program has ended.
  virtual base::Status Wait() = 0;
};

// Starts the program with the arguments; its streams go to the null device.
using RecorderCommand = std::function<base::Result<std::unique_ptr<RecorderProcess>>(
    const std::string& program, const std::vector<std::string>& args)>;

// The default RecorderCommand: a child in a session and process group of its own.
base::Result<std::unique_ptr<RecorderProcess>> runFFmpegCommand(const std::string& program,
                                                                const std::vector<std::string>& args);

inline constexpr int kDefaultSegmentSeconds = 5;
inline constexpr std::chrono::milliseconds kDefaultPollInterval{250};

struct FFmpegRecorderOptions {
  std::string FFmpegPath;  // empty: ResolveFFmpegPath's search
  int SegmentSeconds = 0;  // below 1: 5
  std::chrono::milliseconds PollInterval{0};  // zero or below: 250 ms
  // Whose capture framework ffmpeg uses: "linux" (pulse), "windows" (dshow), else avfoundation.
  std::string GOOS = "linux";
  RecorderCommand RunCommand;  // empty: runFFmpegCommand
};

class FFmpegRecorder final : public Recorder {
 public:
  explicit FFmpegRecorder(FFmpegRecorderOptions options = {}) : options_(std::move(options)) {}
  base::Result<std::shared_ptr<RecorderSession>> Start(const base::Context& ctx,
                                                       const RecorderStartRequest& request) const override;
  // ffmpeg's arguments for the input and the segment folder.
  std::vector<std::string> args(const std::string& input_device, const std::string& segment_dir) const;

 private:
  FFmpegRecorderOptions options_;
};

}  // namespace velmar::recording
