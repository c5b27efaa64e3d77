// A fixed-capacity circular queue of shared object references, for the broadcast extension to
// hold sample buffers or frames between capture and sending.
//
// One slot always stays free, so a queue of capacity n holds at most n - 1 elements. The slots
// array grows by appending during the first pass and is overwritten in place afterwards; a
// dequeued element stays referenced by its slot until a later enqueue overwrites it.
// No lock: a queue is used by one thread at a time.
#ifndef LUMORA_SDK_BRIDGE_SAMPLE_VIDEO_QUEUE_H
#define LUMORA_SDK_BRIDGE_SAMPLE_VIDEO_QUEUE_H

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {
namespace sdk {

class SampleVideoQueue {
 public:
  using Element = std::shared_ptr<void>;

  // A new empty queue; null (with the console line "capacity>0") for a capacity not above 0.
  static std::shared_ptr<SampleVideoQueue> constrcutArrayQueueWithCapacity(int32_t iCapacity);

  // Stores the element at rear. kSdkErrFull (the element is dropped) when the queue is full;
  // kSdkErrCorrupt when front/rear were set outside the slots (nothing is stored).
  int enQueueWithElement(const Element &element);
  // Takes the oldest element into *pOut. kSdkErrEmpty for an empty queue, kSdkErrCorrupt when
  // front points outside the slots, kSdkErrInvalidParam for null; *pOut is written only on success.
  int deQueueElement(Element *pOut);

  bool isEmpty() const { return m_iFront == m_iRear; }
  bool isFull() const;
  int32_t eleCount() const;

  // Plain accessors. setFront and setRear refuse (kSdkErrInvalidParam, nothing changed) an index
  // outside 0 <= index < capacity (rear also past the slots held); setCapacity refuses a capacity
  // not above 0. setCapacity and setArray do not re-check front and rear: an enqueue or dequeue
  // that then finds its index outside the slots returns kSdkErrCorrupt instead of touching them.
  const std::vector<Element> &array() const { return m_array; }
  void setArray(const std::vector<Element> &array) { m_array = array; }
  int32_t front() const { return m_iFront; }
  int setFront(int32_t iFront);
  int32_t rear() const { return m_iRear; }
  int setRear(int32_t iRear);
  int32_t capacity() const { return m_iCapacity; }
  int setCapacity(int32_t iCapacity);

 private:
  explicit SampleVideoQueue(int32_t iCapacity) : m_iCapacity(iCapacity) {}

  int32_t m_iFront = 0;
  int32_t m_iRear = 0;
  int32_t m_iCapacity = 1;
  std::vector<Element> m_array;
};

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_BRIDGE_SAMPLE_VIDEO_QUEUE_H
