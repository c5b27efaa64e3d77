#include "sdk/bridge/sample_video_queue.h"

#include <new>

#include "sdk/sdk_internal.h"

namespace lumora {
namespace sdk {

std::shared_ptr<SampleVideoQueue> SampleVideoQueue::constrcutArrayQueueWithCapacity(
    int32_t iCapacity) {
  if (iCapacity <= 0) {
    SdkConsole("capacity>0");
    return nullptr;
  }
  return std::shared_ptr<SampleVideoQueue>(new (std::nothrow) SampleVideoQueue(iCapacity));
}

bool SampleVideoQueue::isFull() const {
  return (static_cast<int64_t>(m_iRear) + 1) % m_iCapacity == m_iFront;
}

int32_t SampleVideoQueue::eleCount() const {
  const int64_t llCount = (static_cast<int64_t>(m_iRear) - m_iFront + m_iCapacity) % m_iCapacity;
  return static_cast<int32_t>(llCount);
}

int SampleVideoQueue::enQueueWithElement(const Element &element) {
  if (isFull()) return kSdkErrFull;  // dropped without notice, as a full queue does
  SDK_ENSURE(
      m_iRear >= 0 && m_iRear < m_iCapacity && static_cast<size_t>(m_iRear) <= m_array.size(),
      kSdkErrCorrupt);
  try {
    if (static_cast<size_t>(m_iRear) == m_array.size()) {
      m_array.push_back(element);
    } else {
      m_array[static_cast<size_t>(m_iRear)] = element;
    }
  } catch (...) {
    return kSdkErrNoMemory;
  }
  m_iRear = static_cast<int32_t>((static_cast<int64_t>(m_iRear) + 1) % m_iCapacity);
  return kSdkOk;
}

int SampleVideoQueue::deQueueElement(Element *pOut) {
  SDK_ENSURE(pOut != nullptr, kSdkErrInvalidParam);
  if (isEmpty()) return kSdkErrEmpty;
  SDK_ENSURE(
      m_iFront >= 0 && m_iFront < m_iCapacity && static_cast<size_t>(m_iFront) < m_array.size(),
      kSdkErrCorrupt);
  *pOut = m_array[static_cast<size_t>(m_iFront)];  // the slot keeps its reference
  m_iFront = static_cast<int32_t>((static_cast<int64_t>(m_iFront) + 1) % m_iCapacity);
  return kSdkOk;
}

int SampleVideoQueue::setFront(int32_t iFront) {
  SDK_ENSURE(iFront >= 0 && iFront < m_iCapacity, kSdkErrInvalidParam);
  m_iFront = iFront;
  return kSdkOk;
}

int SampleVideoQueue::setRear(int32_t iRear) {
  SDK_ENSURE(iRear >= 0 && iRear < m_iCapacity && static_cast<size_t>(iRear) <= m_array.size(),
             kSdkErrInvalidParam);
  m_iRear = iRear;
  return kSdkOk;
}

int SampleVideoQueue::setCapacity(int32_t iCapacity) {
  SDK_ENSURE(iCapacity > 0, kSdkErrInvalidParam);
  m_iCapacity = iCapacity;
  return kSdkOk;
}

}  // namespace sdk
}  // namespace lumora
