// LogCheckpointer: copies the write-ahead log of state.db back into the database file on a thread
// and a connection of its own, so that the writer never waits for it.
//
// SQLite's automatic checkpoint runs inside the COMMIT that lets the log pass 1,000 pages, on the
// committing connection, and syncs the database file to disk: every write queued behind the
// writer waits for that sync, which on a busy disk outlasts hundreds of writes. Here the writer's
// commits only tell the checkpointer how long the log has grown (Connection::SetLogCommitHook
// turns the automatic checkpoint off), and each time it has grown kPages past what the last
// checkpoint copied, the checkpointer's thread runs a passive checkpoint, the kind SQLite's
// automatic one is: it copies what no reader still needs, beside the writer and the readers, and
// never makes them wait.
//
// A passive checkpoint copies the log but cannot start it again from its beginning while a read
// began before the copy still runs; with reads overlapping one another, as they do on a busy
// store, the log would then grow without end (gigabytes in a long run). Once it passes
// kResetPages the checkpointer therefore runs a restarting one: it keeps new writes waiting while
// the reads under way end (reads begun meanwhile no longer need the log), and the next write
// starts the log again from its beginning, so that the file keeps the length it had then. It runs
// through the store's own writer (HoldWrites), between two of its transactions: SQLite's lock
// would otherwise make the checkpoint and the writer retry against each other by sleeping, each
// sleep longer than the last, and hold every write for hundreds of milliseconds. A passive
// checkpoint just before copies the log beside the writes, so that they are held only while the
// last pages are copied and the reads under way end. (Emptying the file as well took three times
// as long, all writes held.)
//
// Ownership: owns its connection and its thread; Stop (or the destructor) ends both.
// Thread-safety: LogGrew may be called from any thread; Stop from one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "internal/base/result.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

class LogCheckpointer {
 public:
  // The log's length, in pages, from which a checkpoint is due (SQLite's automatic threshold).
  static constexpr int kPages = 1000;
  // The log's length, in pages, from which it is started again even though writes then wait (some
  // 64 MB with SQLite's 4 KB pages): about the longest the file grows.
  static constexpr int kResetPages = 16384;

  // Runs fn while no write of the store is under way and none begins: on the store's writer.
  using HoldWrites = std::function<void(const std::function<void()>& fn)>;

  // Opens its connection on the database file at path and starts its thread; the log is started
  // again inside hold_writes.
  static base::Result<std::unique_ptr<LogCheckpointer>> Start(const std::string& path,
                                                              HoldWrites hold_writes);
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // The writer committed and the log now holds log_pages pages.
  void LogGrew(int log_pages);
  // Waits for a checkpoint under way, then ends the thread and closes the connection.
  void Stop();

 private:
  LogCheckpointer(Connection conn, HoldWrites hold_writes);
  void loop();
  // Runs the checkpoint of the given kind and keeps how much of the log it copied.
  void checkpoint(std::string_view sql);

  Connection conn_;  // used by the thread only, or inside hold_writes_ while the thread waits
  HoldWrites hold_writes_;
  std::mutex mu_;    // guards due_, reset_due_ and stopping_
  std::condition_variable wake_;
  bool due_ = false;
  bool reset_due_ = false;
  bool stopping_ = false;
  // How many pages of the log the last checkpoint copied into the database: a passive checkpoint
  // is due once the log has grown kPages past them, not on every commit of a log longer than kPages.
  std::atomic<int> copied_pages_ = 0;
  std::atomic<int> last_log_pages_ = 0;  // the log's length at the last commit
  std::jthread thread_;
};

}  // namespace velmar::store
