// Builds protected RTP packet streams for the recovery checks: media packets of synthetic frames,
// protected group by group with the SEC codes, written as sent (media as modified, then the check
// packets behind them with the next sequence numbers).
//
// File layout: "SECG", then per packet u32 frame index, u16 length, the RTP packet (big-endian).
#ifndef LUMORA_TESTS_ENGINE_TRANSPORT_SEC_STREAM_WRITER_H
#define LUMORA_TESTS_ENGINE_TRANSPORT_SEC_STREAM_WRITER_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/transport/rtp_rtcp/forward_error_correction_sec.h"

namespace sec_test {

using vxe_engine::FecPacketRecord;

struct Packet {
  uint32_t uiFrame;
  std::vector<uint8_t> bytes;
};

enum class Code { kRs, kStnd };

// Random payload: a NAL header (non-reference or reference slice, or an FU-A fragment), then
// bytes with runs of zeros so that emulation prevention has work to do.
inline void FillPayload(std::mt19937 &rng, uint8_t *pPayload, int iLen) {
  static const uint8_t kHeaders[] = {0x01, 0x21, 0x41, 0x65, 0x06, 0x5C, 0x3C, 0x1C};
  for (int i = 0; i < iLen; ++i)
    pPayload[i] = (rng() % 4 == 0) ? 0 : static_cast<uint8_t>(rng());
  if (iLen > 0) pPayload[0] = kHeaders[rng() % sizeof(kHeaders)];
  if (iLen > 1 && (pPayload[0] & 0x1F) == 28) pPayload[1] = static_cast<uint8_t>(rng() & 0xDF);
  // A media SEI never starts with the check packets' own payload types.
  if (iLen > 1 && pPayload[0] == 0x06 && (pPayload[1] == 0xAA || pPayload[1] == 0xAC))
    pPayload[1] = 0x05;
}

inline void PutHeader(uint8_t *p, bool bMarker, uint16_t usSeq, uint32_t uiTs) {
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((bMarker ? 0x80 : 0) | 96);
  p[2] = static_cast<uint8_t>(usSeq >> 8);
  p[3] = static_cast<uint8_t>(usSeq);
  for (int i = 0; i < 4; ++i)
    p[4 + i] = static_cast<uint8_t>(uiTs >> (24 - 8 * i));
  const uint32_t uiSsrc = 0x1234ABCD;
  for (int i = 0; i < 4; ++i)
    p[8 + i] = static_cast<uint8_t>(uiSsrc >> (24 - 8 * i));
}

class StreamBuilder {
 public:
  explicit StreamBuilder(uint32_t uiSeed) : m_rng(uiSeed) {}

  // One frame of iPackets media packets (payload lengths 1..iMaxPayload) as one group. iPackets
  // must fit the code (40 for RS; the STND matrix is chosen for the group size). With ucFactor 0
  // the frame goes out unprotected. Returns the generation result.
  int AddFrame(Code eCode, int iPackets, int iMaxPayload, uint8_t ucFactor) {
    std::vector<FecPacketRecord> media(static_cast<size_t>(iPackets));
    vxe_engine::ListWrapper list;
    for (int i = 0; i < iPackets; ++i) {
      FecPacketRecord &rec = media[static_cast<size_t>(i)];
      std::memset(&rec, 0, sizeof(rec));
      const int iLen = 1 + static_cast<int>(m_rng() % static_cast<uint32_t>(iMaxPayload));
      PutHeader(rec.data, i == iPackets - 1, m_usSeq++, m_uiTs);
      FillPayload(m_rng, rec.data + 12, iLen);
      rec.length = static_cast<uint16_t>(12 + iLen);
      list.PushBack(&rec);
    }
    vxe_engine::ListWrapper out;
    int iResult = 0;
    if (ucFactor != 0) {
      if (eCode == Code::kRs) {
        iResult = m_sec.GenerateRSPacket(&list, ucFactor, &out, 1, 1);
      } else {
        m_sec.SetUcTndMatNo(static_cast<uint8_t>(iPackets));
        iResult = m_sec.GenerateSTNDPacket(&list, ucFactor, &out);
      }
    }
    for (const FecPacketRecord &rec : media)
      m_packets.push_back({m_uiFrame, std::vector<uint8_t>(rec.data, rec.data + rec.length)});
    const FecPacketRecord &last = media.back();
    for (vxe_engine::ListItem *p = out.First(); p != nullptr; p = out.Next(p)) {
      const auto *pCheck = static_cast<const vxe_engine::SecCheckBuffer *>(p->GetItem());
      if (pCheck->sdwDataLen <= 12) continue;  // not built: nothing to send
      std::vector<uint8_t> bytes(last.data, last.data + 12);
      bytes[1] = static_cast<uint8_t>((bytes[1] & 0x7F) | (pCheck->data[1] & 0x80));
      bytes[2] = static_cast<uint8_t>(m_usSeq >> 8);
      bytes[3] = static_cast<uint8_t>(m_usSeq);
      ++m_usSeq;
      bytes.insert(bytes.end(), pCheck->data + 12, pCheck->data + pCheck->sdwDataLen);
      m_packets.push_back({m_uiFrame, std::move(bytes)});
    }
    while (out.PopFront() == 0) {
    }
    while (list.PopFront() == 0) {
    }
    ++m_uiFrame;
    m_uiTs += 3000;
    return iResult;
  }

  std::mt19937 &Rng() { return m_rng; }
  const std::vector<Packet> &Packets() const { return m_packets; }
  // Starts the sequence numbers near the wrap so that recovery must handle it.
  void SetSequence(uint16_t usSeq) { m_usSeq = usSeq; }

  bool Write(const char *pszPath) const { return WritePackets(pszPath, m_packets); }

  static bool WritePackets(const char *pszPath, const std::vector<Packet> &packets) {
    FILE *pFile = std::fopen(pszPath, "wb");
    if (pFile == nullptr) return false;
    bool bOk = std::fwrite("SECG", 1, 4, pFile) == 4;
    for (const Packet &pkt : packets) {
      const uint8_t head[6] = {
          static_cast<uint8_t>(pkt.uiFrame >> 24),     static_cast<uint8_t>(pkt.uiFrame >> 16),
          static_cast<uint8_t>(pkt.uiFrame >> 8),      static_cast<uint8_t>(pkt.uiFrame),
          static_cast<uint8_t>(pkt.bytes.size() >> 8), static_cast<uint8_t>(pkt.bytes.size())};
      bOk = bOk && std::fwrite(head, 1, 6, pFile) == 6 &&
            std::fwrite(pkt.bytes.data(), 1, pkt.bytes.size(), pFile) == pkt.bytes.size();
    }
    return std::fclose(pFile) == 0 && bOk;
  }

 private:
  std::mt19937 m_rng;
  vxe_engine::ForwardErrorCorrectionSEC m_sec{1, 0, 0, nullptr};
  std::vector<Packet> m_packets;
  uint32_t m_uiFrame = 0;
  uint32_t m_uiTs = 90000;
  uint16_t m_usSeq = 1;
};

}  // namespace sec_test

#endif  // LUMORA_TESTS_ENGINE_TRANSPORT_SEC_STREAM_WRITER_H
