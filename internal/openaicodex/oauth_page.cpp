#include "internal/openaicodex/oauth_page.h"

namespace velmar::openaicodex {

std::string OAuthPage(std::string_view message) {
  return "<!doctype html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>Orlavanta "
         "登录</title>\n"
         "</head>\n<body style=\"font-family: system-ui, -apple-system, 'Segoe UI', sans-serif; padding: "
         "40px; "
         "color: #242421;\">\n<h2>Orlavanta</h2>\n<p>" +
         std::string(message) + "</p>\n</body>\n</html>\n";
}

}  // namespace velmar::openaicodex
