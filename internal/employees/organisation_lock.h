// The organisation lock: the one lock of the process that serialises choosing a team, group or
// employee number with storing the record that bears it.
//
// Numbers are chosen from a listing of the stored records and the store refuses nothing but a
// second employee with the same number, so two callers that list before either stores would choose
// alike. Every operation that chooses a number and stores it (team creation, hiring, the set-up of
// the chairman's office, the chat channel's new conversations) holds this lock from the listing
// to the last write, and so does team deletion, whose rollback gives freed numbers back. The
// building blocks (groups::AssignConversationGroupID, teams::AssignTeamID, AssignEmployeeID,
// BindConversationParticipants) take no lock: their caller holds it around them and the store.
//
// The lock is held across store calls on purpose; it is never taken inside a store transaction or
// a store change function, so the order is always this lock, then the store's. It is not
// recursive: an operation that holds it calls only the building blocks.
//
// Thread-safety: HoldOrganisationLock may be called from any thread.
#pragma once

#include <mutex>

namespace velmar::employees {

// Waits for the organisation lock and holds it until the returned guard goes away.
[[nodiscard]] std::unique_lock<std::mutex> HoldOrganisationLock();

}  // namespace velmar::employees
