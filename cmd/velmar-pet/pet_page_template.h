// The pet window's page (pet_page.html, embedded when the program is built): the portrait, the
// bubbles, the reply form and voice input, with the style sheet and the script in the one file. Its
// placeholder "{{SERVER_URL}}" is filled in by PetHTML. Thread-safety: read-only embedded data.
#pragma once

#include <span>
#include <string_view>

#include "internal/resources/embedded_files.h"

namespace velmar::pet {

using resources::EmbeddedFileEntry;

// The generated table: the one entry "pet_page.html".
std::span<const EmbeddedFileEntry> PetPageFiles();

// The page as embedded, the placeholder still in it.
inline std::string_view PetPageTemplate() {
  const EmbeddedFileEntry& page = PetPageFiles().front();
  return {page.Begin, static_cast<size_t>(page.End - page.Begin)};
}

}  // namespace velmar::pet
