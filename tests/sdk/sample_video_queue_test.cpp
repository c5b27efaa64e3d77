// The sample video queue: one free slot, wrap-around, and refusals instead of reads outside
// its slots.
#include <memory>

#include <gtest/gtest.h>

#include "sdk/bridge/sample_video_queue.h"
#include "sdk/sdk_internal.h"

namespace {

using lumora::sdk::kSdkErrCorrupt;
using lumora::sdk::kSdkErrEmpty;
using lumora::sdk::kSdkErrFull;
using lumora::sdk::kSdkErrInvalidParam;
using lumora::sdk::kSdkOk;
using lumora::sdk::SampleVideoQueue;

std::shared_ptr<void> Item(int iValue) {
  return std::make_shared<int>(iValue);
}
int ValueOf(const std::shared_ptr<void> &item) {
  return *std::static_pointer_cast<int>(item);
}

TEST(SampleVideoQueue, CapacityOneIsEmptyAndFullAtOnce) {
  auto queue = SampleVideoQueue::constrcutArrayQueueWithCapacity(1);
  ASSERT_TRUE(queue);
  EXPECT_TRUE(queue->isEmpty());
  EXPECT_TRUE(queue->isFull());
  EXPECT_EQ(queue->enQueueWithElement(Item(1)), kSdkErrFull);
  EXPECT_EQ(queue->eleCount(), 0);
  std::shared_ptr<void> out;
  EXPECT_EQ(queue->deQueueElement(&out), kSdkErrEmpty) << "an empty queue hands out nothing";
  EXPECT_FALSE(out);
}

TEST(SampleVideoQueue, CapacityThreeWrapsAndKeepsDequeuedSlots) {
  auto queue = SampleVideoQueue::constrcutArrayQueueWithCapacity(3);
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->enQueueWithElement(Item(1)), kSdkOk);
  EXPECT_EQ(queue->enQueueWithElement(Item(2)), kSdkOk);
  EXPECT_TRUE(queue->isFull());
  EXPECT_EQ(queue->enQueueWithElement(Item(3)), kSdkErrFull) << "dropped";
  std::shared_ptr<void> out;
  ASSERT_EQ(queue->deQueueElement(&out), kSdkOk);
  EXPECT_EQ(ValueOf(out), 1);
  EXPECT_EQ(out.use_count(), 2) << "the slot still holds the dequeued element";
  EXPECT_EQ(queue->enQueueWithElement(Item(4)), kSdkOk);
  EXPECT_EQ(queue->array().size(), 3u) << "stored at index 2";
  EXPECT_EQ(ValueOf(queue->array()[2]), 4);
  EXPECT_EQ(queue->rear(), 0) << "rear wraps to 0";
  EXPECT_EQ(queue->eleCount(), 2);
  EXPECT_EQ(queue->enQueueWithElement(Item(5)), kSdkErrFull);
  ASSERT_EQ(queue->deQueueElement(&out), kSdkOk);
  EXPECT_EQ(ValueOf(out), 2);
  EXPECT_EQ(queue->enQueueWithElement(Item(6)), kSdkOk);  // overwrites slot 0 in place
  EXPECT_EQ(ValueOf(queue->array()[0]), 6);
  ASSERT_EQ(queue->deQueueElement(&out), kSdkOk);
  EXPECT_EQ(ValueOf(out), 4);
  ASSERT_EQ(queue->deQueueElement(&out), kSdkOk);
  EXPECT_EQ(ValueOf(out), 6);
  EXPECT_TRUE(queue->isEmpty());
}

TEST(SampleVideoQueue, RefusesBadCapacitiesAndIndexesOutsideTheSlots) {
  EXPECT_FALSE(SampleVideoQueue::constrcutArrayQueueWithCapacity(0));
  EXPECT_FALSE(SampleVideoQueue::constrcutArrayQueueWithCapacity(-3));
  auto queue = SampleVideoQueue::constrcutArrayQueueWithCapacity(4);
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->setCapacity(0), kSdkErrInvalidParam);
  EXPECT_EQ(queue->setFront(4), kSdkErrInvalidParam);
  EXPECT_EQ(queue->setRear(1), kSdkErrInvalidParam) << "rear past the slots held";
  EXPECT_EQ(queue->deQueueElement(nullptr), kSdkErrInvalidParam);
  ASSERT_EQ(queue->setFront(2), kSdkOk);  // front now points at a slot never filled
  std::shared_ptr<void> out;
  EXPECT_EQ(queue->deQueueElement(&out), kSdkErrCorrupt);
  EXPECT_FALSE(out);
  ASSERT_EQ(queue->enQueueWithElement(Item(1)), kSdkOk);
  ASSERT_EQ(queue->setCapacity(1), kSdkOk);  // rear (1) is now outside the capacity
  EXPECT_EQ(queue->enQueueWithElement(Item(2)), kSdkErrCorrupt);
}

}  // namespace
