// Character references in HTML text: "&amp;", "&#20013;", "&#x6587;", "&hellip;".
//
// Named references follow the HTML standard's table (html_entity_table.h), legacy names without
// ";" included ("&copy" and, inside a longer word, "&notit;" as "¬it;"). Numeric references take
// decimal or hexadecimal digits with or without the closing ";"; a number in 0x80 to 0x9F means the
// Windows-1252 character the standard maps it to, and 0, a surrogate or a number past U+10FFFF
// gives U+FFFD. Anything else after "&" stays as written.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::tools::web {

// text with every character reference replaced by the characters it stands for, in UTF-8.
std::string decodeHTMLReferences(std::string_view text);

}  // namespace velmar::tools::web
