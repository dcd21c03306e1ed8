// What a reply sounds like when read aloud: Markdown reduced to plain speakable text.
//
// Fenced code blocks go entirely; images, links and inline code keep their text; web addresses,
// thematic breaks, table separator lines and link reference definitions go; block-quote, heading,
// list and task-box markers and the inline format markers are removed; the remaining lines are
// joined with single spaces.
//
// Thread-safety: a pure function (its patterns are compiled once, process-wide).
#pragma once

#include <string>
#include <string_view>

namespace velmar::speech {

// The speakable text of markdown; "" when nothing of it is to be read.
std::string SpeechReadableTextFromMarkdown(std::string_view markdown);

}  // namespace velmar::speech
