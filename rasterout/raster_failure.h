// The library's internal failures: one exception type carrying the failure's
// text. No export lets one escape; each maps it to its RasterStatus.
#pragma once

#include <exception>

namespace brostain {

inline constexpr char kMemoryAllocationFailure[] = "Memory Allocation Exception";
inline constexpr char kLoadLibraryFailure[] = "LoadLibrary Exception";
inline constexpr char kGetProcAddressFailure[] = "GetProcAddress Exception";
inline constexpr char kLoadResourceFailure[] = "Load Resource Exception";
inline constexpr char kIllegalParameterFailure[] = "Illegal Parameter Exception";
inline constexpr char kColourFailure[] = "VOK Exception";
inline constexpr char kSpoolerFailure[] = "Spooler Exception";

class RasterFailure : public std::exception {
 public:
  explicit RasterFailure(const char* text) : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

[[noreturn]] inline void Fail(const char* text) { throw RasterFailure(text); }

}  // namespace brostain
