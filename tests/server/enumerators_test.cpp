// Every enumerator a client can reach, driven by one table: the group names
// and the groups of IOPCServer, a browse listing, a group's items, and the
// connection points of the server object and of a group, each over a full
// and (where it can be) an empty list. Next answers by one rule everywhere:
// S_OK when all celt elements were handed out, S_FALSE when fewer (none at
// the end), the count always written, and never more elements than are left
// however large celt is.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/task_memory.h"
#include "support/opc_client.h"

namespace orv::test {
namespace {

constexpr ULONG kUnwritten = 0xDEADu;  // the count before a Next writes it
constexpr ULONG kHuge = 100'000'000;
constexpr size_t kRoom = 8;  // the elements a client makes room for, however many it asks

// What one Next did.
struct NextOutcome {
  HRESULT hr = E_FAIL;
  ULONG fetched = kUnwritten;  // *pceltFetched afterwards (kUnwritten without one)
  ULONG handedOut = 0;         // the elements really written
};

// One enumerator, driven through its own interface.
class Enumerator {
 public:
  virtual ~Enumerator() = default;
  // Next(celt), with room for kRoom elements, with a count or without one;
  // `withElements` false passes a null element array.
  virtual NextOutcome next(ULONG celt, bool withCount = true, bool withElements = true) = 0;
  virtual HRESULT skip(ULONG celt) = 0;
  virtual HRESULT reset() = 0;
  virtual std::unique_ptr<Enumerator> clone() = 0;
};

void FreeElement(LPOLESTR text) {
  FreeTaskMemory(text);
}
void FreeElement(IUnknown* object) {
  object->Release();
}

// IEnumString, IEnumUnknown and IEnumConnectionPoints: the client's own
// array of pointers. A slot still holding the marker was not written.
template <class Enum, class Element>
class PointerArrayEnumerator final : public Enumerator {
 public:
  explicit PointerArrayEnumerator(Enum* e) : e_(e) {}  // takes the reference
  ~PointerArrayEnumerator() override { e_->Release(); }

  NextOutcome next(ULONG celt, bool withCount, bool withElements) override {
    Element* const marker = reinterpret_cast<Element*>(&marker_);
    std::vector<Element*> room(kRoom, marker);
    NextOutcome outcome;
    outcome.hr = e_->Next(celt, withElements ? room.data() : nullptr, withCount ? &outcome.fetched : nullptr);
    for (Element* slot : room) {
      if (slot == marker) continue;
      ++outcome.handedOut;
      FreeElement(slot);
    }
    return outcome;
  }
  HRESULT skip(ULONG celt) override { return e_->Skip(celt); }
  HRESULT reset() override { return e_->Reset(); }
  std::unique_ptr<Enumerator> clone() override {
    Enum* copy = nullptr;
    if (e_->Clone(&copy) != S_OK || copy == nullptr) return nullptr;
    return std::make_unique<PointerArrayEnumerator>(copy);
  }

 private:
  Enum* e_;
  int marker_ = 0;
};

// IEnumOPCItemAttributes: one array the enumerator allocates.
class ItemAttributesEnumerator final : public Enumerator {
 public:
  explicit ItemAttributesEnumerator(IEnumOPCItemAttributes* e) : e_(e) {}
  ~ItemAttributesEnumerator() override { e_->Release(); }

  NextOutcome next(ULONG celt, bool withCount, bool withElements) override {
    auto* const marker = reinterpret_cast<OPCITEMATTRIBUTES*>(&marker_);
    OPCITEMATTRIBUTES* entries = marker;
    NextOutcome outcome;
    outcome.hr = e_->Next(celt, withElements ? &entries : nullptr, withCount ? &outcome.fetched : nullptr);
    if (withElements) {
      EXPECT_NE(entries, marker) << "the array pointer is always written";
    }
    if (entries == nullptr || entries == marker) return outcome;
    outcome.handedOut = withCount ? outcome.fetched : 1;
    for (ULONG i = 0; i < outcome.handedOut; ++i) {
      FreeTaskMemory(entries[i].szAccessPath);
      FreeTaskMemory(entries[i].szItemID);
    }
    FreeTaskMemory(entries);
    return outcome;
  }
  HRESULT skip(ULONG celt) override { return e_->Skip(celt); }
  HRESULT reset() override { return e_->Reset(); }
  std::unique_ptr<Enumerator> clone() override {
    IEnumOPCItemAttributes* copy = nullptr;
    if (e_->Clone(&copy) != S_OK || copy == nullptr) return nullptr;
    return std::make_unique<ItemAttributesEnumerator>(copy);
  }

 private:
  IEnumOPCItemAttributes* e_;
  int marker_ = 0;
};

class EnumeratorTest;

// One kind of enumerator of the table.
struct EnumeratorKind {
  const char* name;
  ULONG size;  // elements in the list
  // What the list is made of (tags, groups, items), made once per test.
  std::function<void(EnumeratorTest&)> prepare;
  // A new enumerator over it, at its start.
  std::function<std::unique_ptr<Enumerator>(EnumeratorTest&)> make;
  // On an empty list, a null count with celt 2 is E_POINTER (true), or the
  // empty list's S_FALSE comes first (false).
  bool nullCountBeforeEmptyList = false;
  // A clone starts at the source's cursor (true) or at the first element.
  bool cloneKeepsCursor = true;
  // A Skip past the end leaves the cursor where it was (true: the list
  // enumerators skip all or nothing) or at the end.
  bool skipPastEndStays = true;
};

void PrintTo(const EnumeratorKind& kind, std::ostream* out) {
  *out << kind.name;
}

class EnumeratorTest : public OpcClientTest, public ::testing::WithParamInterface<EnumeratorKind> {
 protected:
  void SetUp() override {
    OpcClientTest::SetUp();
    GetParam().prepare(*this);
  }

  std::unique_ptr<Enumerator> Make() {
    std::unique_ptr<Enumerator> e = GetParam().make(*this);
    EXPECT_NE(e, nullptr);
    return e;
  }

 public:
  void AddThreeGroups() {
    for (const WCHAR* name : {OLESTR("A"), OLESTR("B"), OLESTR("C")}) AddGroup(name);
  }
  void AddThreeTags() {
    for (const WCHAR* name : {OLESTR("Plant.T1"), OLESTR("Plant.T2"), OLESTR("Plant.T3")}) MakeTag(name);
  }
  // A group holding an item of each tag.
  void AddGroupOfThreeItems() {
    AddThreeTags();
    itemGroup = AddGroup(OLESTR("Items"));
    for (const WCHAR* name : {OLESTR("Plant.T1"), OLESTR("Plant.T2"), OLESTR("Plant.T3")}) {
      ASSERT_NE(AddItem(itemGroup, name), 0u);
    }
  }

  template <class Enum, class Element>
  std::unique_ptr<Enumerator> GroupEnumerator(REFIID iid) {
    void* object = nullptr;
    EXPECT_EQ(server->CreateGroupEnumerator(OPC_ENUM_ALL, iid, reinterpret_cast<LPUNKNOWN*>(&object)), S_OK);
    if (object == nullptr) return nullptr;
    return std::make_unique<PointerArrayEnumerator<Enum, Element>>(static_cast<Enum*>(object));
  }
  std::unique_ptr<Enumerator> BrowseListing() {
    auto* browse = Query<IOPCBrowseServerAddressSpace>(server, IID_IOPCBrowseServerAddressSpace);
    IEnumString* names = nullptr;
    EXPECT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, OLESTR(""), VT_EMPTY, 0, &names), S_OK);
    if (names == nullptr) return nullptr;
    return std::make_unique<PointerArrayEnumerator<IEnumString, WCHAR>>(names);
  }
  std::unique_ptr<Enumerator> ItemEnumerator() {
    if (itemGroup == nullptr) itemGroup = AddGroup(OLESTR("Items"));
    void* object = nullptr;
    EXPECT_EQ(itemGroup->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<LPUNKNOWN*>(&object)),
              S_OK);
    if (object == nullptr) return nullptr;
    return std::make_unique<ItemAttributesEnumerator>(static_cast<IEnumOPCItemAttributes*>(object));
  }
  std::unique_ptr<Enumerator> ConnectionPoints(IUnknown* owner) {
    auto* container = Query<IConnectionPointContainer>(owner, IID_IConnectionPointContainer);
    IEnumConnectionPoints* points = nullptr;
    EXPECT_EQ(container->EnumConnectionPoints(&points), S_OK);
    if (points == nullptr) return nullptr;
    return std::make_unique<PointerArrayEnumerator<IEnumConnectionPoints, IConnectionPoint>>(points);
  }

  void AddOneGroup() { itemGroup = AddGroup(OLESTR("G")); }
  std::unique_ptr<Enumerator> ServerConnectionPoints() { return ConnectionPoints(server); }
  std::unique_ptr<Enumerator> GroupConnectionPoints() { return ConnectionPoints(itemGroup); }

  IOPCItemMgt* itemGroup = nullptr;
};

// What the one rule gives for Next(celt) with `left` elements left.
NextOutcome Expected(ULONG celt, ULONG left) {
  NextOutcome expected;
  expected.handedOut = std::min(celt, left);
  expected.fetched = expected.handedOut;
  expected.hr =
      left != 0 && expected.handedOut == celt ? S_OK : S_FALSE;  // S_FALSE at the end, whatever celt
  return expected;
}

void ExpectOutcome(const NextOutcome& got, const NextOutcome& expected, const std::string& what) {
  EXPECT_EQ(got.hr, expected.hr) << what;
  EXPECT_EQ(got.fetched, expected.fetched) << what;
  EXPECT_EQ(got.handedOut, expected.handedOut) << what;
}

TEST_P(EnumeratorTest, NextHandsOutWhatIsLeftAndSaysWhetherItWasAll) {
  const ULONG n = GetParam().size;
  struct Case {
    const char* what;
    ULONG consumedFirst;  // by Next, before the call
    ULONG celt;
  };
  const Case cases[] = {
      {"nothing asked at the start", 0, 0},
      {"one at the start", 0, 1},
      {"all at the start", 0, n},
      {"one more than there are", 0, n + 1},
      {"a huge count at the start", 0, kHuge},
      {"a huge count with one left", n > 0 ? n - 1 : 0, kHuge},
      {"one at the end", n, 1},
      {"a huge count at the end", n, kHuge},
      {"nothing asked at the end", n, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Enumerator> e = Make();
    ASSERT_NE(e, nullptr);
    if (c.consumedFirst != 0) {
      ASSERT_EQ(e->next(c.consumedFirst).handedOut, c.consumedFirst) << c.what;
    }
    ExpectOutcome(e->next(c.celt), Expected(c.celt, n - c.consumedFirst), c.what);
  }
}

TEST_P(EnumeratorTest, NextRefusesMissingOutputsAndStillWritesTheCount) {
  const ULONG n = GetParam().size;
  {
    std::unique_ptr<Enumerator> e = Make();
    const NextOutcome got = e->next(1, true, false);
    EXPECT_EQ(got.hr, E_INVALIDARG) << "no room for the elements";
    EXPECT_EQ(got.fetched, 0u);
    // A null count is enough for one element.
    ExpectOutcome(e->next(1, false), {n != 0 ? S_OK : S_FALSE, kUnwritten, std::min<ULONG>(n, 1)},
                  "one, no count");
  }
  std::unique_ptr<Enumerator> e = Make();
  const bool emptyFirst = n == 0 && !GetParam().nullCountBeforeEmptyList;
  EXPECT_EQ(e->next(2, false).hr, emptyFirst ? S_FALSE : E_POINTER) << "two without a count";
  EXPECT_EQ(e->next(2, false).handedOut, 0u);
  ExpectOutcome(e->next(n), Expected(n, n), "nothing was used up by the refusals");
}

TEST_P(EnumeratorTest, SkipResetAndCloneKeepToTheList) {
  const EnumeratorKind& kind = GetParam();
  const ULONG n = kind.size;
  if (n == 0) {
    std::unique_ptr<Enumerator> e = Make();
    EXPECT_EQ(e->skip(1), S_FALSE);
    EXPECT_EQ(e->reset(), S_OK);
    std::unique_ptr<Enumerator> copy = e->clone();
    ASSERT_NE(copy, nullptr);
    ExpectOutcome(copy->next(1), Expected(1, 0), "clone of an empty list");
    return;
  }
  // Skips that cannot be made in full say S_FALSE and never wrap round.
  const ULONG tooFar[] = {n + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (ULONG celt : tooFar) {
    std::unique_ptr<Enumerator> e = Make();
    EXPECT_EQ(e->skip(celt), S_FALSE) << celt;
    ExpectOutcome(e->next(n), Expected(n, kind.skipPastEndStays ? n : 0),
                  "Next after Skip " + std::to_string(celt));
  }
  {
    std::unique_ptr<Enumerator> e = Make();
    ASSERT_EQ(e->skip(n - 1), S_OK);
    ExpectOutcome(e->next(n), Expected(n, 1), "after skipping all but one");
    ASSERT_EQ(e->reset(), S_OK);
    ExpectOutcome(e->next(n), Expected(n, n), "after Reset");
  }
  std::unique_ptr<Enumerator> e = Make();
  ASSERT_EQ(e->next(1).handedOut, 1u);
  std::unique_ptr<Enumerator> copy = e->clone();
  ASSERT_NE(copy, nullptr);
  const ULONG all = static_cast<ULONG>(kRoom);
  ExpectOutcome(copy->next(all), Expected(all, kind.cloneKeepsCursor ? n - 1 : n), "the clone");
  ExpectOutcome(e->next(all), Expected(all, n - 1), "the source, after its clone's Next");
}

const EnumeratorKind kKinds[] = {
    {"GroupNames", 3, [](EnumeratorTest& t) { t.AddThreeGroups(); },
     [](EnumeratorTest& t) { return t.GroupEnumerator<IEnumString, WCHAR>(IID_IEnumString); }, true},
    {"NoGroupNames", 0, [](EnumeratorTest&) {},
     [](EnumeratorTest& t) { return t.GroupEnumerator<IEnumString, WCHAR>(IID_IEnumString); }, true},
    {"Groups", 3, [](EnumeratorTest& t) { t.AddThreeGroups(); },
     [](EnumeratorTest& t) { return t.GroupEnumerator<IEnumUnknown, IUnknown>(IID_IEnumUnknown); }},
    {"NoGroups", 0, [](EnumeratorTest&) {},
     [](EnumeratorTest& t) { return t.GroupEnumerator<IEnumUnknown, IUnknown>(IID_IEnumUnknown); }},
    {"BrowseListing", 3, [](EnumeratorTest& t) { t.AddThreeTags(); },
     [](EnumeratorTest& t) { return t.BrowseListing(); }, true},
    {"EmptyBrowseListing", 0, [](EnumeratorTest&) {}, [](EnumeratorTest& t) { return t.BrowseListing(); },
     true},
    {"Items", 3, [](EnumeratorTest& t) { t.AddGroupOfThreeItems(); },
     [](EnumeratorTest& t) { return t.ItemEnumerator(); }},
    {"NoItems", 0, [](EnumeratorTest&) {}, [](EnumeratorTest& t) { return t.ItemEnumerator(); }},
    {"ServerConnectionPoints", 1, [](EnumeratorTest&) {},
     [](EnumeratorTest& t) { return t.ServerConnectionPoints(); }, true, false, false},
    {"GroupConnectionPoints", 1, [](EnumeratorTest& t) { t.AddOneGroup(); },
     [](EnumeratorTest& t) { return t.GroupConnectionPoints(); }, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(EveryKind, EnumeratorTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<EnumeratorKind>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace orv::test
