#pragma once
// Letter case of UTF-8 text, by the system's Unicode tables (not only A-Z).
#include <string>
#include <string_view>

namespace ui {

// `text` with every letter after its first character in lower case ("CHIPRÄG" -> "Chipräg").
// Text that is no valid UTF-8 comes back with only A-Z lowered.
std::string lowerCaseAfterFirst(std::string_view text);

}  // namespace ui
