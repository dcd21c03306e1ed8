// The cloud's image addresses in business-circle answers, turned into the local proxy's: in a body
// that is valid JSON, every `"/v1/business-circle/images/` (a string that begins with the cloud
// path) becomes `"/api/social/business-circle/images/`, which the social proxy forwards to the cloud
// with the account's credentials. Any other body, and an address with a host before the path, is
// left as it is.
// Thread-safety: a pure function.
#pragma once

#include <string>

namespace velmar::social {

std::string rewriteBusinessCircleURLs(std::string body);

}  // namespace velmar::social
