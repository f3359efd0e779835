/*
 * A null library, or a load that yields no characters, falls through to the program's own strings.
 */
#include "ui_text.h"

#include "journal/text_buffer.h"

namespace varnokel {

std::string LoadUiText(HMODULE resources, UINT id) {
  TextBuffer text;
  if (resources && text.LoadString(resources, id) > 0) return text.c_str();
  text.LoadString(nullptr, id);
  return text.c_str();
}

}  // namespace varnokel
