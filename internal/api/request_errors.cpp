#include "internal/api/request_errors.h"

#include <utility>

#include "internal/api/file_reference.h"
#include "internal/httpserver/request.h"

namespace velmar::api {

const base::Error kErrHostNotAllowed = base::Error::Sentinel("host not allowed");
const base::Error kErrOriginNotAllowed = base::Error::Sentinel("origin not allowed");
const base::Error kErrBodyNotJSON = base::Error::Sentinel("content type must be application/json");
const base::Error kErrEmptyBody = base::Error::Sentinel("EOF");
const base::Error kErrMalformedBody = base::Error::Sentinel("malformed request body");

int errorStatus(const base::Error& err) {
  static const std::pair<const base::Error*, int> kStatuses[] = {
      {&kErrHostNotAllowed, 403}, {&kErrOriginNotAllowed, 403}, {&kErrBodyNotJSON, 415},
      {&kErrEmptyBody, 400},      {&kErrMalformedBody, 400},     {&httpserver::kErrBodyTooLarge, 413},
      {&kErrFileReferenceNotFound, 404},         {&kErrFileReferenceNotText, 415},
      {&kErrFileReferenceOutsideWorkspace, 400}, {&kErrFileReferenceNoWorkspace, 400},
  };
  for (const auto& [sentinel, status] : kStatuses) {
    if (base::Is(err, *sentinel)) return status;
  }
  return 500;
}

}  // namespace velmar::api
