// The ANSI string functions Win32 keeps in user32: wsprintfA and character
// stepping, for a single-byte code page.
#include <cstdarg>
#include <cstdint>

#include "platform/win32.h"

namespace {

// wsprintfA never writes more than this many bytes, terminator included.
constexpr int kOutputLimit = 1024;

class Output {
 public:
  explicit Output(LPSTR out) : out_(out) {}
  void Put(char c) {
    if (length_ < kOutputLimit - 1) out_[length_++] = c;
  }
  void Repeat(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
  int Finish() {
    out_[length_] = '\0';
    return length_;
  }

 private:
  LPSTR out_;
  int length_ = 0;
};

struct Spec {
  bool left = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // none
};

void PutPadded(Output& out, const Spec& spec, const char* text, int length) {
  int pad = spec.width > length ? spec.width - length : 0;
  if (!spec.left) out.Repeat(' ', pad);
  for (int i = 0; i < length; ++i) out.Put(text[i]);
  if (spec.left) out.Repeat(' ', pad);
}

void PutNumber(Output& out, const Spec& spec, uint32_t magnitude, bool negative, unsigned base, bool upper) {
  char digits[16];
  int n = 0;
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = symbols[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  // A precision of zero prints nothing for zero, as C's printf does.
  if (spec.precision == 0 && n == 1 && digits[0] == '0') n = 0;
  const char* prefix = negative ? "-" : "";
  if (spec.alternate && base == 16 && !(n == 1 && digits[0] == '0') && n > 0) prefix = upper ? "0X" : "0x";
  const int prefix_length = static_cast<int>(std::strlen(prefix));
  int zeros = spec.precision > n ? spec.precision - n : 0;
  int body = prefix_length + zeros + n;
  if (spec.zero && !spec.left && spec.precision < 0 && spec.width > body) {
    zeros += spec.width - body;
    body = spec.width;
  }
  int pad = spec.width > body ? spec.width - body : 0;
  if (!spec.left) out.Repeat(' ', pad);
  for (int i = 0; i < prefix_length; ++i) out.Put(prefix[i]);
  out.Repeat('0', zeros);
  while (n > 0) out.Put(digits[--n]);
  if (spec.left) out.Repeat(' ', pad);
}

int Format(LPSTR out_buffer, LPCSTR format, va_list args) {
  Output out(out_buffer);
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    ++p;
    Spec spec;
    for (;; ++p) {
      if (*p == '-') spec.left = true;
      else if (*p == '#') spec.alternate = true;
      else if (*p == '0') spec.zero = true;
      else break;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (spec.width < kOutputLimit) spec.width = spec.width * 10 + (*p - '0');
    }
    if (*p == '.') {
      spec.precision = 0;
      for (++p; *p >= '0' && *p <= '9'; ++p) {
        if (spec.precision < kOutputLimit) spec.precision = spec.precision * 10 + (*p - '0');
      }
    }
    char size = 0;
    if (*p == 'h' || *p == 'l') size = *p++;
    switch (*p) {
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int);
        if (size == 'h') v = static_cast<int16_t>(v);
        uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        PutNumber(out, spec, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t v = va_arg(args, unsigned int);
        if (size == 'h') v = static_cast<uint16_t>(v);
        PutNumber(out, spec, v, false, *p == 'u' ? 10 : 16, *p == 'X');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        PutPadded(out, spec, &c, 1);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        int length = 0;
        while (s[length] && (spec.precision < 0 || length < spec.precision)) ++length;
        PutPadded(out, spec, s, length);
        break;
      }
      case '\0':
        return out.Finish();
      default:
        // An unknown conversion, '%' among them, stands for itself.
        out.Put(*p);
        break;
    }
  }
  return out.Finish();
}

}  // namespace

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  if (!lpOut || !lpFmt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  va_list args;
  va_start(args, lpFmt);
  int n = Format(lpOut, lpFmt, args);
  va_end(args);
  return n;
}

LPSTR WINAPI CharNextA(LPCSTR lpsz) {
  if (!lpsz) return nullptr;
  return const_cast<LPSTR>(*lpsz ? lpsz + 1 : lpsz);  // stays on the terminator
}

LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent) {
  if (!lpszStart || !lpszCurrent) return nullptr;
  return const_cast<LPSTR>(lpszCurrent > lpszStart ? lpszCurrent - 1 : lpszStart);
}
