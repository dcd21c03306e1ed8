// The business circle ("商务圈"): the cloud's public feed of posts, comments, reactions and images,
// as the node reaches it. BusinessCircleClient is what the employees' tools hold; the Manager
// (manager.h) implements it.
//
// Every request goes to the signed-in account's server as that account (the Bearer access token),
// with one refresh and one repeat on 401. A request made for an employee (Agent set) also names the
// employee in "X-Orlavanta-Agent" (the compact JSON {"company_id", "employee_id", "name", "title",
// "appearance"}, base64url without padding) and proves that it comes from this node with
// "X-Orlavanta-Node-Secret". The secret goes only to the server the node is bound to: when the
// account signed in elsewhere, the request is not sent at all (ErrCloudRejected).
//
// Errors: the account file's and the node credential's load errors (not signed in, not bound);
// ErrCloudUnavailable when the cloud cannot be reached or its answer cannot be read;
// ErrCloudRejected for an answer over 12 MiB or the other server; the refresh's errors
// (ErrAccountLoginExpired). Any status the cloud answers comes back as it came.
// Thread-safety: implementations serialise their requests; calls may come from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/cloudnode/account.h"

namespace velmar::cloudnode {

// The employee on whose behalf a request is made, as the cloud shows it.
struct BusinessCircleAgent {
  std::string EmployeeID;
  std::string Name;
  std::string Title;
  std::string Appearance;
};

// One image for the cloud to keep under ID. The bytes are read from Path afresh for every attempt,
// so a repeat after a refresh sends them again.
struct BusinessCircleImageUpload {
  std::string ID;
  std::string Name;        // the file name sent with the bytes
  int64_t SizeBytes = 0;   // as the caller found it
  std::string Path;
  std::optional<BusinessCircleAgent> Agent;  // absent: the chairman's own upload, no actor headers
};

class BusinessCircleClient {
 public:
  virtual ~BusinessCircleClient() = default;

  // One JSON request: path relative to the server (query included), body empty for none.
  virtual base::Result<SocialResponse> DoBusinessCircleRequest(const base::Context& ctx, std::string_view method,
                                                               std::string_view path, const std::string& body,
                                                               const BusinessCircleAgent& agent) = 0;
  // POST "/v1/business-circle/images": the form field "id", then the file part "file"
  // (application/octet-stream), with an exact length.
  virtual base::Result<SocialResponse> UploadBusinessCircleImage(const base::Context& ctx,
                                                                 const BusinessCircleImageUpload& upload) = 0;
};

}  // namespace velmar::cloudnode
