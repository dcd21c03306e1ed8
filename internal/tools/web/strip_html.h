// The visible text of an HTML page, as web_fetch hands it to the model.
//
// In this order: script elements, then style elements (any letter case, across lines, shortest
// matches), then every other tag are replaced by a space; character references are decoded
// (html_entities.h); no-break spaces become plain spaces; each run of spaces, tabs, line feeds,
// form feeds and carriage returns becomes one space; white space at both ends is trimmed.
//
// The page is treated as bytes: the markup is ASCII, so pages in any character set lose their tags
// alike and their text passes through unchanged.
//
// Thread-safety: a pure function; the compiled patterns are shared read-only.
#pragma once

#include <string>
#include <string_view>

namespace velmar::tools::web {

std::string stripHTML(std::string_view html);

}  // namespace velmar::tools::web
