// The page's calls into PetApp: each method by its fixed ID (0x4E500001 Close … 0x4E500009
// SetInteractionState) or by name (Overview only by name), with its arguments as a JSON array.
//
// Errors: kErrUnknownPetMethod for an ID or name the service does not have (the page then tries
// the name); "参数无效：…" for arguments of the wrong number or kind, or a coordinate beyond
// ±2^24 pixels; kErrInvalidPetCall for a message that is no call. A method's own failure (Reply)
// is no error here but the result {"error": text}, so the page shows its text.
//
// Thread-safety: as PetApp's methods; a call blocks for as long as the method does.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "cmd/velmar-pet/pet_app.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"

namespace velmar::pet {

extern const base::Error kErrUnknownPetMethod;
// "invalid call": a message that is not a JSON object, or whose "id" is beyond 32 bits.
extern const base::Error kErrInvalidPetCall;

// The method's result as {"result": value} or {"error": text}.
base::Result<base::Json> CallPetMethod(PetApp& app, const std::variant<uint32_t, std::string>& method,
                                       const base::AnyJson& args);

// A call as the page's bridge posts it, as JSON text: {"id": number, "args": [...]} or
// {"name": text, "args": [...]} (an id that is no unsigned number gives way to the name; without
// "args", none). The answer is CallPetMethod's.
base::Result<base::Json> CallPetMessage(PetApp& app, std::string_view message);

}  // namespace velmar::pet
