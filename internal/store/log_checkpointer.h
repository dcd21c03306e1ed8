// LogCheckpointer: copies the write-ahead log of state.db back into the database file on a thread
// and a connection of its own, so that the writer never waits for it.
//
// SQLite's automatic checkpoint runs inside the COMMIT that lets the log pass 1,000 pages, on the
// committing connection, and syncs the database file to disk: every write queued behind the
// writer waits for that sync, which on a busy disk outlasts hundreds of writes. Here the writer's
// commits only tell the checkpointer how long the log has grown (Connection::SetLogCommitHook
// turns the automatic checkpoint off), and once it passes kPages the checkpointer's thread runs a
// passive checkpoint, the kind SQLite's automatic one is: it copies what no reader still needs,
// beside the writer and the readers, and never makes them wait.
//
// A passive checkpoint copies the log but cannot start it again from its beginning while a read
// began before the copy still runs; with reads overlapping one another, as they do on a busy
// store, the log would then grow without end (gigabytes in a long run). Once it passes
// kResetPages the checkpointer therefore runs a truncating one: it keeps new writes waiting while
// the reads under way end (reads begun meanwhile no longer need the log), then empties the file.
//
// Ownership: owns its connection and its thread; Stop (or the destructor) ends both.
// Thread-safety: LogGrew may be called from any thread; Stop from one.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal/base/result.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

class LogCheckpointer {
 public:
  // The log's length, in pages, from which a checkpoint is due (SQLite's automatic threshold).
  static constexpr int kPages = 1000;
  // The log's length, in pages, from which it is emptied even though writes then wait (some
  // 64 MB with SQLite's 4 KB pages).
  static constexpr int kResetPages = 16384;

  // Opens its connection on the database file at path and starts its thread.
  static base::Result<std::unique_ptr<LogCheckpointer>> Start(const std::string& path);
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // The writer committed and the log now holds log_pages pages.
  void LogGrew(int log_pages);
  // Waits for a checkpoint under way, then ends the thread and closes the connection.
  void Stop();

 private:
  explicit LogCheckpointer(Connection conn);
  void loop();

  Connection conn_;  // used by the thread only
  std::mutex mu_;    // guards due_, reset_due_ and stopping_
  std::condition_variable wake_;
  bool due_ = false;
  bool reset_due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmar::store
