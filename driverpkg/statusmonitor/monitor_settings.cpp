/*
 * Keeps each printer's settings as one section of a private profile file and turns script text
 * into steps. WriteSettings and ReadSettings carry the script as plain text; ParseScript is a
 * separate call that cuts it at semicolons and matches each statement by its word count and first
 * word. Numbers from the file and from scripts go through the same strict reader.
 */
#include "monitor_settings.h"

#include <cstdlib>

namespace statusmonitor {
namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = s.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = s.find_first_of(" \t", at);
    words.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // After the last word this is npos, from which the next search finds nothing and the loop
    // ends.
    at = end;
  }
  return words;
}

bool Number(const std::string& text, uint32_t* out) {
  // Ten characters are enough for both 4294967295 and 0xFFFFFFFF.
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // strtoull itself accepts a sign and would wrap a negative number, so signs are refused here.
  if (*end != '\0' || text[0] == '-' || text[0] == '+' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string Profile(const std::string& printer, const char* key) {
  char text[4096] = {};
  GetPrivateProfileStringA(printer.c_str(), key, "", text, sizeof(text), kSettingsFile);
  return text;
}

}  // namespace

bool WriteSettings(const std::string& printer, const Settings& s) {
  auto put = [&](const char* key, const std::string& value) {
    // A null value deletes the key, so an empty script or log removes the earlier one.
    return WritePrivateProfileStringA(printer.c_str(), key, value.empty() ? nullptr : value.c_str(),
                                      kSettingsFile) != FALSE;
  };
  return put("Script", s.script) && put("Log", s.log) && put("Poll", std::to_string(s.poll_ms));
}

Settings ReadSettings(const std::string& printer) {
  Settings s;
  s.script = Profile(printer, "Script");
  s.log = Profile(printer, "Log");
  uint32_t poll = 0;
  // An unreadable Poll, or one outside 1 to 10000, leaves the default of Settings in place.
  if (Number(Profile(printer, "Poll"), &poll) && poll > 0 && poll <= 10000) s.poll_ms = poll;
  return s;
}

void RemoveSettings(const std::string& printer) {
  // With a null key name the printer's whole section goes.
  WritePrivateProfileStringA(printer.c_str(), nullptr, nullptr, kSettingsFile);
}

std::vector<Step> ParseScript(const std::string& script) {
  std::vector<Step> steps;
  size_t at = 0;
  while (at <= script.size()) {
    size_t end = script.find(';', at);
    if (end == std::string::npos) end = script.size();
    const std::string text = Trim(script.substr(at, end - at));
    at = end + 1;
    if (text.empty()) continue;
    const std::vector<std::string> w = Words(text);
    Step step;
    step.text = text;
    uint32_t a = 0, b = 0;
    // "until 5 >= 0x10" becomes kUntilAtLeast with 5 and 16. A statement that fits no form is
    // still added, with its text and Step's default kind.
    if (w.size() == 4 && w[0] == "until" && Number(w[1], &a) && (w[2] == "=" || w[2] == ">=") && Number(w[3], &b)) {
      step = Step{w[2] == "=" ? StepKind::kUntilEqual : StepKind::kUntilAtLeast, a, b, text};
    } else if (w.size() == 3 && w[0] == "send" && Number(w[1], &a) && Number(w[2], &b)) {
      step = Step{StepKind::kSend, a, b, text};
    } else if (w.size() == 1 && (w[0] == "pause" || w[0] == "resume" || w[0] == "cancel")) {
      // Shorthand for a send to 201: "resume" gives the same kind and numbers as "send 201 2".
      step = Step{StepKind::kSend, 201, w[0] == "pause" ? 1u : w[0] == "resume" ? 2u : 3u, text};
    } else if (w.size() == 2 && w[0] == "confirm" && Number(w[1], &a)) {
      step = Step{StepKind::kConfirm, 203, a, text};
    } else if (w.size() == 2 && w[0] == "sleep" && Number(w[1], &a)) {
      step = Step{StepKind::kSleep, 0, a, text};
    } else if (w.size() == 2 && w[0] == "exit" && Number(w[1], &a)) {
      step = Step{StepKind::kExit, 0, a, text};
    }
    steps.push_back(step);
  }
  return steps;
}

}  // namespace statusmonitor
