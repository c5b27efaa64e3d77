// Splits one encoded H.264 access unit (NAL units behind Annex B start codes) into its NAL units
// for the packetiser: where each starts, its length, type and the NRI to send it with.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_H264_INFORMATION_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_H264_INFORMATION_H

#include <cstdint>

namespace vxe_engine {

constexpr int KMaxNumberOfNALUs = 1024;
constexpr int KMaxNumberOfLayers = 16;

// Codec types of the information objects.
enum RtpVideoCodecTypes : uint32_t {
  kRtpNoVideo = 0,
  kRtpH263Video = 1,
  kRtpH2631998Video = 2,
  kRtpH264Video = 3,
  kRtpH264SvcVideo = 4,
  kRtpMpeg4Video = 5,
  kRtpH265Video = 6,
};

struct H264_SVC_NALUHeader {
  uint8_t r = 1;
  uint8_t idr = 0;
  uint8_t priorityID = 0;
  uint8_t interLayerPred = 0;
  uint8_t dependencyID = 0;
  uint8_t qualityID = 0;
  uint8_t temporalID = 0;
  uint8_t useRefBasePic = 0;
  uint8_t discardable = 0;
  uint8_t output = 0;
  uint8_t rr = 3;
  uint8_t length = 3;
};

struct H264_PACSI_NALU {
  uint32_t NALlength = 5;
  uint8_t type = 30;
  uint8_t X = 0, Y = 0, T = 0, A = 0, P = 0, C = 0, S = 0, E = 0;
};

struct H264Info {
  uint16_t numNALUs;
  uint8_t numLayers;
  uint8_t startCodeSize[KMaxNumberOfNALUs];
  uint32_t payloadSize[KMaxNumberOfNALUs];
  uint8_t NRI[KMaxNumberOfNALUs];
  uint8_t type[KMaxNumberOfNALUs];
  H264_SVC_NALUHeader SVCheader[KMaxNumberOfNALUs];
  H264_PACSI_NALU PACSI[KMaxNumberOfNALUs];
  uint32_t accLayerSize[KMaxNumberOfLayers];
};

class VideoCodecInformation {
 public:
  virtual void Reset() = 0;
  virtual RtpVideoCodecTypes Type() = 0;
  virtual ~VideoCodecInformation() = default;
};

// One owner thread at a time.
class H264Information : public VideoCodecInformation {
 public:
  explicit H264Information(int iSvc);
  ~H264Information() override = default;
  void Reset() override;
  RtpVideoCodecTypes Type() override;
  // 0 with the units of the buffer in pInfo, or -1 (traced). A result of a buffer of the same
  // length is handed out again without parsing, until Reset.
  virtual int GetInfo(const uint8_t *pData, uint32_t uiLength, const H264Info *&pInfo);
  int HasInfo(uint32_t uiLength);

 private:
  int FindInfo();
  int FindNALUStartCodeSize();
  int FindNALU();
  int FindNALUType();
  int ParseSVCNALUHeader();
  void SetLayerSEBit(int iFoundLast);
  int SetLayerLengths();

  int m_iSvc;
  const uint8_t *m_pData = nullptr;
  uint32_t _length = 0;
  uint32_t _parsedLength = 0;
  uint32_t _remLength = 0;
  H264Info _info;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_H264_INFORMATION_H
