// The mark that a clean shutdown leaves in the state folder ("clean-shutdown", beside state.db):
// the process ended with every tracked run ended, every finished run's turn in line with it and
// the store closed. The next start takes it away as it begins, so that a crash of that process is
// seen by the one after it; a start that finds the mark may skip what only a crash leaves to
// repair (the turns of finished runs out of line, which takes a read of every finished run).
//
// A state folder without the mark (a crash, a kill, an older version, a copied state.db) gets the
// whole recovery. Errors: a mark that cannot be removed counts as absent, and one that cannot be
// written is lost, which costs the next start that recovery and nothing else.
// Thread-safety: plain file operations; start-up and shutdown call them once each.
#pragma once

#include <string>

namespace velmar::app {

// True when the previous process left the mark in state_dir; the mark is gone afterwards.
bool TakeCleanShutdownMark(const std::string& state_dir);

// Leaves the mark in state_dir (mode 0600, like every state file).
void LeaveCleanShutdownMark(const std::string& state_dir);

}  // namespace velmar::app
