// The diagnostics database's read connections. The writer keeps its own connection; the
// diagnostics queries and the status report borrow one of these, so that readers proceed side by
// side (the write-ahead log lets several readers and the writer work at once) instead of waiting
// for one another behind a single connection.
//
// Ownership: the pool owns its connections. A Lease lends one connection to one reader until the
// lease is destroyed; the connection is the reader's alone meanwhile, so it may open a read
// transaction on it.
//
// Thread-safety: every method may be called from any thread. Acquire waits while every connection
// is lent, until one is given back or ctx ends. Close makes later Acquires fail, waits until the
// lent connections are back, and closes them all.
//
// Errors: ErrStorageUnavailable when the pool holds no connection (never opened, or closed); the
// context's error when it ends while waiting.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/store/sqlite_db.h"

namespace velmar::observability {

// The writer's connection and these make the three connections the database allows itself.
inline constexpr size_t kReaderConnections = 2;

class ReaderPool {
 public:
  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(other.pool_), db_(other.db_) { other.pool_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    store::Connection& operator*() const { return *db_; }
    store::Connection* operator->() const { return db_; }

   private:
    friend class ReaderPool;
    Lease(ReaderPool* pool, store::Connection* db) : pool_(pool), db_(db) {}
    ReaderPool* pool_;
    store::Connection* db_;
  };

  ReaderPool() = default;
  ~ReaderPool() { Close(); }
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // Opens count connections to the database at path (which must exist); the first failure is
  // returned and keeps the connections opened before it.
  base::Status Open(const std::string& path, size_t count);
  base::Result<Lease> Acquire(const base::Context& ctx);
  void Close();

 private:
  void giveBack(store::Connection* db);

  std::mutex mu_;  // guards everything below
  std::condition_variable returned_;
  std::vector<store::Connection> connections_;  // sized once by Open; never moves while lent
  std::vector<store::Connection*> idle_;
  bool closed_ = false;
};

}  // namespace velmar::observability
