// The page's calls into PetApp: each method by its fixed ID (0x4E500001 Close … 0x4E500009
// SetInteractionState) or by name (Overview only by name), with its arguments as a JSON array.
//
// Errors: kErrUnknownPetMethod for an ID or name the service does not have (the page then tries
// the name); "参数无效：…" for arguments of the wrong number or kind. A method's own failure (Reply)
// is no error here but the result {"error": text}, so the page shows its text.
//
// Thread-safety: as PetApp's methods; CallPetMethod blocks for as long as the method does.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "cmd/velmar-pet/pet_app.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"

namespace velmar::pet {

extern const base::Error kErrUnknownPetMethod;

// The method's result as {"result": value} or {"error": text}.
base::Result<base::Json> CallPetMethod(PetApp& app, const std::variant<uint32_t, std::string>& method,
                                       const base::AnyJson& args);

}  // namespace velmar::pet
