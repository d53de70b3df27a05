// Every method of the served interfaces that hands results back through an
// [out] pointer of a shape the proxy/stub has to get right (a string, a
// string array, a structure or VARIANT array, an iid_is interface pointer,
// an enumerator's elements), called from this process through orvane_ps.dll
// (or the system's proxies for the system interfaces). Each row knows the
// answer the same call gives inside the server's process, from the plant's
// known address space, and runs with 0, 1 and 3 elements where the method
// takes a count. Every [out] variable sits between canary words on this
// process's stack: a proxy that unmarshals a result into the variable itself
// instead of through it overwrites them.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "crossprocess/plant_server.h"
#include "crossprocess/stack_sink.h"

namespace orv::xproc {
namespace {

// Rows in three tables pair a method's name with a captureless function that calls it and checks
// its answer. AllCases turns the rows into test cases, and the fixture gives each case a fresh
// group of three items with both kinds of sink advised. The test body hands the row that Plant, an
// element count and an OutFrame, from which the row draws the [out] variables under test. The Take
// helpers copy what came back, free it as the caller must and make bad pointers show up as
// failures. Once the row has returned, the frame's canaries are compared.
constexpr std::uint64_t kCanary = 0x0DDBA11CA5CADE5Aull;
// Canary words after each [out] variable: a three-element array written in
// place of its pointer covers the variable and the two words after it.
constexpr int kCanariesAfter = 3;

// The caller's [out] variables, each followed by canary words, in one block
// on the caller's stack. Out<T>() hands out the next variable, initialised.
class OutFrame {
 public:
  // The variables come from the slots in order of the calls, and Damage numbers them the same way
  // from 1. A row must draw one for each result it wants guarded, since plain locals have no
  // canaries around them.
  template <typename T>
  T* Out() {
    // A slot has room for 8 bytes, enough for a pointer, a handle or a DWORD. A structure returned
    // by value would not compile here, which keeps a variable from covering its own canaries.
    static_assert(sizeof(T) <= sizeof(Slot::value) && alignof(T) <= alignof(Slot));
    // The rows use the pointer without checking it, so a row has to stay within kSlots. The
    // longest one, CreateEventSubscription, draws nine and keeps its remaining counts in plain
    // locals.
    if (used_ == kSlots) {
      ADD_FAILURE() << "OutFrame: more than " << kSlots << " [out] variables";
      return nullptr;
    }
    // T{} zeroes the variable before the call. A later check for null therefore holds only if the
    // proxy wrote null or left the variable alone.
    return new (slots_[used_++].value) T{};
  }

  // Which canaries a call overwrote (empty when none): "before", or the
  // variable whose following words changed.
  std::string Damage() const {
    std::string damage;
    // This word lies just below the first variable, so it catches a write that starts too low.
    if (before_ != kCanary) damage += "before the first variable; ";
    // Only slots handed out are examined. A slot is 32 bytes, the variable at offset 0 and
    // canaries at 8, 16 and 24, so three 8-byte elements written at offset 0 overwrite the
    // canaries at 8 and 16 and the variable is reported.
    for (int i = 0; i < used_; ++i) {
      for (std::uint64_t word : slots_[i].after) {
        if (word != kCanary) {
          damage += "after variable " + std::to_string(i + 1) + "; ";
          // One changed word is enough to name the variable, so each appears in the text once at
          // most.
          break;
        }
      }
    }
    return damage;
  }

 private:
  // The value has to stay the first member and the canaries have to follow it without a gap; the
  // alignment of 8 ensures this for a pointer-sized variable.
  struct alignas(8) Slot {
    unsigned char value[8] = {};
    std::uint64_t after[kCanariesAfter] = {kCanary, kCanary, kCanary};
  };
  static constexpr int kSlots = 10;

  // Members lie in memory in the order declared, so before_ must stay above slots_ to guard the
  // low end of the block.
  std::uint64_t before_ = kCanary;
  Slot slots_[kSlots];
  int used_ = 0;
};

// How many bytes from `p` on can be read: 0 for null or a pointer no
// committed memory is behind. A broken proxy hands back such pointers, and
// the test must fail rather than crash on them.
SIZE_T ReadableBytes(const void* p) {
  // VirtualQuery describes the run of pages with equal attributes from p's page on. With a page at
  // 0x10000, a region of 0x3000 bytes and p at 0x10FF0, the answer is 0x13000 - 0x10FF0 = 0x2010
  // bytes.
  MEMORY_BASIC_INFORMATION region;
  if (p == nullptr || VirtualQuery(p, &region, sizeof region) == 0) return 0;
  // PAGE_GUARD is a flag added to the page's base protection, so the bits are tested rather than
  // compared for equality. Touching a guard page raises an exception even though its memory is
  // committed.
  if (region.State != MEM_COMMIT || (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return 0;
  // The count ends where the attributes change, even if readable memory of another protection
  // follows. It can be too low but does not claim bytes beyond the region.
  return static_cast<SIZE_T>(static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize -
                             static_cast<const BYTE*>(p));
}

// Whether the task allocator handed `block` out: a broken proxy returns
// pointers into the middle of blocks, or to memory of its own, and reading
// or freeing those would end the test program.
bool FromTaskAllocator(void* block) {
  // This asks the allocator itself and does not read the block, so a wild pointer does no harm
  // here.
  IMalloc* allocator = nullptr;
  if (block == nullptr || FAILED(CoGetMalloc(1, &allocator))) return false;
  // DidAlloc answers 1 for its own block, 0 for a foreign one and -1 when it cannot tell.
  // Comparing with 1 keeps -1, which would count as true, from passing as ownership.
  const bool ours = allocator->DidAlloc(block) == 1;
  allocator->Release();
  return ours;
}

// Frees a result in the caller's role. Null is accepted in silence, and a pointer of unknown
// origin is reported and left alone, because CoTaskMemFree on it could corrupt the heap.
void FreeReturned(void* block) {
  if (block == nullptr) return;
  if (FromTaskAllocator(block)) {
    CoTaskMemFree(block);
  } else {
    ADD_FAILURE() << "a returned pointer the task allocator did not hand out: " << block;
  }
}

// A returned string as text, freed: "(null)" for none, "(not task memory)"
// for a pointer the proxy did not allocate.
WString TakeString(LPWSTR text) {
  // The two marker texts raise no failure themselves. They fail the row through its comparison
  // with the expected text, so a row that drops the result of this function checks nothing and
  // merely frees.
  if (text == nullptr) return OLESTR("(null)");
  if (!FromTaskAllocator(text)) return OLESTR("(not task memory)");
  // The scan for the terminator is bounded by the readable memory, so a string that came without
  // one ends the loop at the region's edge instead of crashing.
  const SIZE_T readable = ReadableBytes(text) / sizeof(WCHAR);
  SIZE_T length = 0;
  while (length < readable && text[length] != 0) ++length;
  // The text is copied before the block is freed, and the length found is passed on so that the
  // constructor does not scan for a terminator again.
  WString taken(text, length);
  CoTaskMemFree(text);
  return taken;
}

// A returned array of `count` elements as a vector, freed; empty (and a
// failure) when the pointer does not lead to that many elements.
template <typename T>
std::vector<T> TakeArray(T* array, DWORD count) {
  // A result of no elements has to be a null pointer, not an empty block. A block that came all
  // the same is reported and still freed.
  if (count == 0) {
    EXPECT_EQ(array, nullptr) << "no elements, no array";
    FreeReturned(array);
    return {};
  }
  // A null pointer has 0 readable bytes, so it fails here too whenever elements were expected. The
  // empty vector then fails the row's comparison or its size check, and got[0] must not be used
  // before such a check.
  if (ReadableBytes(array) < count * sizeof(T)) {
    ADD_FAILURE() << "the array of " << count << " elements is not readable at " << array;
    return {};
  }
  // The copy is shallow: strings and VARIANTs inside the elements still point to memory of their
  // own after the array is freed. The row must release those with TakeString or VariantClear.
  std::vector<T> taken(array, array + count);
  FreeReturned(array);
  return taken;
}

// A call with no elements is refused as a whole: true, with every result
// checked to be null, when `count` is 0.
template <typename... Results>
bool RefusedAsEmpty(DWORD count, HRESULT hr, Results*... results) {
  // For any other count nothing is looked at and false sends the row on to its own checks. Rows
  // call this before they use got[0] or want.back(), which need at least one element.
  if (count != 0) return false;
  EXPECT_EQ(hr, E_INVALIDARG);
  // Each result is compared as a plain pointer whatever its element type. One that is not null
  // fails the test and is then freed if it came from the task allocator.
  const auto isNull = [](void* result) {
    EXPECT_EQ(result, nullptr);
    FreeReturned(result);
  };
  (isNull(results), ...);
  return true;
}

// TakeArray frees the array of pointers first, and the copies of those pointers then lead to the
// strings, each a block of its own. An array that cannot be read gives no texts, so the row's
// comparison fails.
std::vector<WString> TakeStrings(LPWSTR* array, DWORD count) {
  std::vector<WString> texts;
  for (LPWSTR text : TakeArray(array, count)) texts.push_back(TakeString(text));
  return texts;
}

using Strings = std::vector<WString>;
using Results = std::vector<HRESULT>;

// The first `count` of `all`.
template <typename T>
std::vector<T> First(DWORD count, std::vector<T> all) {
  // `count` must not exceed the list's size: resize would add value-initialised elements, which
  // for an HRESULT read as S_OK. With 0 the list becomes empty, matching TakeArray's answer for no
  // elements.
  all.resize(count);
  return all;
}

// A data callback and a DA 1.0 advise sink that take what they are given:
// the asynchronous calls need a sink before they answer with their arrays.
class QuietDataSink final : public StackSink<IOPCDataCallback, &IID_IOPCDataCallback> {
 public:
  // The sink is a member of the fixture, not an object freed by its last reference. Cutting the
  // remote connections before its memory goes keeps a late call from the server from reaching a
  // dead object.
  ~QuietDataSink() { CoDisconnectObject(this, 0); }
  // The arrays in these callbacks are [in] parameters and stay the caller's, so the methods have
  // nothing to free.
  STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                              FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }
};

class QuietAdviseSink final : public StackSink<IAdviseSink, &IID_IAdviseSink> {
 public:
  // The same cut is needed here as for the data sink, because the server's calls to this sink
  // arrive through a stub that refers to the object.
  ~QuietAdviseSink() { CoDisconnectObject(this, 0); }
  // The medium belongs to the caller in this notification, so it is not released here.
  STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
  STDMETHODIMP_(void) OnRename(IMoniker*) override {}
  STDMETHODIMP_(void) OnSave() override {}
  STDMETHODIMP_(void) OnClose() override {}
};

// The plant's items every row's group holds, in this order, with client
// handles 1, 2 and 3.
const WCHAR* const kItemIds[] = {OLESTR("Boiler1.Pump1.Speed"), OLESTR("Plant.Status"),
                                 OLESTR("Boiler1.Pump1.Running")};
// These types run parallel to kItemIds. Rows compare element i with kItemTypes[i], so both lists
// must keep one order and one length.
const VARTYPE kItemTypes[] = {VT_R8, VT_BSTR, VT_BOOL};
// This bounds each local array in the rows and is the largest element count a case is given.
// Raising it needs more items, more types and longer expected lists.
constexpr DWORD kMaxElements = 3;

// What a row works with: the server, a group of the three items with its
// interfaces, and both kinds of data sink advised.
struct Plant {
  // The pointer is borrowed from the suite, which is why it is not a Ref and no row releases it.
  IOPCServer* server = nullptr;
  // Zero means that no group was made; TearDown relies on this when SetUp stops early.
  OPCHANDLE group = 0;
  OPCHANDLE items[kMaxElements] = {};
  Ref<IOPCItemMgt> itemMgt;
  Ref<IConnectionPoint> dataPoint;
  DWORD dataCookie = 0;
  Ref<IDataObject> dataObject;
  // Position matters: SetUp puts the connection for data first and the one for write completion
  // second, and the two IOPCAsyncIO rows pick theirs by index 0 and 1.
  std::vector<DWORD> adviseConnections;

  template <typename T>
  static HRESULT Get(IUnknown* from, REFIID iid, Ref<T>& to) {
    // The reference obtained is left in `to`, so a row's local Ref gives the interface back on
    // every way out, a failed ASSERT included.
    return from->QueryInterface(iid, to.out());
  }
  // Item definitions of the group's items (the first `count`).
  std::vector<OPCITEMDEF> Definitions(DWORD count) const {
    // The three definitions are filled before the list is cut, so a smaller count gives a prefix
    // in the order of kItemIds.
    std::vector<OPCITEMDEF> definitions(kMaxElements);
    for (DWORD i = 0; i < kMaxElements; ++i) {
      // The structure wants a writable string pointer although item IDs are input only, hence the
      // cast of a constant.
      definitions[i].szItemID = const_cast<LPWSTR>(kItemIds[i]);
      definitions[i].bActive = TRUE;
      definitions[i].hClient = i + 1;
    }
    // The one element kept for a count of 0 also makes back() valid, which the AddItems row uses
    // before it knows whether the call was refused.
    definitions.resize(count > 0 ? count : 1);  // a count of 0 still passes an array
    return definitions;
  }
};

using RowCall = void (*)(Plant& plant, DWORD count, OutFrame& frame);

// A lambda converts to RowCall only if it captures nothing, so whatever a row needs has to come in
// through its three arguments. A row that is not counted receives 1 and leaves the count unused.
struct Row {
  const char* method;
  bool counted;  // run with 0, 1 and 3 elements
  RowCall call;
};

// An enumerator's Next over an enumerator of at least three elements: the
// first `count` of `want`.
template <typename Enumerator, typename Element>
void ExpectNext(Enumerator* enumerator, DWORD count, OutFrame& frame, Element* elements, const Strings& want,
                WString (*text)(Element)) {
  // The fetched count is drawn from the frame, but the elements are the caller's own array: these
  // Next methods fill it in place and return no pointer to a new one.
  ULONG* fetched = frame.Out<ULONG>();
  // With a count of 0 this still expects S_OK and nothing fetched. A failed ASSERT leaves just
  // this helper, and the row that called it carries on.
  ASSERT_EQ(enumerator->Next(count, elements, fetched), S_OK);
  ASSERT_EQ(*fetched, count);
  Strings got;
  // `text` takes over each element: TakeString frees a string and ReleasedName releases an
  // interface. Elements must therefore not be released again by the row.
  for (ULONG i = 0; i < count; ++i) got.push_back(text(elements[i]));
  EXPECT_EQ(got, First(count, want));
}

// The name of the group behind `group`, whose reference it releases.
WString ReleasedName(IUnknown* group) {
  // The reference passed in is given up on each path, including a group that lacks the state
  // interface. A null pointer yields the marker text, which fails the caller's comparison.
  Ref<IOPCGroupStateMgt> state;
  if (group == nullptr || FAILED(group->QueryInterface(IID_IOPCGroupStateMgt, state.out()))) {
    if (group != nullptr) group->Release();
    return OLESTR("(no group)");
  }
  // From here on the Ref's own reference keeps the group alive for GetState.
  group->Release();
  // GetState hands back eight results together, so each needs a variable though the name alone is
  // used. They are plain locals because this helper reads a name and is not itself under test.
  DWORD rate = 0, locale = 0;
  BOOL active = FALSE;
  LPWSTR name = nullptr;
  LONG bias = 0;
  FLOAT deadband = 0;
  OPCHANDLE client = 0, serverHandle = 0;
  if (FAILED(state->GetState(&rate, &active, &name, &bias, &deadband, &locale, &client, &serverHandle)))
    return OLESTR("(no state)");
  return TakeString(name);
}

// --- The server object ---------------------------------------------------------

const Row kServerRows[] = {
    {"IOPCCommon::QueryAvailableLocaleIDs", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCCommon> common;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCCommon, common), S_OK);
       DWORD* count = frame.Out<DWORD>();
       LCID** locales = frame.Out<LCID*>();
       ASSERT_EQ(common->QueryAvailableLocaleIDs(count, locales), S_OK);
       // The count is asserted before it is used as the length of the array, so a wrong count ends
       // the row instead of driving the copy.
       ASSERT_EQ(*count, 1u);
       EXPECT_EQ(TakeArray(*locales, *count), std::vector<LCID>{0x800});
     }},
    {"IOPCCommon::GetErrorString", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCCommon> common;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCCommon, common), S_OK);
       LPWSTR* text = frame.Out<LPWSTR>();
       ASSERT_EQ(common->GetErrorString(OPC_E_UNKNOWNITEMID, text), S_OK);
       EXPECT_EQ(
           TakeString(*text),
           OLESTR(
               "OPC_E_UNKNOWNITEMID: The item definition does not exist within the servers address space"));
     }},
    {"IOPCServer::GetErrorString", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       LPWSTR* text = frame.Out<LPWSTR>();
       ASSERT_EQ(plant.server->GetErrorString(OPC_E_UNKNOWNITEMID, 0x409, text), S_OK);
       EXPECT_EQ(
           TakeString(*text),
           OLESTR(
               "OPC_E_UNKNOWNITEMID: The item definition does not exist within the servers address space"));
     }},
    {"IOPCServer::GetStatus", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       OPCSERVERSTATUS** status = frame.Out<OPCSERVERSTATUS*>();
       ASSERT_EQ(plant.server->GetStatus(status), S_OK);
       // A single structure is treated as an array of one and so gets the same checks for
       // readability and ownership.
       const std::vector<OPCSERVERSTATUS> taken = TakeArray(*status, 1);
       ASSERT_EQ(taken.size(), 1u);
       EXPECT_EQ(taken[0].dwServerState, OPC_STATUS_RUNNING);
       // The vendor text is a block apart from the structure, which is already freed; the copied
       // pointer is still good and is freed here.
       EXPECT_EQ(TakeString(taken[0].szVendorInfo), OLESTR("Orvane demo plant"));
     }},
    {"IOPCServer::AddGroup", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       OPCHANDLE* handle = frame.Out<OPCHANDLE>();
       DWORD* rate = frame.Out<DWORD>();
       IUnknown** group = frame.Out<IUnknown*>();
       ASSERT_EQ(plant.server->AddGroup(OLESTR("Added"), FALSE, 1000, 5, nullptr, nullptr, 0x409, handle,
                                        rate, IID_IOPCGroupStateMgt, group),
                 S_OK);
       EXPECT_NE(*handle, 0u);
       EXPECT_EQ(*rate, 1000u);
       // Reading the name proves that the pointer works as the interface asked for. It also gives
       // up the group's reference, which has to happen before the unforced RemoveGroup that is
       // expected to answer S_OK.
       EXPECT_EQ(ReleasedName(*group), OLESTR("Added"));
       EXPECT_EQ(plant.server->RemoveGroup(*handle, FALSE), S_OK);
     }},
    {"IOPCServer::GetGroupByName", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       IUnknown** group = frame.Out<IUnknown*>();
       ASSERT_EQ(plant.server->GetGroupByName(OLESTR("OutParameters"), IID_IOPCItemMgt, group), S_OK);
       EXPECT_EQ(ReleasedName(*group), OLESTR("OutParameters"));
       // The refused lookup gets a fresh variable, since *group still holds the pointer released
       // just before and could not show a null result.
       IUnknown** none = frame.Out<IUnknown*>();
       EXPECT_EQ(plant.server->GetGroupByName(OLESTR("NoSuchGroup"), IID_IOPCItemMgt, none), E_INVALIDARG);
       EXPECT_EQ(*none, nullptr);
     }},
    {"IOPCServer::CreateGroupEnumerator", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       // Two more groups: three to enumerate.
       OPCHANDLE more[2] = {};
       // The revised rate and the group pointers are plain locals here: AddGroup has a row of its
       // own, and this one is about the enumerators.
       DWORD rate = 0;
       Ref<IUnknown> unused;
       ASSERT_EQ(plant.server->AddGroup(OLESTR("Second"), FALSE, 1000, 0, nullptr, nullptr, 0x409, &more[0],
                                        &rate, IID_IUnknown, reinterpret_cast<IUnknown**>(unused.out())),
                 S_OK);
       ASSERT_EQ(plant.server->AddGroup(OLESTR("Third"), FALSE, 1000, 0, nullptr, nullptr, 0x409, &more[1],
                                        &rate, IID_IUnknown, reinterpret_cast<IUnknown**>(unused.out())),
                 S_OK);
       // The reference left from AddGroup is dropped before the groups are enumerated and removed
       // without force.
       unused.reset();
       const Strings names = {OLESTR("OutParameters"), OLESTR("Second"), OLESTR("Third")};
       {
         IUnknown** enumerator = frame.Out<IUnknown*>();
         ASSERT_EQ(plant.server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumString, enumerator), S_OK);
         // out() gives the address of the Ref's pointer, and the returned interface is stored
         // there without another AddRef, so the Ref owns the reference the call handed over. This
         // is valid only because the pointer already is the interface named by the IID passed.
         Ref<IEnumString> strings;
         *strings.out() = *enumerator;
         LPOLESTR got[kMaxElements] = {};
         // The names are expected in the order the groups were made. With a count of 1 only
         // "OutParameters" is compared.
         ExpectNext(strings.get(), count, frame, got, names, TakeString);
       }
       {
         // The enumerator holds the groups: released before they are removed.
         IUnknown** enumerator = frame.Out<IUnknown*>();
         ASSERT_EQ(plant.server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown, enumerator), S_OK);
         Ref<IEnumUnknown> groups;
         *groups.out() = *enumerator;
         IUnknown* got[kMaxElements] = {};
         // ReleasedName gives back each group reference that Next handed out; one kept here would
         // still be held when the groups are removed.
         ExpectNext(groups.get(), count, frame, got, names, ReleasedName);
       }
       for (OPCHANDLE handle : more) EXPECT_EQ(plant.server->RemoveGroup(handle, FALSE), S_OK);
     }},
    {"IConnectionPointContainer::EnumConnectionPoints", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IConnectionPointContainer> container;
       ASSERT_EQ(plant.Get(plant.server, IID_IConnectionPointContainer, container), S_OK);
       IEnumConnectionPoints** points = frame.Out<IEnumConnectionPoints*>();
       ASSERT_EQ(container->EnumConnectionPoints(points), S_OK);
       Ref<IEnumConnectionPoints> enumerator;
       *enumerator.out() = *points;
       // One point, the shutdown sink's: asked for 3, it gives that one.
       IConnectionPoint* got[kMaxElements] = {};
       ULONG* fetched = frame.Out<ULONG>();
       // A count of 0 gives S_OK and none, 1 gives S_OK and one, and 3 gives S_FALSE and one.
       // ExpectNext demands a full answer, so it does not fit this enumerator.
       ASSERT_EQ(enumerator->Next(count, got, fetched), count <= 1 ? S_OK : S_FALSE);
       ASSERT_EQ(*fetched, count < 1 ? 0u : 1u);
       // Only the first *fetched entries hold interfaces, each with a reference to release.
       for (ULONG i = 0; i < *fetched; ++i) {
         IID iid = {};
         EXPECT_EQ(got[i]->GetConnectionInterface(&iid), S_OK);
         EXPECT_TRUE(IsEqualIID(iid, IID_IOPCShutdown));
         got[i]->Release();
       }
     }},
    {"IOPCBrowseServerAddressSpace::BrowseOPCItemIDs", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCBrowseServerAddressSpace> browse;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCBrowseServerAddressSpace, browse), S_OK);
       // The browse position is kept by the server between calls, so the listing below means the
       // branches under Boiler1. The move has to come first.
       ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, OLESTR("Boiler1")), S_OK);
       LPENUMSTRING* strings = frame.Out<LPENUMSTRING>();
       ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_BRANCH, OLESTR(""), VT_EMPTY, 0, strings), S_OK);
       Ref<IEnumString> enumerator;
       *enumerator.out() = *strings;
       LPOLESTR got[kMaxElements] = {};
       ExpectNext(enumerator.get(), count, frame, got, {OLESTR("Pump1"), OLESTR("Pump2"), OLESTR("Pump3")},
                  TakeString);
     }},
    {"IOPCBrowseServerAddressSpace::GetItemID", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCBrowseServerAddressSpace> browse;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCBrowseServerAddressSpace, browse), S_OK);
       ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, OLESTR("Boiler1")), S_OK);
       LPWSTR* itemId = frame.Out<LPWSTR>();
       // The name given is relative to the position set above: "Pump1" under "Boiler1" comes back
       // as "Boiler1.Pump1".
       ASSERT_EQ(browse->GetItemID(const_cast<LPWSTR>(OLESTR("Pump1")), itemId), S_OK);
       EXPECT_EQ(TakeString(*itemId), OLESTR("Boiler1.Pump1"));
     }},
    {"IOPCBrowseServerAddressSpace::BrowseAccessPaths", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCBrowseServerAddressSpace> browse;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCBrowseServerAddressSpace, browse), S_OK);
       LPENUMSTRING* paths = frame.Out<LPENUMSTRING>();
       EXPECT_EQ(browse->BrowseAccessPaths(kItemIds[0], paths), E_NOTIMPL);
       EXPECT_EQ(*paths, nullptr);
     }},
    {"IOPCItemProperties::QueryAvailableProperties", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCItemProperties> properties;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCItemProperties, properties), S_OK);
       DWORD* count = frame.Out<DWORD>();
       DWORD** ids = frame.Out<DWORD*>();
       LPWSTR** descriptions = frame.Out<LPWSTR*>();
       VARTYPE** types = frame.Out<VARTYPE*>();
       ASSERT_EQ(properties->QueryAvailableProperties(const_cast<LPWSTR>(kItemIds[0]), count, ids,
                                                      descriptions, types),
                 S_OK);
       // One count governs three parallel arrays, so it is fixed before each of them is taken with
       // it.
       ASSERT_EQ(*count, 10u);
       EXPECT_EQ(TakeArray(*ids, *count), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 100, 101, 102, 103}));
       EXPECT_EQ(
           TakeStrings(*descriptions, *count),
           (Strings{OLESTR("Item Canonical Data Type"), OLESTR("Item Value"), OLESTR("Item Quality"),
                    OLESTR("Item Timestamp"), OLESTR("Item Access Rights"), OLESTR("Server Scan Rate"),
                    OLESTR("EU Units"), OLESTR("Item Description"), OLESTR("High EU"), OLESTR("Low EU")}));
       // Only the number of types is compared. Taking the array still checks its pointer and frees
       // it.
       EXPECT_EQ(TakeArray(*types, *count).size(), 10u);
     }},
    {"IOPCItemProperties::GetItemProperties", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCItemProperties> properties;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCItemProperties, properties), S_OK);
       // The order lets one element show a string value and three show a string, a number and a
       // property that does not exist.
       DWORD wanted[kMaxElements] = {101, 1, 9999};  // description, canonical type, none
       VARIANT** values = frame.Out<VARIANT*>();
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr =
           properties->GetItemProperties(const_cast<LPWSTR>(kItemIds[0]), count, wanted, values, errors);
       if (RefusedAsEmpty(count, hr, *values, *errors)) return;
       // The whole call is expected to answer S_OK even with the unknown property 9999 in the
       // list; that failure shows only in its own error. LookupItemIDs below answers S_FALSE
       // instead.
       ASSERT_EQ(hr, S_OK);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALID_PID}));
       std::vector<VARIANT> got = TakeArray(*values, count);
       ASSERT_EQ(got.size(), count);
       ASSERT_EQ(got[0].vt, VT_BSTR);
       EXPECT_EQ(WString(got[0].bstrVal), OLESTR("Shaft speed"));
       if (count == 3) {
         EXPECT_EQ(got[1].vt, VT_I2);
         // The value of this property is itself a type number, so a VT_I2 variant carries VT_R8,
         // the type listed for this item in kItemTypes.
         EXPECT_EQ(got[1].iVal, VT_R8);
         EXPECT_EQ(got[2].vt, VT_EMPTY);
       }
       // The array is gone already, but the BSTR inside a value is still owned by this copy.
       for (VARIANT& value : got) VariantClear(&value);
     }},
    {"IOPCItemProperties::LookupItemIDs", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCItemProperties> properties;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCItemProperties, properties), S_OK);
       DWORD wanted[kMaxElements] = {1, 101, 9999};
       LPWSTR** itemIds = frame.Out<LPWSTR*>();
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr =
           properties->LookupItemIDs(const_cast<LPWSTR>(kItemIds[0]), count, wanted, itemIds, errors);
       if (RefusedAsEmpty(count, hr, *itemIds, *errors)) return;
       // No property of a plant tag is an item of its own.
       ASSERT_EQ(hr, S_FALSE);
       // A null string inside a valid array is what is expected: with three elements, the array
       // has three null pointers and each reads as "(null)".
       EXPECT_EQ(TakeStrings(*itemIds, count), Strings(count, OLESTR("(null)")));
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_FALSE, S_FALSE, OPC_E_INVALID_PID}));
     }},
};

// --- The group object ------------------------------------------------------------

const Row kGroupRows[] = {
    {"IOPCGroupStateMgt::GetState", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCGroupStateMgt> state;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCGroupStateMgt, state), S_OK);
       DWORD* rate = frame.Out<DWORD>();
       BOOL* active = frame.Out<BOOL>();
       LPWSTR* name = frame.Out<LPWSTR>();
       LONG* bias = frame.Out<LONG>();
       FLOAT* deadband = frame.Out<FLOAT>();
       DWORD* locale = frame.Out<DWORD>();
       OPCHANDLE* client = frame.Out<OPCHANDLE>();
       OPCHANDLE* serverHandle = frame.Out<OPCHANDLE>();
       // The eight results lie in neighbouring slots, so a write that runs over one of them is
       // reported with that variable's number.
       ASSERT_EQ(state->GetState(rate, active, name, bias, deadband, locale, client, serverHandle), S_OK);
       EXPECT_EQ(TakeString(*name), OLESTR("OutParameters"));
       // The expected values are those SetUp passed to AddGroup: rate 100, active, locale 0x409
       // and client handle 42. Bias and deadband are fetched but not compared.
       EXPECT_EQ(*rate, 100u);
       EXPECT_EQ(*active, TRUE);
       EXPECT_EQ(*locale, 0x409u);
       EXPECT_EQ(*client, 42u);
       EXPECT_EQ(*serverHandle, plant.group);
     }},
    {"IOPCGroupStateMgt::CloneGroup", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCGroupStateMgt> state;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCGroupStateMgt, state), S_OK);
       IUnknown** clone = frame.Out<IUnknown*>();
       ASSERT_EQ(state->CloneGroup(OLESTR("Clone"), IID_IOPCGroupStateMgt, clone), S_OK);
       ASSERT_NE(*clone, nullptr);
       // The clone's handle, to remove it; its name tells it crossed whole.
       Ref<IOPCGroupStateMgt> cloned;
       *cloned.out() = *clone;
       // The clone's state goes into plain locals, because GetState has its own row; only its name
       // and server handle are needed here.
       DWORD rate = 0, locale = 0;
       BOOL active = FALSE;
       LPWSTR name = nullptr;
       LONG bias = 0;
       FLOAT deadband = 0;
       OPCHANDLE client = 0, serverHandle = 0;
       ASSERT_EQ(cloned->GetState(&rate, &active, &name, &bias, &deadband, &locale, &client, &serverHandle),
                 S_OK);
       EXPECT_EQ(TakeString(name), OLESTR("Clone"));
       // The clone's last reference held here goes before the removal without force, as in the
       // AddGroup row.
       cloned.reset();
       EXPECT_EQ(plant.server->RemoveGroup(serverHandle, FALSE), S_OK);
     }},
    {"IOPCItemMgt::AddItems", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       std::vector<OPCITEMDEF> definitions = plant.Definitions(count);
       // With three elements the IDs are Speed, Status and one unknown, so the errors are S_OK,
       // S_OK and OPC_E_UNKNOWNITEMID. With one element the unknown ID is the only one, and the
       // loop over good results does not run.
       definitions.back().szItemID = const_cast<LPWSTR>(OLESTR("Boiler1.Pump1.Nothing"));
       OPCITEMRESULT** results = frame.Out<OPCITEMRESULT*>();
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = plant.itemMgt->AddItems(count, definitions.data(), results, errors);
       if (RefusedAsEmpty(count, hr, *results, *errors)) return;
       // The last definition names no item.
       ASSERT_EQ(hr, S_FALSE);
       Results want(count, S_OK);
       want.back() = OPC_E_UNKNOWNITEMID;
       EXPECT_EQ(TakeArray(*errors, count), want);
       const std::vector<OPCITEMRESULT> got = TakeArray(*results, count);
       ASSERT_EQ(got.size(), count);
       // Writing i + 1 < count leaves out the failed last element without subtracting from an
       // unsigned count.
       for (DWORD i = 0; i + 1 < count; ++i) {
         EXPECT_NE(got[i].hServer, 0u);
         EXPECT_EQ(got[i].vtCanonicalDataType, kItemTypes[i]);
         EXPECT_EQ(got[i].pBlob, nullptr);
       }
     }},
    {"IOPCItemMgt::ValidateItems", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       std::vector<OPCITEMDEF> definitions = plant.Definitions(count);
       OPCITEMRESULT** results = frame.Out<OPCITEMRESULT*>();
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = plant.itemMgt->ValidateItems(count, definitions.data(), FALSE, results, errors);
       if (RefusedAsEmpty(count, hr, *results, *errors)) return;
       ASSERT_EQ(hr, S_OK);
       EXPECT_EQ(TakeArray(*errors, count), Results(count, S_OK));
       const std::vector<OPCITEMRESULT> got = TakeArray(*results, count);
       ASSERT_EQ(got.size(), count);
       for (DWORD i = 0; i < count; ++i) {
         EXPECT_EQ(got[i].vtCanonicalDataType, kItemTypes[i]);
         // The items can be read but not written, which is also why the IOPCSyncIO::Write row
         // expects OPC_E_BADRIGHTS.
         EXPECT_EQ(got[i].dwAccessRights, static_cast<DWORD>(OPC_READABLE));
       }
     }},
    // The calls that answer an error array only: the group's items, the
    // last handle of three one no item has.
    {"IOPCItemMgt::RemoveItems", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       // Removing two of the group's items does not disturb other rows, because every case gets a
       // new group from SetUp.
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = plant.itemMgt->RemoveItems(count, handles, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       // Partial success is S_FALSE: with one element the handle is good and the call gives S_OK,
       // while with three the last handle fails and the first two still succeed.
       EXPECT_EQ(hr, count < 3 ? S_OK : S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
    {"IOPCItemMgt::SetActiveState", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = plant.itemMgt->SetActiveState(count, handles, FALSE, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       EXPECT_EQ(hr, count < 3 ? S_OK : S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
    {"IOPCItemMgt::SetClientHandles", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       OPCHANDLE clients[kMaxElements] = {11, 12, 13};
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = plant.itemMgt->SetClientHandles(count, handles, clients, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       EXPECT_EQ(hr, count < 3 ? S_OK : S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
    {"IOPCItemMgt::SetDatatypes", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       VARTYPE types[kMaxElements] = {VT_BSTR, VT_BSTR, VT_BSTR};
       HRESULT** errors = frame.Out<HRESULT*>();
       // The first item is a VT_R8 by nature and is asked for as text, so S_OK for it means the
       // server accepts a requested type other than the canonical one.
       const HRESULT hr = plant.itemMgt->SetDatatypes(count, handles, types, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       EXPECT_EQ(hr, count < 3 ? S_OK : S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
    {"IOPCItemMgt::CreateEnumerator", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       IUnknown** unknown = frame.Out<IUnknown*>();
       ASSERT_EQ(plant.itemMgt->CreateEnumerator(IID_IEnumOPCItemAttributes, unknown), S_OK);
       Ref<IEnumOPCItemAttributes> enumerator;
       *enumerator.out() = *unknown;
       // The enumerator is cloned before anything is read from it, so the clone starts at the
       // first item.
       IEnumOPCItemAttributes** clone = frame.Out<IEnumOPCItemAttributes*>();
       ASSERT_EQ(enumerator->Clone(clone), S_OK);
       Ref<IEnumOPCItemAttributes> cloned;
       *cloned.out() = *clone;
       // The clone's elements, one array of `fetched` structures.
       OPCITEMATTRIBUTES** entries = frame.Out<OPCITEMATTRIBUTES*>();
       ULONG* fetched = frame.Out<ULONG>();
       // Unlike the string enumerator, this Next allocates the array itself and returns it through
       // `entries`, which is why the pointer is drawn from the frame. With a count of 0 it must
       // stay null.
       ASSERT_EQ(cloned->Next(count, entries, fetched), S_OK);
       ASSERT_EQ(*fetched, count);
       std::vector<OPCITEMATTRIBUTES> got = TakeArray(*entries, count);
       ASSERT_EQ(got.size(), count);
       const Strings names = {OLESTR("Speed"), OLESTR("Status"), OLESTR("Running")};
       for (DWORD i = 0; i < count; ++i) {
         EXPECT_EQ(got[i].hClient, i + 1);
         EXPECT_EQ(got[i].hServer, plant.items[i]);
         EXPECT_EQ(got[i].vtCanonicalDataType, kItemTypes[i]);
         EXPECT_EQ(TakeString(got[i].szItemID), names[i]);
         // The access path and the EU information are not compared; these two calls only free what
         // each element owns.
         TakeString(got[i].szAccessPath);
         VariantClear(&got[i].vEUInfo);
       }
     }},
    {"IOPCSyncIO::Read", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCSyncIO> io;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCSyncIO, io), S_OK);
       OPCITEMSTATE** states = frame.Out<OPCITEMSTATE*>();
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = io->Read(OPC_DS_DEVICE, count, plant.items, states, errors);
       if (RefusedAsEmpty(count, hr, *states, *errors)) return;
       ASSERT_EQ(hr, S_OK);
       EXPECT_EQ(TakeArray(*errors, count), Results(count, S_OK));
       std::vector<OPCITEMSTATE> got = TakeArray(*states, count);
       ASSERT_EQ(got.size(), count);
       for (DWORD i = 0; i < count; ++i) {
         EXPECT_EQ(got[i].hClient, i + 1);
         EXPECT_EQ(got[i].vDataValue.vt, kItemTypes[i]);
         // The type is checked for each value but its content is not. A string must at least have
         // come with a BSTR.
         if (got[i].vDataValue.vt == VT_BSTR) {
           EXPECT_NE(got[i].vDataValue.bstrVal, nullptr);
         }
         VariantClear(&got[i].vDataValue);
       }
     }},
    // Writes to items a client may not write: each refused, none changed.
    {"IOPCSyncIO::Write", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCSyncIO> io;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCSyncIO, io), S_OK);
       VARIANT values[kMaxElements] = {};
       // Each value has the type of the item it is meant for, so the refusal expected below comes
       // from the access rights and not from a type that does not fit.
       values[0].vt = VT_R8;
       values[0].dblVal = 1.5;
       values[1].vt = VT_BSTR;
       values[1].bstrVal = SysAllocString(OLESTR("Stopped"));
       values[2].vt = VT_BOOL;
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = io->Write(count, plant.items, values, errors);
       // The caller still owns the [in] values after the call. Clearing here, ahead of the early
       // return for a count of 0, frees the string on that path too.
       VariantClear(&values[1]);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       // S_FALSE is expected even though not one write succeeded, so the single errors have to be
       // read to know that.
       EXPECT_EQ(hr, S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), Results(count, OPC_E_BADRIGHTS));
     }},
    {"IOPCAsyncIO2::Read", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCAsyncIO2> io;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCAsyncIO2, io), S_OK);
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       // The cancel ID is drawn from the frame for its canaries; its value is not compared.
       DWORD* cancelId = frame.Out<DWORD>();
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = io->Read(count, handles, 7, cancelId, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       EXPECT_EQ(hr, count < 3 ? S_OK : S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
    {"IOPCAsyncIO2::Write", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCAsyncIO2> io;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCAsyncIO2, io), S_OK);
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       VARIANT values[kMaxElements] = {};
       for (VARIANT& value : values) value.vt = VT_I4;
       DWORD* cancelId = frame.Out<DWORD>();
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = io->Write(count, handles, values, 8, cancelId, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       // Each write's own result comes with the completion; the call
       // answers for the handles.
       EXPECT_EQ(hr, count < 3 ? S_OK : S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
    {"IOPCAsyncIO::Read", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCAsyncIO> io;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCAsyncIO, io), S_OK);
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       DWORD* transaction = frame.Out<DWORD>();
       HRESULT** errors = frame.Out<HRESULT*>();
       // The first connection is the one advised with the data format, which this request names as
       // the place for its answer.
       const HRESULT hr =
           io->Read(plant.adviseConnections[0], OPC_DS_CACHE, count, handles, transaction, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       // A handle of no item refuses the whole request, and still answers
       // with the per-item errors.
       EXPECT_EQ(hr, count < 3 ? S_OK : OPC_E_INVALIDHANDLE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
    {"IOPCAsyncIO::Write", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCAsyncIO> io;
       ASSERT_EQ(plant.Get(plant.itemMgt.get(), IID_IOPCAsyncIO, io), S_OK);
       OPCHANDLE handles[kMaxElements] = {plant.items[0], plant.items[1], 0xBADBAD};
       VARIANT values[kMaxElements] = {};
       for (VARIANT& value : values) value.vt = VT_I4;
       DWORD* transaction = frame.Out<DWORD>();
       HRESULT** errors = frame.Out<HRESULT*>();
       // The second connection is used because it was advised with the write-complete format.
       const HRESULT hr = io->Write(plant.adviseConnections[1], count, handles, values, transaction, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       EXPECT_EQ(hr, count < 3 ? S_OK : OPC_E_INVALIDHANDLE);
       EXPECT_EQ(TakeArray(*errors, count), First(count, Results{S_OK, S_OK, OPC_E_INVALIDHANDLE}));
     }},
};

// --- Alarms and events -----------------------------------------------------------

const Row kEventRows[] = {
    {"IOPCEventServer::GetStatus", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       OPCEVENTSERVERSTATUS** status = frame.Out<OPCEVENTSERVERSTATUS*>();
       ASSERT_EQ(events->GetStatus(status), S_OK);
       const std::vector<OPCEVENTSERVERSTATUS> taken = TakeArray(*status, 1);
       ASSERT_EQ(taken.size(), 1u);
       EXPECT_EQ(taken[0].dwServerState, OPCAE_STATUS_RUNNING);
       EXPECT_EQ(TakeString(taken[0].szVendorInfo), OLESTR("Orvane demo plant"));
     }},
    {"IOPCEventServer::CreateEventSubscription", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       IUnknown** subscription = frame.Out<IUnknown*>();
       DWORD* bufferTime = frame.Out<DWORD>();
       DWORD* maxSize = frame.Out<DWORD>();
       ASSERT_EQ(events->CreateEventSubscription(FALSE, 0, 0, 9, IID_IOPCEventSubscriptionMgt, subscription,
                                                 bufferTime, maxSize),
                 S_OK);
       Ref<IOPCEventSubscriptionMgt> mgt;
       *mgt.out() = *subscription;
       ASSERT_NE(mgt.get(), nullptr);
       // The library keeps its filter and returned attributes; with no
       // filter set, every list comes back empty, as no array.
       DWORD* eventType = frame.Out<DWORD>();
       DWORD* categoryCount = frame.Out<DWORD>();
       DWORD** categories = frame.Out<DWORD*>();
       // These four counts stay outside the frame: nine slots are taken by this row already, and
       // four more would exceed its ten.
       DWORD low = 0, high = 0, areaCount = 0, sourceCount = 0;
       LPWSTR** areas = frame.Out<LPWSTR*>();
       LPWSTR** sources = frame.Out<LPWSTR*>();
       EXPECT_EQ(mgt->GetFilter(eventType, categoryCount, categories, &low, &high, &areaCount, areas,
                                &sourceCount, sources),
                 S_OK);
       EXPECT_EQ(*eventType, static_cast<DWORD>(OPC_ALL_EVENTS));
       EXPECT_EQ(*categories, nullptr);
       EXPECT_EQ(*areas, nullptr);
       EXPECT_EQ(*sources, nullptr);
       DWORD attributeCount = 0;
       DWORD** attributes = frame.Out<DWORD*>();
       // Category 99 is refused, and the check that follows needs the array pointer to be null
       // after that failure.
       EXPECT_EQ(mgt->GetReturnedAttributes(99, &attributeCount, attributes), E_INVALIDARG);
       EXPECT_EQ(*attributes, nullptr);
     }},
    // The default event handling's categories: none of the tracking type,
    // one simple, all three.
    {"IOPCEventServer::QueryEventCategories", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       // The count is not passed to the server; it selects an event type known to have that many
       // categories. A count of 1 asks for simple events and gets category 1, "System Message".
       const DWORD eventType = count == 0   ? OPC_TRACKING_EVENT
                               : count == 1 ? OPC_SIMPLE_EVENT
                                            : OPC_ALL_EVENTS;
       DWORD* got = frame.Out<DWORD>();
       DWORD** ids = frame.Out<DWORD*>();
       LPWSTR** descriptions = frame.Out<LPWSTR*>();
       ASSERT_EQ(events->QueryEventCategories(eventType, got, ids, descriptions), S_OK);
       ASSERT_EQ(*got, count);
       EXPECT_EQ(TakeArray(*ids, count), First(count, std::vector<DWORD>{1, 2, 3}));
       EXPECT_EQ(TakeStrings(*descriptions, count),
                 First(count, Strings{OLESTR("System Message"), OLESTR("Level"), OLESTR("Discrete")}));
     }},
    {"IOPCEventServer::QueryConditionNames", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       DWORD* count = frame.Out<DWORD>();
       LPWSTR** names = frame.Out<LPWSTR*>();
       // Category 2 is the one the row above lists as "Level", and its only condition bears the
       // same name.
       ASSERT_EQ(events->QueryConditionNames(2, count, names), S_OK);
       ASSERT_EQ(*count, 1u);
       EXPECT_EQ(TakeStrings(*names, *count), Strings{OLESTR("Level")});
       // The refused query needs its own array variable, because *names still holds the address of
       // the array just freed.
       LPWSTR** none = frame.Out<LPWSTR*>();
       EXPECT_EQ(events->QueryConditionNames(99, count, none), E_INVALIDARG);
       EXPECT_EQ(*none, nullptr);
     }},
    {"IOPCEventServer::QuerySubConditionNames", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       DWORD* count = frame.Out<DWORD>();
       LPWSTR** names = frame.Out<LPWSTR*>();
       ASSERT_EQ(events->QuerySubConditionNames(const_cast<LPWSTR>(OLESTR("Level")), count, names), S_OK);
       ASSERT_EQ(*count, 4u);
       EXPECT_EQ(TakeStrings(*names, *count), (Strings{OLESTR("Low Low Limit"), OLESTR("Low Limit"),
                                                       OLESTR("High Limit"), OLESTR("High High Limit")}));
       LPWSTR** none = frame.Out<LPWSTR*>();
       ASSERT_EQ(events->QuerySubConditionNames(const_cast<LPWSTR>(OLESTR("Discrete Alarm")), count, none),
                 E_INVALIDARG);
       // The same count variable held 4 from the first query, so a 0 here proves that the refused
       // call wrote it.
       EXPECT_EQ(*count, 0u);
       EXPECT_EQ(*none, nullptr);
     }},
    // What the default event handling refuses, or does not offer, answers
    // with every array null.
    {"IOPCEventServer::QuerySourceConditions", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       DWORD* count = frame.Out<DWORD>();
       LPWSTR** names = frame.Out<LPWSTR*>();
       EXPECT_EQ(events->QuerySourceConditions(const_cast<LPWSTR>(OLESTR("No.Such.Tag")), count, names),
                 E_INVALIDARG);
       EXPECT_EQ(*names, nullptr);
     }},
    {"IOPCEventServer::QueryEventAttributes", false,
     [](Plant& plant, DWORD, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       DWORD* count = frame.Out<DWORD>();
       DWORD** ids = frame.Out<DWORD*>();
       LPWSTR** descriptions = frame.Out<LPWSTR*>();
       VARTYPE** types = frame.Out<VARTYPE*>();
       EXPECT_EQ(events->QueryEventAttributes(99, count, ids, descriptions, types), E_INVALIDARG);
       EXPECT_EQ(*ids, nullptr);
       EXPECT_EQ(*descriptions, nullptr);
       EXPECT_EQ(*types, nullptr);
     }},
    {"IOPCEventServer::TranslateToItemIDs", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       DWORD attributes[kMaxElements] = {1, 2, 3};
       LPWSTR** itemIds = frame.Out<LPWSTR*>();
       LPWSTR** nodes = frame.Out<LPWSTR*>();
       CLSID** classes = frame.Out<CLSID*>();
       // The answer is the same for 0, 1 and 3 attributes, so there is no separate path for an
       // empty request as in other counted rows.
       EXPECT_EQ(events->TranslateToItemIDs(const_cast<LPWSTR>(OLESTR("Cooling.Tank1.Level")), 2,
                                            const_cast<LPWSTR>(OLESTR("Level Alarm")),
                                            const_cast<LPWSTR>(OLESTR("Hi")), count, attributes, itemIds,
                                            nodes, classes),
                 E_NOTIMPL);
       EXPECT_EQ(*itemIds, nullptr);
       EXPECT_EQ(*nodes, nullptr);
       EXPECT_EQ(*classes, nullptr);
     }},
    {"IOPCEventServer::GetConditionState", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       DWORD attributes[kMaxElements] = {1, 2, 3};
       OPCCONDITIONSTATE** state = frame.Out<OPCCONDITIONSTATE*>();
       // The refusal is the same at each count here too, and the state pointer has to come back
       // null with it.
       EXPECT_EQ(
           events->GetConditionState(const_cast<LPWSTR>(OLESTR("Cooling.Tank1.Level")),
                                     const_cast<LPWSTR>(OLESTR("Level Alarm")), count, attributes, state),
           E_INVALIDARG);
       EXPECT_EQ(*state, nullptr);
     }},
    // Cookies that are not the conditions' own: one error per condition named.
    {"IOPCEventServer::AckCondition", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       LPWSTR sources[kMaxElements] = {const_cast<LPWSTR>(OLESTR("Cooling.Tank1.Level")),
                                       const_cast<LPWSTR>(OLESTR("Cooling.Tank2.Level")),
                                       const_cast<LPWSTR>(OLESTR("Boiler1.Tank1.Level"))};
       LPWSTR conditions[kMaxElements] = {const_cast<LPWSTR>(OLESTR("Level")),
                                          const_cast<LPWSTR>(OLESTR("Level")),
                                          const_cast<LPWSTR>(OLESTR("Level"))};
       FILETIME times[kMaxElements] = {};
       // The cookies differ from one another and, like the zeroed times, belong to no event the
       // server sent.
       DWORD cookies[kMaxElements] = {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD};
       HRESULT** errors = frame.Out<HRESULT*>();
       const HRESULT hr = events->AckCondition(count, const_cast<LPWSTR>(OLESTR("tester")),
                                               const_cast<LPWSTR>(OLESTR("seen")), sources, conditions, times,
                                               cookies, errors);
       if (RefusedAsEmpty(count, hr, *errors)) return;
       // As with refused writes, the call reports S_FALSE and leaves the failure of each condition
       // to the array: three elements give three times E_INVALIDARG.
       EXPECT_EQ(hr, S_FALSE);
       EXPECT_EQ(TakeArray(*errors, count), Results(count, E_INVALIDARG));
     }},
    // The default object's area browser over the plant's tag tree: the
    // interface pointer, a listing and the two qualified names.
    {"IOPCEventServer::CreateAreaBrowser", true,
     [](Plant& plant, DWORD count, OutFrame& frame) {
       Ref<IOPCEventServer> events;
       ASSERT_EQ(plant.Get(plant.server, IID_IOPCEventServer, events), S_OK);
       IUnknown** made = frame.Out<IUnknown*>();
       ASSERT_EQ(events->CreateAreaBrowser(IID_IOPCEventAreaBrowser, made), S_OK);
       Ref<IOPCEventAreaBrowser> browser;
       *browser.out() = *made;
       ASSERT_NE(browser.get(), nullptr);
       // The browser's position decides what the names below mean, so the steps of this row must
       // keep their order.
       ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, OLESTR("Boiler1")), S_OK);
       LPENUMSTRING* strings = frame.Out<LPENUMSTRING>();
       ASSERT_EQ(browser->BrowseOPCAreas(OPC_AREA, OLESTR("Pump*"), strings), S_OK);
       Ref<IEnumString> enumerator;
       *enumerator.out() = *strings;
       LPOLESTR got[kMaxElements] = {};
       ExpectNext(enumerator.get(), count, frame, got, {OLESTR("Pump1"), OLESTR("Pump2"), OLESTR("Pump3")},
                  TakeString);
       LPWSTR* area = frame.Out<LPWSTR>();
       // At "Boiler1" the area "Pump2" becomes "Boiler1.Pump2". After the step down into it, the
       // source "Speed" becomes "Boiler1.Pump2.Speed".
       ASSERT_EQ(browser->GetQualifiedAreaName(OLESTR("Pump2"), area), S_OK);
       EXPECT_EQ(TakeString(*area), OLESTR("Boiler1.Pump2"));
       ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, OLESTR("Pump2")), S_OK);
       LPWSTR* source = frame.Out<LPWSTR>();
       ASSERT_EQ(browser->GetQualifiedSourceName(OLESTR("Speed"), source), S_OK);
       EXPECT_EQ(TakeString(*source), OLESTR("Boiler1.Pump2.Speed"));
     }},
};

// One run of one row: the row and its element count.
struct Case {
  // Points into one of the constant tables, which last as long as the program, so cases can be
  // copied freely.
  const Row* row;
  DWORD count;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in a
// failure report; otherwise it would print the raw bytes of the structure.
void PrintTo(const Case& run, std::ostream* out) {
  *out << run.row->method;
  if (run.row->counted) *out << " with " << run.count << " elements";
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  auto add = [&](const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      // A row without a count makes one case with 1. A counted row makes three, which run
      // separately, each with its own group.
      if (!rows[i].counted) {
        cases.push_back({&rows[i], 1});
        continue;
      }
      for (DWORD count : {DWORD{0}, DWORD{1}, kMaxElements}) cases.push_back({&rows[i], count});
    }
  };
  add(kServerRows, std::size(kServerRows));
  add(kGroupRows, std::size(kGroupRows));
  add(kEventRows, std::size(kEventRows));
  return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names and requires each to be
// unique, so no two rows may share a method text.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.row->method; *c != 0; ++c) {
    // The first colon of a pair becomes the underscore and the second is dropped:
    // "IOPCSyncIO::Read" with three elements ends as "IOPCSyncIO_Read_3".
    if (*c != ':')
      name += *c;
    else if (c[1] == ':')
      name += '_';
  }
  if (info.param.row->counted) name += "_" + std::to_string(info.param.count);
  return name;
}

// Holds what one case needs and undoes it afterwards. GoogleTest calls TearDown even when an
// ASSERT ended SetUp, so each step of the cleanup has to cope with steps that did not happen.
class OutParameters : public PlantServerSuite, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    plant_.server = server();
    DWORD revisedRate = 0;
    // The handle is written straight into plant_.group, so from a successful call on TearDown
    // knows that there is a group to remove.
    ASSERT_EQ(
        server()->AddGroup(OLESTR("OutParameters"), TRUE, 100, 42, nullptr, nullptr, 0x409, &plant_.group,
                           &revisedRate, IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(plant_.itemMgt.out())),
        S_OK);
    std::vector<OPCITEMDEF> definitions = plant_.Definitions(kMaxElements);
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(plant_.itemMgt->AddItems(kMaxElements, definitions.data(), &results, &errors), S_OK);
    // The server handles are stored by position, so items[i], kItemIds[i] and client handle i + 1
    // mean the same item.
    for (DWORD i = 0; i < kMaxElements; ++i) plant_.items[i] = results[i].hServer;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);

    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(plant_.Get(plant_.itemMgt.get(), IID_IConnectionPointContainer, container), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback,
                                             reinterpret_cast<IConnectionPoint**>(plant_.dataPoint.out())),
              S_OK);
    // The asynchronous rows need this sink to be known to the group before they call; its cookie
    // is kept to take it off again.
    ASSERT_EQ(plant_.dataPoint->Advise(&dataSink_, &plant_.dataCookie), S_OK);
    ASSERT_EQ(plant_.Get(plant_.itemMgt.get(), IID_IDataObject, plant_.dataObject), S_OK);
    // The order of the two formats fixes the indices in adviseConnections, so it must not be
    // changed without the rows that use them.
    for (const WCHAR* format : {OLESTR("OPCSTMFORMATDATATIME"), OLESTR("OPCSTMFORMATWRITECOMPLETE")}) {
      // Registering the same name yields the same number in both processes, so the server
      // recognises the format. Registered numbers lie between 0xC000 and 0xFFFF and fit the 16-bit
      // CLIPFORMAT.
      FORMATETC wanted{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(format)), nullptr, DVASPECT_CONTENT,
                       -1, TYMED_HGLOBAL};
      DWORD connection = 0;
      ASSERT_EQ(plant_.dataObject->DAdvise(&wanted, 0, &adviseSink_, &connection), S_OK);
      plant_.adviseConnections.push_back(connection);
    }
  }

  void TearDown() override {
    // If SetUp stopped before the first DAdvise, the list is empty and the possibly null data
    // object is not touched.
    for (DWORD connection : plant_.adviseConnections) plant_.dataObject->DUnadvise(connection);
    plant_.dataObject.reset();
    if (plant_.dataPoint.get() != nullptr) plant_.dataPoint->Unadvise(plant_.dataCookie);
    plant_.dataPoint.reset();
    // The last reference held here to the group goes before it is removed, since the removal is
    // not forced and must answer S_OK.
    plant_.itemMgt.reset();
    if (plant_.group != 0) {
      EXPECT_EQ(server()->RemoveGroup(plant_.group, FALSE), S_OK);
    }
  }

  // Members are destroyed in reverse order, so plant_ lets go of its interfaces before the two
  // sinks are destroyed. The sinks should stay declared above it.
  QuietDataSink dataSink_;
  QuietAdviseSink adviseSink_;
  Plant plant_;
};

TEST_P(OutParameters, CrossAsInProcessWithTheCallersStackIntact) {
  // The frame belongs to this function and not to the row, so the canaries can still be read after
  // the row has returned.
  OutFrame frame;
  // A failed ASSERT in a row returns from that row only, so the damage check below runs in that
  // case as well.
  GetParam().row->call(plant_, GetParam().count, frame);
  EXPECT_EQ(frame.Damage(), "") << "the call wrote past its [out] variables";
}

// A case can be picked with a filter by its full name, which ends in the text from CaseName, such
// as "IOPCItemMgt_AddItems_0".
INSTANTIATE_TEST_SUITE_P(EveryOutParameter, OutParameters, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace orv::xproc
