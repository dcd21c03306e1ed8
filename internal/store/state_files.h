// The state database's files as private files of the user: the conversation history in them must not
// be readable by other local users, whatever the umask.
//
// New folders on the way to the database are made 0700 and a new database file 0600 (SQLite gives
// its "-wal" and "-shm" files the database file's mode). Existing folders and files are left as
// they are; one warning per folder or file that others may read tells the user.
// Thread-safety: the functions keep no state.
#pragma once

#include <string>

#include "internal/base/result.h"
#include "internal/logging/logger.h"

namespace velmar::store {

// Prepares db_path for SQLite to open: creates its folder and missing ancestors (0700) and an empty
// database file (0600) when there is none, and warns through log about an existing folder, database,
// "-wal" or "-shm" file with any permission for group or others. Errors are the operating system's,
// naming the path ("mkdir /a/b: permission denied").
base::Status prepareStateFiles(const std::string& db_path, const logging::Logger& log);

}  // namespace velmar::store
