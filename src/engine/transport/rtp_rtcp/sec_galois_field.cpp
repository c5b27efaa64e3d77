// The field tables and generator polynomials, computed once at first use.
#include "engine/transport/rtp_rtcp/sec_galois_field.h"

namespace vxe_engine {

namespace {
constexpr int kFieldPolynomial = 0x11D;
}

const GaloisField &GaloisField::Instance() {
  static const GaloisField field;
  return field;
}

GaloisField::GaloisField() {
  int iValue = 1;
  for (int i = 0; i < 256; ++i)
    m_log[i] = -1;
  for (int i = 0; i < kAntiLogEntries; ++i) {
    m_antiLog[i] = static_cast<uint8_t>(iValue);
    if (i < 255) m_log[iValue] = static_cast<int16_t>(i);
    iValue <<= 1;
    if (iValue & 0x100) iValue ^= kFieldPolynomial;
  }
  for (int r = 0; r < kGeneratorRows; ++r) {
    for (int c = 0; c < kGeneratorRows; ++c)
      m_generator[r][c] = 0;
    const int iDegree = (r + 1) & ~1;
    if (iDegree == 0) continue;
    // Coefficients g_0 .. g_d, starting from g(x) = 1 and multiplying by (x + alpha^i).
    uint8_t coeff[kGeneratorRows + 1] = {1};
    for (int i = 1; i <= iDegree; ++i) {
      const uint8_t ucRoot = m_antiLog[i];
      for (int c = i; c >= 0; --c) {
        const uint8_t ucShifted = c > 0 ? coeff[c - 1] : 0;
        coeff[c] = static_cast<uint8_t>(ucShifted ^ Multiply(coeff[c], ucRoot));
      }
    }
    for (int c = 0; c < iDegree; ++c)
      m_generator[r][c] = m_log[coeff[c]];
  }
}

}  // namespace vxe_engine
