// Integer logarithm and power curve of the colour maths. Self-contained: the
// photo correction engine compiles this same source into its own library.
#pragma once

#include <cstdint>

struct FixedLogPrime {
  int32_t prime;
  int32_t value;  // round(5000 * ln prime)
};

// The 97 primes up to 509 with their scaled logarithms.
extern const FixedLogPrime kFixedLogPrimes[97];

// 5000 * ln(n) for n >= 1, summed over the prime factors of n. Only factors up
// to 23 are divided out; a remaining prime up to 509 adds its entry, and any
// other remainder adds nothing. FixedLog(1) = 0.
int32_t FixedLog(int32_t n);

// 255 * (level / 255)^(gamma / 100), rounded, in integer steps over FixedLog.
// level 0..255, gamma in hundredths (100..300); 0 and 255 stay as they are.
int PowerCurveLevel(int level, int gamma);
