// A database's read connections, lent one reader at a time. The writer keeps its own connection;
// readers borrow one of these, so that they proceed side by side (the write-ahead log lets several
// readers and the writer work at once) instead of waiting for one another behind one connection.
//
// Ownership: the pool owns its connections. A Lease lends one connection to one reader until the
// lease is destroyed; the connection is the reader's alone meanwhile, so it may open a read
// transaction on it.
//
// Thread-safety: every method may be called from any thread. Acquire waits while every connection
// is lent, until one is given back or ctx ends. ForEach and Close wait until every lent connection
// is back; Close then closes them all and makes later Acquires fail.
//
// Errors: Acquire fails with the error the pool was made with when it holds no connection (never
// opened, or closed), and with the context's error when ctx ends while it waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

class ReaderPool {
 public:
  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(other.pool_), db_(other.db_) { other.pool_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() const { return *db_; }
    Connection* operator->() const { return db_; }

   private:
    friend class ReaderPool;
    Lease(ReaderPool* pool, Connection* db) : pool_(pool), db_(db) {}
    ReaderPool* pool_;
    Connection* db_;
  };

  // unavailable: what Acquire answers while the pool holds no connection.
  explicit ReaderPool(base::Error unavailable) : unavailable_(std::move(unavailable)) {}
  ~ReaderPool() { Close(); }
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // Opens count connections to the database at path (which must exist) with the given options;
  // the first failure is returned and keeps the connections opened before it. Called once, before
  // any Acquire.
  base::Status Open(const std::string& path, size_t count, const Connection::Options& options);
  // How many connections the pool holds (0 before Open and after Close).
  size_t Size();
  base::Result<Lease> Acquire(const base::Context& ctx);
  // Runs fn on each connection once none is lent (for settings every connection must share).
  void ForEach(const std::function<void(Connection&)>& fn);
  void Close();

 private:
  void giveBack(Connection* db);

  const base::Error unavailable_;
  std::mutex mu_;  // guards everything below
  std::condition_variable returned_;
  std::vector<Connection> connections_;  // sized once by Open; never moves while lent
  std::vector<Connection*> idle_;
  bool closed_ = false;
};

}  // namespace velmar::store
