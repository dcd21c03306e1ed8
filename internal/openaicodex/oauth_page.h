// The page the browser shows when the sign-in service sends it back to the loopback callback.
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::openaicodex {

// A minimal UTF-8 HTML document in Chinese titled "Orlavanta 登录": the brand name as a heading and
// message as one paragraph. message is one of the fixed texts of the callback and is not escaped.
std::string OAuthPage(std::string_view message);

}  // namespace velmar::openaicodex
