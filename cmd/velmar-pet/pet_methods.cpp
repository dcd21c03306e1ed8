/*
 * Turns a call from the page into a call of one PetApp method. CallPetMessage parses the JSON text
 * and picks the ID or the name; CallPetMethod finds the entry in a constant table, checks the
 * argument count and runs the entry's lambda, which converts the arguments through Args before it
 * touches the app. A malformed call comes back as an error, while a failure that Reply or Overview
 * reports travels as an ordinary result with an "error" key.
 */
#include "cmd/velmar-pet/pet_methods.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "internal/base/json.h"

namespace velmar::pet {

const base::Error kErrUnknownPetMethod = base::Error::Sentinel("unknown method", base::ErrorKind::kNotFound);
const base::Error kErrInvalidPetCall =
    base::Error::Sentinel("invalid call", base::ErrorKind::kInvalidArgument);

namespace {

// Far beyond any screen, yet small enough that the geometry's sums (a position plus half the window,
// a pointer's path from where a drag began, squared distances) cannot overflow.
constexpr int kMaxPixels = 1 << 24;

// Borrows the argument array, so it must not outlive the call. String and Int do not check the
// index: Check has to pass first, and a method may read only below its arity.
struct Args {
  const base::AnyJson& values;
  size_t want;

  base::Status Check() const {
    if (!values.is_array() || values.size() != want) {
      return base::Fail("参数无效：want " + std::to_string(want) + " arguments");
    }
    return {};
  }
  base::Result<std::string> String(size_t i) const {
    if (!values[i].is_string()) return base::Fail("参数无效：argument " + std::to_string(i + 1) + " is not a string");
    return values[i].get<std::string>();
  }
  // A pixel coordinate, a fraction cut towards zero.
  base::Result<int> Int(size_t i) const {
    if (!values[i].is_number()) return base::Fail("参数无效：argument " + std::to_string(i + 1) + " is not a number");
    const double whole = std::trunc(values[i].get<double>());
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // test comes before the cast because converting a double that int cannot hold is undefined.
    // -3.7 becomes -3, and 16777216.5 is cut to 16777216 and still accepted.
    if (!(whole >= -kMaxPixels && whole <= kMaxPixels)) {
      return base::Fail("参数无效：argument " + std::to_string(i + 1) + " is out of range");
    }
    return static_cast<int>(whole);
  }
};

using Method = std::function<base::Result<base::Json>(PetApp&, const Args&)>;

// Called without a value, it gives {"result": null}, the answer of methods that return nothing.
base::Json result(base::Json value = nullptr) {
  base::Json out = base::Json::object();
  out["result"] = std::move(value);
  return out;
}

struct Entry {
  uint32_t id;  // 0: by name only
  std::string_view name;
  size_t arity;
  Method call;
};

const std::array<Entry, 10>& methods() {
  // Built once, on the first call. A further method needs the array size raised here and in the
  // return type.
  static const std::array<Entry, 10> table{{
      {0x4E500001, "Close", 0, [](PetApp& app, const Args&) -> base::Result<base::Json> {
         app.Close();
         return result();
       }},
      {0x4E500002, "OpenMain", 1, [](PetApp& app, const Args& a) -> base::Result<base::Json> {
         VELMAR_ASSIGN_OR_RETURN(std::string address, a.String(0));
         app.OpenMain(address);
         return result();
       }},
      {0x4E500003, "TraceInteraction", 2, [](PetApp& app, const Args& a) -> base::Result<base::Json> {
         VELMAR_ASSIGN_OR_RETURN(std::string event, a.String(0));
         VELMAR_ASSIGN_OR_RETURN(std::string data, a.String(1));
         app.TraceInteraction(event, data);
         return result();
       }},
      {0x4E500004, "WindowPosition", 0, [](PetApp& app, const Args&) -> base::Result<base::Json> {
         const WindowState at = app.WindowPosition();
         base::Json value = base::Json::object();
         value["x"] = at.X;
         value["y"] = at.Y;
         return result(std::move(value));
       }},
      {0x4E500005, "MoveWindowTo", 2, [](PetApp& app, const Args& a) -> base::Result<base::Json> {
         // Both coordinates are converted before the app is called, so a bad y leaves the window
         // where it is.
         VELMAR_ASSIGN_OR_RETURN(int x, a.Int(0));
         VELMAR_ASSIGN_OR_RETURN(int y, a.Int(1));
         app.MoveWindowTo(x, y);
         return result();
       }},
      {0x4E500006, "BeginWindowDrag", 2, [](PetApp& app, const Args& a) -> base::Result<base::Json> {
         VELMAR_ASSIGN_OR_RETURN(int x, a.Int(0));
         VELMAR_ASSIGN_OR_RETURN(int y, a.Int(1));
         app.BeginWindowDrag(x, y);
         return result();
       }},
      {0x4E500007, "EndWindowDrag", 0, [](PetApp& app, const Args&) -> base::Result<base::Json> {
         app.EndWindowDrag();
         return result();
       }},
      {0x4E500008, "Reply", 1, [](PetApp& app, const Args& a) -> base::Result<base::Json> {
         VELMAR_ASSIGN_OR_RETURN(std::string text, a.String(0));
         // The failure is returned as a value, so the caller sees a call that succeeded and
         // carries the text.
         if (auto replied = app.Reply(text); !replied) {
           base::Json out = base::Json::object();
           out["error"] = replied.error().Text();
           return out;
         }
         return result();
       }},
      {0x4E500009, "SetInteractionState", 20, [](PetApp& app, const Args& a) -> base::Result<base::Json> {
         // The numbers reach the app in the order they came. One that cannot be converted returns
         // from the loop, so the app never gets a partly filled set.
         std::array<int, 20> rects{};
         for (size_t i = 0; i < rects.size(); ++i) {
           VELMAR_ASSIGN_OR_RETURN(rects[i], a.Int(i));
         }
         app.SetInteractionState(rects);
         return result();
       }},
      {0, "Overview", 0, [](PetApp& app, const Args&) -> base::Result<base::Json> {
         auto overview = app.Overview();
         if (!overview) {
           base::Json out = base::Json::object();
           out["error"] = overview.error().Text();
           return out;
         }
         return result(ToJson(*overview));
       }},
  }};
  return table;
}

}  // namespace

base::Result<base::Json> CallPetMethod(PetApp& app, const std::variant<uint32_t, std::string>& method,
                                       const base::AnyJson& args) {
  for (const Entry& entry : methods()) {
    // An ID of 0 marks an entry without one, so it is ruled out before comparing; otherwise a call
    // with neither ID nor name would run Overview.
    const bool match = std::holds_alternative<uint32_t>(method)
                           ? entry.id != 0 && entry.id == std::get<uint32_t>(method)
                           : entry.name == std::get<std::string>(method);
    if (!match) continue;
    const Args a{args, entry.arity};
    // A wrong count stops here, before the method has had any effect.
    VELMAR_TRY(a.Check());
    return entry.call(app, a);
  }
  return base::Fail(kErrUnknownPetMethod);
}

base::Result<base::Json> CallPetMessage(PetApp& app, std::string_view message) {
  auto call = base::ParseAnyJson(message);
  if (!call || !call->is_object()) return base::Fail(kErrInvalidPetCall);
  // No ID and no name: method 0, which no method has.
  std::variant<uint32_t, std::string> method;
  // A usable ID wins over a name. An id of -5, 1.5 or "7" is not unsigned, so the name is tried
  // instead.
  if (const auto id = call->find("id"); id != call->end() && id->is_number_unsigned()) {
    // A wider ID cut to 32 bits would name some other method.
    if (id->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) return base::Fail(kErrInvalidPetCall);
    // Without the range check, 0x14E500001 would be cut to 0x4E500001 and run Close.
    method = id->get<uint32_t>();
  } else if (const auto name = call->find("name"); name != call->end() && name->is_string()) {
    method = name->get<std::string>();
  }
  const auto args = call->find("args");
  // A missing "args" suits only methods of arity 0; one that is present but no array fails in
  // Check. The temporary array lives until CallPetMethod returns, so the reference in Args holds.
  return CallPetMethod(app, method, args != call->end() ? *args : base::AnyJson::array());
}

}  // namespace velmar::pet
