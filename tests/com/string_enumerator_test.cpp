// The string enumerator: the order of Next's checks, partial and empty
// results, Skip's all-or-nothing rule, Clone with its cursor.
#include "com/string_enumerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/task_memory.h"
#include "support/task_memory.h"

namespace orv::test {
namespace {

using Text = std::basic_string<WCHAR>;

class StringEnumTest : public TaskMemoryTest {
 protected:
  CIOPCStringEnum* Make(std::vector<Text> texts) {
    auto* e = new CIOPCStringEnum;
    for (Text& t : texts) e->Append(std::move(t));
    e->AddRef();
    made_.push_back(e);
    return e;
  }
  // Next(celt) and the strings it returned, freed.
  std::pair<HRESULT, std::vector<Text>> Next(IEnumString* e, ULONG celt) {
    std::vector<LPOLESTR> out(celt + 1, nullptr);
    ULONG fetched = 0;
    const HRESULT hr = e->Next(celt, out.data(), &fetched);
    std::vector<Text> got;
    for (ULONG i = 0; SUCCEEDED(hr) && i < fetched; ++i) {
      got.emplace_back(out[i]);
      FreeWideString(out[i], true);
    }
    return {hr, got};
  }
  void TearDown() override {
    for (CIOPCStringEnum* e : made_) e->Release();
    TaskMemoryTest::TearDown();
  }

 private:
  std::vector<CIOPCStringEnum*> made_;
};

const Text kA = OLESTR("Group 1"), kB = OLESTR("Group 2"), kC = OLESTR("Bären");

TEST_F(StringEnumTest, NextHandsOutCopiesUntilTheEnd) {
  IEnumString* e = Make({kA, kB, kC});
  EXPECT_EQ(Next(e, 2), std::make_pair(S_OK, std::vector<Text>{kA, kB}));
  // Fewer than asked: S_FALSE with what was left, or a client in another
  // process is sent the two strings COM's stub believes S_OK promised.
  EXPECT_EQ(Next(e, 2), std::make_pair(S_FALSE, std::vector<Text>{kC}));
  EXPECT_EQ(Next(e, 2).first, S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(Next(e, 0), std::make_pair(S_OK, std::vector<Text>{})) << "celt 0 writes nothing";
  EXPECT_EQ(Next(e, 10).second.size(), 3u);
}

TEST_F(StringEnumTest, NullFetchedIsCheckedBeforeTheEmptyList) {
  LPOLESTR out[2] = {nullptr, nullptr};
  EXPECT_EQ(Make({})->Next(2, out, nullptr), E_POINTER);
  EXPECT_EQ(Make({})->Next(1, out, nullptr), S_FALSE);
  IEnumString* e = Make({kA});
  ASSERT_EQ(e->Next(1, out, nullptr), S_OK) << "celt 1 needs no count";
  EXPECT_EQ(Text(out[0]), kA);
  FreeWideString(out[0], true);
}

TEST_F(StringEnumTest, SkipIsAllOrNothing) {
  struct Case {
    ULONG first, skip;
    HRESULT result;
    Text next;  // what Next(1) gives afterwards ("" for S_FALSE)
  };
  const Case cases[] = {
      {0, 3, S_FALSE, kA},  // reaching the end is refused, the cursor stays
      {0, 2, S_OK, kC},    {1, 1, S_OK, kC},
      {2, 1, S_FALSE, kC}, {0, 0xFFFFFFFF, S_FALSE, kA},  // no wrap-around
  };
  for (const Case& c : cases) {
    IEnumString* e = Make({kA, kB, kC});
    if (c.first != 0) {
      ASSERT_EQ(e->Skip(c.first), S_OK);
    }
    EXPECT_EQ(e->Skip(c.skip), c.result) << c.first << "+" << c.skip;
    EXPECT_EQ(Next(e, 1).second, std::vector<Text>{c.next}) << c.first << "+" << c.skip;
  }
}

TEST_F(StringEnumTest, CloneCopiesListAndCursorAndLivesOnItsOwn) {
  IEnumString* e = Make({kA, kB, kC});
  ASSERT_EQ(e->Skip(1), S_OK);
  IEnumString* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  e->Reset();
  EXPECT_EQ(Next(clone, 5).second, (std::vector<Text>{kB, kC}));
  EXPECT_EQ(Next(e, 1).second, std::vector<Text>{kA}) << "the source's cursor is its own";
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
}

TEST_F(StringEnumTest, AnswersIEnumStringAndIUnknownOnly) {
  IEnumString* e = Make({});
  void* out = nullptr;
  EXPECT_EQ(e->QueryInterface(IID_IEnumUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(e->QueryInterface(IID_IEnumString, &out), S_OK);
  EXPECT_EQ(out, e);
  e->Release();
}

}  // namespace
}  // namespace orv::test
