// Engine lists and maps: linking invariants under every operation, refusals, and ordered lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/transport/wrappers/list_wrapper.h"
#include "engine/transport/wrappers/map_wrapper.h"

using namespace vxe_engine;

namespace {

// The unsigned payloads from first to last, checking the back links on the way.
std::vector<unsigned> Contents(const ListWrapper &list) {
  std::vector<unsigned> out;
  ListItem *pPrev = nullptr;
  for (ListItem *p = list.First(); p != nullptr; p = list.Next(p)) {
    EXPECT_EQ(list.Previous(p), pPrev);
    out.push_back(p->GetUnsignedItem());
    pPrev = p;
  }
  EXPECT_EQ(list.Last(), pPrev);
  EXPECT_EQ(out.size(), list.GetSize());
  EXPECT_EQ(list.Empty(), out.empty());
  return out;
}

ListItem *Nth(const ListWrapper &list, int n) {
  ListItem *p = list.First();
  while (n-- > 0 && p != nullptr)
    p = list.Next(p);
  return p;
}

enum class ListOp { kErase, kInsertAfter, kInsertBefore, kPopFront, kPopBack, kPopFrontMove };

struct ListCase {
  const char *pszName;
  std::vector<unsigned> initial;
  ListOp eOp;
  int iIndex;  // the entry the operation names; -1 for null
  int iExpected;
  std::vector<unsigned> after;
};

const ListCase kListCases[] = {
    {"EraseOnlyEntry", {1}, ListOp::kErase, 0, 0, {}},
    {"EraseFirst", {1, 2, 3}, ListOp::kErase, 0, 0, {2, 3}},
    {"EraseMiddle", {1, 2, 3}, ListOp::kErase, 1, 0, {1, 3}},
    {"EraseLast", {1, 2, 3}, ListOp::kErase, 2, 0, {1, 2}},
    {"EraseNull", {1, 2}, ListOp::kErase, -1, -1, {1, 2}},
    {"InsertNullIntoEmptyAppends", {}, ListOp::kInsertAfter, -1, 0, {9}},
    {"InsertNullIntoNonEmptyRefused", {1}, ListOp::kInsertAfter, -1, -1, {1}},
    {"InsertAfterLastBecomesLast", {1, 2}, ListOp::kInsertAfter, 1, 0, {1, 2, 9}},
    {"InsertAfterFirst", {1, 2}, ListOp::kInsertAfter, 0, 0, {1, 9, 2}},
    {"InsertBeforeFirstBecomesFirst", {1, 2}, ListOp::kInsertBefore, 0, 0, {9, 1, 2}},
    {"InsertBeforeLast", {1, 2}, ListOp::kInsertBefore, 1, 0, {1, 9, 2}},
    {"InsertBeforeNullIntoNonEmptyRefused", {1}, ListOp::kInsertBefore, -1, -1, {1}},
    {"PopFrontEmpty", {}, ListOp::kPopFront, 0, -1, {}},
    {"PopBackEmpty", {}, ListOp::kPopBack, 0, -1, {}},
    {"PopFront", {1, 2}, ListOp::kPopFront, 0, 0, {2}},
    {"PopBack", {1, 2}, ListOp::kPopBack, 0, 0, {1}},
    {"PopFrontMoveOnly", {1}, ListOp::kPopFrontMove, 0, 0, {}},
    {"PopFrontMoveEmpty", {}, ListOp::kPopFrontMove, 0, -1, {}},
};

class EngineListOps : public ::testing::TestWithParam<ListCase> {};

TEST_P(EngineListOps, KeepsLinksAndSize) {
  const ListCase &c = GetParam();
  ListWrapper list;
  for (unsigned v : c.initial)
    ASSERT_EQ(list.PushBack(v), 0);
  ListItem *pAt = c.iIndex >= 0 ? Nth(list, c.iIndex) : nullptr;
  int iResult = 0;
  switch (c.eOp) {
    case ListOp::kErase:
      iResult = list.Erase(pAt);
      break;
    case ListOp::kInsertAfter:
      iResult = list.Insert(pAt, new ListItem(9u));
      break;
    case ListOp::kInsertBefore:
      iResult = list.InsertBefore(pAt, new ListItem(9u));
      break;
    case ListOp::kPopFront:
      iResult = list.PopFront();
      break;
    case ListOp::kPopBack:
      iResult = list.PopBack();
      break;
    case ListOp::kPopFrontMove: {
      ListItem *pFirst = list.First();
      iResult = list.PopFrontMove();
      if (iResult == 0) {
        EXPECT_EQ(list.Next(pFirst), nullptr);
        delete pFirst;  // now the caller's
      }
      break;
    }
  }
  EXPECT_EQ(iResult, c.iExpected);
  EXPECT_EQ(Contents(list), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineListOps, ::testing::ValuesIn(kListCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

TEST(EngineList, ForeignOrUnlinkedEntryIsRefused) {
  ListWrapper list, other;
  ASSERT_EQ(list.PushBack(1u), 0);
  ASSERT_EQ(list.PushBack(2u), 0);
  ASSERT_EQ(other.PushBack(7u), 0);
  ListItem loose(5u);
  EXPECT_EQ(list.Erase(&loose), -1);
  EXPECT_EQ(list.Erase(other.First()), -1) << "the only entry of another list";
  EXPECT_EQ(Contents(list), (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(Contents(other), (std::vector<unsigned>{7}));
}

TEST(EngineList, PointerPayloadsAreNeverFreed) {
  int aiPayloads[3] = {};
  {
    ListWrapper list;
    ASSERT_EQ(list.PushBack(&aiPayloads[1]), 0);
    ASSERT_EQ(list.PushFront(&aiPayloads[0]), 0);
    ASSERT_EQ(list.PushbackMove(new ListItem(&aiPayloads[2])), 0);
    EXPECT_EQ(list.First()->GetItem(), &aiPayloads[0]);
    EXPECT_EQ(list.Last()->GetItem(), &aiPayloads[2]);
    EXPECT_EQ(list.GetSize(), 3u);
  }  // the destructor frees the entries only (ASan reports a bad free otherwise)
  SUCCEED();
}

TEST(EngineMap, InsertReplaceFindEraseAndOrder) {
  MapWrapper map;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(map.First(), nullptr);
  EXPECT_EQ(map.Erase(int64_t{1}), -1) << "empty map";
  ASSERT_EQ(map.Insert(20, &b), 0);
  ASSERT_EQ(map.Insert(-5, &a), 0);
  ASSERT_EQ(map.Insert(int64_t{1} << 40, &c), 0);
  ASSERT_EQ(map.Insert(20, &c), 0) << "replace";
  EXPECT_EQ(map.Size(), 3u);
  EXPECT_EQ(map.Find(20)->GetItem(), &c);
  EXPECT_EQ(map.Find(21), nullptr);
  EXPECT_EQ(map.First()->GetId(), -5);
  EXPECT_EQ(map.Last()->GetId(), int64_t{1} << 40);
  EXPECT_EQ(map.Last()->GetUnsignedId(), 0u) << "the low 32 bits";
  EXPECT_EQ(map.Next(map.First())->GetId(), 20);
  EXPECT_EQ(map.Next(map.Last()), nullptr);
  EXPECT_EQ(map.Previous(map.First()), nullptr);
  EXPECT_EQ(map.Previous(map.Last())->GetId(), 20);
  MapItem stray(999, nullptr);
  EXPECT_EQ(map.Next(&stray), nullptr) << "an id not in the map";
  EXPECT_EQ(map.Next(nullptr), nullptr);
  EXPECT_EQ(map.Erase(12345), -1);
  EXPECT_EQ(map.Erase(static_cast<MapItem *>(nullptr)), -1);
  EXPECT_EQ(map.Size(), 3u);
  EXPECT_EQ(map.Erase(map.Find(20)), 0);
  EXPECT_EQ(map.Find(20), nullptr);
  EXPECT_EQ(map.Size(), 2u);
}
