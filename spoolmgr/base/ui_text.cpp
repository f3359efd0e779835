/*
 * Fetches interface strings with a fallback to the program's own table, and turns a system error
 * code into text that is never empty.
 */
#include "base/ui_text.h"

#include "base/text_buffer.h"

namespace varnokel {

std::string LoadUiText(HMODULE resources, UINT id) {
  TextBuffer text;
  if (resources && text.LoadString(resources, id) > 0) return text.c_str();
  text.LoadString(nullptr, id);
  return text.c_str();
}

std::string SystemErrorText(DWORD error, const std::string& object) {
  char text[512] = {};
  std::string message;
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                     sizeof text, nullptr) > 0) {
    message = text;
    // System messages end in a line break, which would split the text from the object added after
    // it.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
  }
  if (message.empty()) message = "Error " + std::to_string(error) + ".";
  return object.empty() ? message : message + " (" + object + ")";
}

}  // namespace varnokel
