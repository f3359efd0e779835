// A program for the process tests: writes each of its arguments after the
// first as one line "[argument]" to the file the first argument names, and
// ends with the number of arguments it wrote as its exit code.
#include <string>

#include "platform/win32.h"

int main(int argc, char** argv) {
  if (argc < 2) return 255;
  std::string text;
  for (int i = 2; i < argc; ++i) text += "[" + std::string(argv[i]) + "]\n";
  HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 254;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok ? argc - 2 : 253;
}
