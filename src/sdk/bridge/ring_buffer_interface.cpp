#include "sdk/bridge/ring_buffer.h"

namespace lumora {
namespace sdk {
namespace {

// Created when the program is loaded, released at exit.
ringbuffer<short> ring_buffer(ringbufferinterface::kRingBufferSamples);
ringbuffer<short> ns_ring_buffer(ringbufferinterface::kNsRingBufferSamples);

}  // namespace

uint64_t ringbufferinterface::PutDataToRingBuffer(const short *pData, uint64_t ulSize) {
  return ring_buffer.put(pData, ulSize);
}
uint64_t ringbufferinterface::GetDataFromRingBuffer(short *pData, uint64_t ulSize) {
  return ring_buffer.get(pData, ulSize);
}
uint64_t ringbufferinterface::AudioDataSize() {
  return ring_buffer.size();
}
void ringbufferinterface::AudioDataClear() {
  ring_buffer.clear();
}

uint64_t ringbufferinterface::PutDataToNsRingBuffer(const short *pData, uint64_t ulSize) {
  return ns_ring_buffer.put(pData, ulSize);
}
uint64_t ringbufferinterface::GetDataFromNsRingBuffer(short *pData, uint64_t ulSize) {
  return ns_ring_buffer.get(pData, ulSize);
}
uint64_t ringbufferinterface::NsAudioDataSize() {
  return ns_ring_buffer.size();
}
void ringbufferinterface::NsAudioDataClear() {
  ns_ring_buffer.clear();
}

}  // namespace sdk
}  // namespace lumora
