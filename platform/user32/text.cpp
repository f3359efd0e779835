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
  int precision = 0;  // 0: none given (".0" means none too)
};

void PutPadded(Output& out, const Spec& spec, const char* text, int length) {
  int pad = spec.width > length ? spec.width - length : 0;
  if (!spec.left) out.Repeat(' ', pad);
  for (int i = 0; i < length; ++i) out.Put(text[i]);
  if (spec.left) out.Repeat(' ', pad);
}

// The sign counts towards the precision and the zero-padded width; the "0x"
// of '#' stands outside both, right before the digits.
void PutNumber(Output& out, const Spec& spec, uint32_t magnitude, bool negative, unsigned base, bool upper) {
  char digits[16];
  int n = 0;
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = symbols[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  const int sign = negative ? 1 : 0;
  int zeros = spec.precision > sign + n ? spec.precision - sign - n : 0;
  if (spec.zero && !spec.left && spec.width > sign + zeros + n) zeros = spec.width - sign - n;
  const int body = sign + zeros + n;
  const int pad = spec.width > body ? spec.width - body : 0;
  if (!spec.left) out.Repeat(' ', pad);
  if (spec.alternate && base == 16) {
    out.Put('0');
    out.Put(upper ? 'X' : 'x');
  }
  if (negative) out.Put('-');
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
    // Flags come in this order only: '-', '#', '0'.
    Spec spec;
    if (*p == '-') {
      spec.left = true;
      ++p;
    }
    if (*p == '#') {
      spec.alternate = true;
      ++p;
    }
    if (*p == '0') {
      spec.zero = true;
      ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (spec.width < kOutputLimit) spec.width = spec.width * 10 + (*p - '0');
    }
    if (*p == '.') {
      for (++p; *p >= '0' && *p <= '9'; ++p) {
        if (spec.precision < kOutputLimit) spec.precision = spec.precision * 10 + (*p - '0');
      }
    }
    // A short arrives promoted to int and a long is 32 bits on Windows, so
    // 'h' and 'l' change nothing.
    if (*p == 'h' || *p == 'l') ++p;
    switch (*p) {
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int);
        uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        PutNumber(out, spec, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t v = va_arg(args, unsigned int);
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
        while (s[length] && (spec.precision == 0 || length < spec.precision)) ++length;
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
