// Control-message framing: the client's frame builder, the walk over the messages of a received
// frame, and the reassembly of the received byte stream into frames. Every read goes through
// the bounded reader; a frame the buffer cannot hold, or a message that does not fit its frame,
// breaks the stream.
#include <cstring>

#include "common/util/byte_reader.h"
#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

namespace {

constexpr char kDataMarker[4] = {'d', 'd', 'd', 'd'};
constexpr char kCommandMarker[4] = {'c', 'c', 'c', 'c'};
constexpr size_t kPrefixLen = 4;  // "[%02u]" of the serial, cut to four characters

}  // namespace

uint32_t ProjectionClientBuildCtrlFrame(
    uint32_t uiSerial, uint16_t usType, uint16_t usParam,
    const char (&acTransmitId)[PROJECTION_CTRL_TRANSMIT_ID_FIELD], uint32_t bStandEncrypt,
    const void *pBody, uint32_t uiBodyLen, std::vector<uint8_t> *pOut) {
  if (pOut == nullptr || (pBody == nullptr && uiBodyLen != 0))
    return PROJECTION_E_ERROR_PARAM_ERROR;
  const uint32_t uiIdLen =
      bStandEncrypt != 0 ? PROJECTION_CTRL_TRANSMIT_ID_STD : PROJECTION_CTRL_TRANSMIT_ID_SHORT;
  if (uiBodyLen > PROJECTION_CTRL_BUF_LEN) return PROJECTION_E_ERROR_PARAM_ERROR;
  const uint32_t uiContent = uiIdLen + uiBodyLen;
  const uint32_t uiInner = PROJECTION_CTRL_MSG_HEAD + uiContent;
  const uint32_t uiFrame = PROJECTION_CTRL_FRAME_HEAD + uiInner;
  if (uiFrame > PROJECTION_CTRL_BUF_LEN) return PROJECTION_E_ERROR_PARAM_ERROR;
  pOut->assign(uiFrame, 0);
  char acPrefix[16] = {};
  (void)snprintf_s(acPrefix, sizeof(acPrefix), sizeof(acPrefix) - 1, "[%02u]", uiSerial);
  lumora::ByteWriter stWriter(pOut->data(), pOut->size());
  const bool bOk = stWriter.WriteBytes(acPrefix, kPrefixLen) && stWriter.WriteU32Le(uiInner) &&
                   stWriter.WriteBytes(kDataMarker, sizeof(kDataMarker)) &&
                   stWriter.WriteU16(usType) && stWriter.WriteU16(usParam) &&
                   stWriter.WriteU32(uiContent) && stWriter.WriteBytes(acTransmitId, uiIdLen) &&
                   (uiBodyLen == 0 || stWriter.WriteBytes(pBody, uiBodyLen));
  return bOk ? PROJECTION_E_OK : PROJECTION_E_ERROR_PARAM_ERROR;
}

uint32_t ProjectionClientWalkCtrlPayload(const uint8_t *pucPayload, size_t uiLen,
                                         ProjectionClientCtrlMsgFn pfnMsg, void *pUser) {
  if (pucPayload == nullptr || pfnMsg == nullptr) return PROJECTION_E_FAILED;
  lumora::ByteReader stReader(pucPayload, uiLen);
  char acMarker[4] = {};
  if (!stReader.PeekBytes(acMarker, sizeof(acMarker))) return PROJECTION_E_FAILED;
  const bool bCommand = memcmp(acMarker, kCommandMarker, sizeof(acMarker)) == 0;
  if (!bCommand && memcmp(acMarker, kDataMarker, sizeof(acMarker)) != 0) {
    PC_LOG_ERR("ctrl frame without marker");
    return PROJECTION_E_FAILED;
  }
  while (!stReader.Empty()) {  // every round consumes at least a message header or ends
    ProjectionClientCtrlMsg stMsg{};
    stMsg.bCommand = bCommand;
    if (!stReader.Skip(sizeof(acMarker)) || !stReader.ReadU16(&stMsg.usType) ||
        !stReader.ReadU16(&stMsg.usParam)) {
      PC_LOG_ERR("ctrl message header cut off");
      return PROJECTION_E_FAILED;
    }
    PC_LOG_DEBUG("[tcp]clt<-srv: cmd [%u-%u]", stMsg.usType, stMsg.usParam);
    if (bCommand) {
      if (!stReader.ReadU32(&stMsg.uiValue1) || !stReader.ReadU32(&stMsg.uiValue2)) {
        PC_LOG_ERR("ctrl command cut off");
        return PROJECTION_E_FAILED;
      }
    } else {
      uint32_t uiBodyLen = 0;
      if (!stReader.ReadU32(&uiBodyLen) || uiBodyLen > stReader.Remaining()) {
        PC_LOG_ERR("ctrl data message runs past its frame");
        return PROJECTION_E_FAILED;
      }
      stMsg.uiBodyLen = uiBodyLen;
      if (!stReader.ReadSpan(&stMsg.pucBody, uiBodyLen)) return PROJECTION_E_FAILED;
    }
    if (!pfnMsg(stMsg, pUser)) return PROJECTION_E_OK;
  }
  return PROJECTION_E_OK;
}

void ProjectionClientCtrlBuffer::Reset() {
  ProjectionClientWipe(m_aucBuffer, sizeof(m_aucBuffer));
  m_uiFill = 0;
}

uint32_t ProjectionClientCtrlBuffer::CutFrames(ProjectionClientCtrlMsgFn pfnMsg, void *pUser) {
  size_t uiUsed = 0;
  uint32_t uiRet = PROJECTION_E_OK;
  while (uiRet == PROJECTION_E_OK) {  // every round consumes a whole frame or ends
    lumora::ByteReader stReader(m_aucBuffer + uiUsed, m_uiFill - uiUsed);
    uint32_t uiPayload = 0;
    if (!stReader.Skip(kPrefixLen) || !stReader.ReadU32Le(&uiPayload)) break;
    if (uiPayload > PROJECTION_CTRL_BUF_LEN - PROJECTION_CTRL_FRAME_HEAD) {
      PC_LOG_ERR("buffer's len [%u] is too long, reset the manager", uiPayload);
      uiRet = PROJECTION_E_FAILED;
      break;
    }
    if (uiPayload > stReader.Remaining()) break;  // not complete yet
    const uint8_t *pucPayload = nullptr;
    (void)stReader.ReadSpan(&pucPayload, uiPayload);
    uiUsed += PROJECTION_CTRL_FRAME_HEAD + uiPayload;
    if (uiPayload == 0) continue;  // nothing in it
    if (ProjectionClientWalkCtrlPayload(pucPayload, uiPayload, pfnMsg, pUser) != PROJECTION_E_OK) {
      PC_LOG_ERR("decode failed ulRet:%u", PROJECTION_E_FAILED);
      uiRet = PROJECTION_E_FAILED;
    }
  }
  if (uiRet != PROJECTION_E_OK) {
    Reset();
    return uiRet;
  }
  if (uiUsed != 0) {
    (void)memmove_s(m_aucBuffer, sizeof(m_aucBuffer), m_aucBuffer + uiUsed, m_uiFill - uiUsed);
    m_uiFill -= uiUsed;
    ProjectionClientWipe(m_aucBuffer + m_uiFill, sizeof(m_aucBuffer) - m_uiFill);
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientCtrlBuffer::Add(const uint8_t *pucData, size_t uiLen,
                                         ProjectionClientCtrlMsgFn pfnMsg, void *pUser) {
  if (pucData == nullptr || pfnMsg == nullptr) {
    PC_LOG_ERR("input param invalid");
    return PROJECTION_E_FAILED;
  }
  lumora::ByteReader stIn(pucData, uiLen);
  // Take in what fits, cut out the complete frames, and go on with the rest: a frame is never
  // longer than the buffer, so every round makes room or breaks the stream.
  while (!stIn.Empty()) {
    const size_t uiRoom = sizeof(m_aucBuffer) - m_uiFill;
    const size_t uiTake = stIn.Remaining() < uiRoom ? stIn.Remaining() : uiRoom;
    if (uiTake == 0 || !stIn.ReadBytes(m_aucBuffer + m_uiFill, uiTake)) {
      Reset();
      return PROJECTION_E_FAILED;
    }
    m_uiFill += uiTake;
    const uint32_t uiRet = CutFrames(pfnMsg, pUser);
    if (uiRet != PROJECTION_E_OK) return uiRet;
  }
  return PROJECTION_E_OK;
}
