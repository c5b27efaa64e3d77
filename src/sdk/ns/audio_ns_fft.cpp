// The noise suppressor's real transform: an n/2-point complex radix-2 FFT of the even and odd
// samples, split into the n/2 + 1 bins of the real input (and the reverse for the backward
// transform). One table of n/2 cosines serves every twiddle factor.
#include <math.h>

#include "sdk/ns/audio_ns_internal.h"

namespace {

struct Table {
  const float *pfCos;
  size_t n;                                       // real length
  float Cos(size_t k) const { return pfCos[k]; }  // cos(2 pi k / n), k < n / 2
  float Sin(size_t k) const {                     // sin(2 pi k / n), k < n / 2
    const size_t q = n / 4;
    return pfCos[k <= q ? q - k : k - q];
  }
};

void BuildTable(size_t n, size_t *piWork, float *pfTable) {
  for (size_t k = 0; k < n / 2; ++k)
    pfTable[k] =
        static_cast<float>(cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n)));
  piWork[0] = n;
}

// In-place complex FFT of m points (interleaved re, im); iDir -1 for exp(-i...), +1 for exp(+i...).
void ComplexFft(float *pfZ, size_t m, int iDir, const Table &t) {
  for (size_t i = 1, j = 0; i < m; ++i) {
    size_t bit = m >> 1;
    for (; (j & bit) != 0; bit >>= 1)
      j ^= bit;
    j |= bit;
    if (i < j) {
      const float fRe = pfZ[2 * i];
      const float fIm = pfZ[2 * i + 1];
      pfZ[2 * i] = pfZ[2 * j];
      pfZ[2 * i + 1] = pfZ[2 * j + 1];
      pfZ[2 * j] = fRe;
      pfZ[2 * j + 1] = fIm;
    }
  }
  // Twiddle exp(iDir * 2 pi i k / len) = W_n^(k * m / len * 2) in the real length's table.
  for (size_t len = 2; len <= m; len <<= 1) {
    const size_t step = (2 * m / len);
    const size_t half = len / 2;
    for (size_t base = 0; base < m; base += len) {
      for (size_t k = 0; k < half; ++k) {
        const float fC = t.Cos(k * step);
        const float fS = static_cast<float>(iDir) * t.Sin(k * step);
        float *pA = pfZ + 2 * (base + k);
        float *pB = pfZ + 2 * (base + k + half);
        const float fRe = pB[0] * fC - pB[1] * fS;
        const float fIm = pB[0] * fS + pB[1] * fC;
        pB[0] = pA[0] - fRe;
        pB[1] = pA[1] - fIm;
        pA[0] += fRe;
        pA[1] += fIm;
      }
    }
  }
}

}  // namespace

void Audio_rdft(size_t n, int iSign, float *pfA, size_t *piWork, float *pfTable) {
  if (n < 8 || n > kNsMaxLength || (n & (n - 1)) != 0) return;
  if (piWork[0] != n) BuildTable(n, piWork, pfTable);
  const Table t{pfTable, n};
  const size_t m = n / 2;
  if (iSign >= 0) {
    // z(j) = x(2j) + i x(2j+1); Z = FFT(z) with exp(-i); F(k) = E(k) + W^k O(k) is the usual
    // DFT (W = exp(-2 pi i / n)), and the packed layout keeps R = Re F, I = -Im F.
    ComplexFft(pfA, m, -1, t);
    const float fRe0 = pfA[0];
    const float fIm0 = pfA[1];
    for (size_t k = 1; k <= m / 2; ++k) {
      const size_t kk = m - k;
      const float fZr = pfA[2 * k], fZi = pfA[2 * k + 1];
      const float fYr = pfA[2 * kk], fYi = pfA[2 * kk + 1];
      // E = (Z(k) + conj Z(m-k)) / 2, O = (Z(k) - conj Z(m-k)) / (2i)
      const float fEr = 0.5f * (fZr + fYr), fEi = 0.5f * (fZi - fYi);
      const float fOr = 0.5f * (fZi + fYi), fOi = -0.5f * (fZr - fYr);
      const float fC = t.Cos(k), fS = -t.Sin(k);  // W^k
      const float fWOr = fOr * fC - fOi * fS, fWOi = fOr * fS + fOi * fC;
      // F(k) = E + W^k O; F(m-k) = conj(E) - conj(W^k O) mirrored: E(m-k) = conj E(k),
      // W^(m-k) O(m-k) = -conj(W^k O(k)).
      pfA[2 * k] = fEr + fWOr;
      pfA[2 * k + 1] = -(fEi + fWOi);
      if (kk != k) {
        pfA[2 * kk] = fEr - fWOr;
        pfA[2 * kk + 1] = -(-fEi + fWOi);
      }
    }
    pfA[0] = fRe0 + fIm0;
    pfA[1] = fRe0 - fIm0;
    return;
  }
  // Backward: F(k) = R(k) - i I(k); E(k) = (F(k) + conj F(m-k)) / 2,
  // O(k) = (F(k) - conj F(m-k)) W^-k / 2; Z = E + i O; the inverse FFT without 1/m scaling gives
  // n/2 times the input.
  const float fR0 = pfA[0];
  const float fRm = pfA[1];
  for (size_t k = 1; k <= m / 2; ++k) {
    const size_t kk = m - k;
    const float fFr = pfA[2 * k], fFi = -pfA[2 * k + 1];
    const float fGr = pfA[2 * kk], fGi = -pfA[2 * kk + 1];  // F(m-k)
    const float fEr = 0.5f * (fFr + fGr), fEi = 0.5f * (fFi - fGi);
    const float fDr = 0.5f * (fFr - fGr), fDi = 0.5f * (fFi + fGi);  // (F - conj G) / 2
    const float fC = t.Cos(k), fS = t.Sin(k);                        // W^-k
    const float fOr = fDr * fC - fDi * fS, fOi = fDr * fS + fDi * fC;
    // Z(k) = E + i O; Z(m-k) = conj(E) + i conj(O) with E(m-k) = conj E(k), O(m-k) = conj O(k).
    pfA[2 * k] = fEr - fOi;
    pfA[2 * k + 1] = fEi + fOr;
    if (kk != k) {
      pfA[2 * kk] = fEr + fOi;
      pfA[2 * kk + 1] = -fEi + fOr;
    }
  }
  // k = 0: E = (R0 + Rm) / 2, O = (R0 - Rm) / 2.
  pfA[0] = 0.5f * (fR0 + fRm);
  pfA[1] = 0.5f * (fR0 - fRm);
  ComplexFft(pfA, m, 1, t);
}
