#include "fixed_log.h"

const FixedLogPrime kFixedLogPrimes[97] = {
    {2, 3466}, {3, 5493}, {5, 8047}, {7, 9730}, {11, 11989}, {13, 12825},
    {17, 14166}, {19, 14722}, {23, 15677}, {29, 16836}, {31, 17170}, {37, 18055},
    {41, 18568}, {43, 18806}, {47, 19251}, {53, 19851}, {59, 20388}, {61, 20554},
    {67, 21023}, {71, 21313}, {73, 21452}, {79, 21847}, {83, 22094}, {89, 22443},
    {97, 22874}, {101, 23076}, {103, 23174}, {107, 23364}, {109, 23457}, {113, 23637},
    {127, 24221}, {131, 24376}, {137, 24600}, {139, 24672}, {149, 25020}, {151, 25086},
    {157, 25281}, {163, 25469}, {167, 25590}, {173, 25766}, {179, 25937}, {181, 25992},
    {191, 26261}, {193, 26313}, {197, 26416}, {199, 26467}, {211, 26759}, {223, 27036},
    {227, 27125}, {229, 27169}, {233, 27255}, {239, 27382}, {241, 27424}, {251, 27627},
    {257, 27745}, {263, 27861}, {269, 27974}, {271, 28011}, {277, 28120}, {281, 28192},
    {283, 28227}, {293, 28401}, {307, 28634}, {311, 28699}, {313, 28731}, {317, 28795},
    {331, 29011}, {337, 29100}, {347, 29247}, {349, 29275}, {353, 29332}, {359, 29417},
    {367, 29527}, {373, 29608}, {379, 29688}, {383, 29740}, {389, 29818}, {397, 29920},
    {401, 29970}, {409, 30069}, {419, 30189}, {421, 30213}, {431, 30331}, {433, 30354},
    {439, 30422}, {443, 30468}, {449, 30535}, {457, 30623}, {461, 30667}, {463, 30689},
    {467, 30732}, {479, 30859}, {487, 30941}, {491, 30982}, {499, 31063}, {503, 31103},
    {509, 31162},
};

int32_t FixedLog(int32_t n) {
  if (n <= 1) return 0;
  int32_t sum = 0;
  // The nine smallest primes are divided out; every composite below 529 has
  // one of them as a factor, so a rest below 529 is then 1 or a prime.
  for (int i = 0; i < 9; ++i) {
    const int32_t p = kFixedLogPrimes[i].prime;
    while (n % p == 0) {
      n /= p;
      sum += kFixedLogPrimes[i].value;
      if (n == 1) return sum;
    }
  }
  for (int i = 9; i < 97; ++i) {
    if (kFixedLogPrimes[i].prime == n) return sum + kFixedLogPrimes[i].value;
  }
  return sum;
}

int PowerCurveLevel(int level, int gamma) {
  if (level <= 0) return 0;
  if (level >= 255) return 255;
  const int64_t g = (2048LL * gamma) / 100;
  // e is about g * L(255) - 2048 * L(510): the test below then reads
  // n / 510 > (level / 255)^(gamma / 100), so (n - 1) / 2 rounds the curve.
  const int64_t e = 27706LL * g - 63855256LL;
  const int64_t lhs = g * FixedLog(level);
  if (lhs < e) return 0;
  // Smallest odd n >= 3 with 2048 * L(n) + e > g * L(level); the answer is
  // (n - 1) / 2, so n = 511 already gives the largest level.
  int n = 3;
  while (n < 511 && 2048LL * FixedLog(n) + e <= lhs) n += 2;
  const int result = (n - 1) / 2;
  return result < 0 ? 0 : (result > 255 ? 255 : result);
}
