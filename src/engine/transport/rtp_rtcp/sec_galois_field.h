// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and primitive element 2, as
// the Reed-Solomon check packets use it: logarithm and antilogarithm tables (products need no
// reduction at run time) and the generator polynomials of 2..12 parity symbols.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SEC_GALOIS_FIELD_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SEC_GALOIS_FIELD_H

#include <cstdint>

namespace vxe_engine {

class GaloisField {
 public:
  static constexpr int kGeneratorRows = 13;
  static constexpr int kAntiLogEntries = 512;  // alpha^i for i = 0..511 (sums of two logs fit)

  // Built once, on first use; read-only afterwards (safe from any thread).
  static const GaloisField &Instance();

  // log of 0 is -1.
  int16_t Log(uint8_t ucValue) const { return m_log[ucValue]; }
  uint8_t AntiLog(int iExponent) const { return m_antiLog[iExponent]; }
  uint8_t Multiply(uint8_t a, uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return m_antiLog[m_log[a] + m_log[b]];
  }
  // Row r: logs of g_0 .. g_(d-1) of (x + alpha^1) .. (x + alpha^d), d = r rounded up to even;
  // g_d = 1 is implicit, the other entries are 0.
  const int16_t *GeneratorRow(int iRow) const { return m_generator[iRow]; }

 private:
  GaloisField();
  int16_t m_log[256];
  uint8_t m_antiLog[kAntiLogEntries];
  int16_t m_generator[kGeneratorRows][kGeneratorRows];
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SEC_GALOIS_FIELD_H
