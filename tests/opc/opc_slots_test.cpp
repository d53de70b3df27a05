// The vtable slot of every method of every OPC interface, against the
// published order: a client calls by slot, so a method declared one place off
// in the IDL would run the wrong code on the other side. Most interfaces
// derive straight from IUnknown, so their first method is slot 3; the three
// that extend a 2.0 interface keep its slots and continue after them.
#include <gtest/gtest.h>

#include <iterator>
#include <type_traits>

#include "orvane/opc.h"
#include "support/vtable_slot.h"

namespace {

using orv::test::SlotCase;
using orv::test::SlotOf;

// Fills one SlotCase in the order text, slot found, slot expected, which has to be the order of
// that struct's members. The text is made from the arguments, as in "IOPCServer::AddGroup", and
// names the method when a check fails.
#define ORV_SLOT(itf, method, expected)               \
  SlotCase {                                          \
#itf "::" #method, SlotOf(&itf::method), expected \
  }

// Counting from 3 rests on this: QueryInterface, AddRef and Release of IUnknown take slots 0, 1
// and 2. The interfaces are listed by hand, so a new one has to be added here as well as to a
// table below. One false term fails the whole assertion without saying which. The three extending
// interfaces are absent because the next assertion ties them to bases that are in this list.
static_assert(
    std::is_base_of<IUnknown, IOPCCommon>::value && std::is_base_of<IUnknown, IOPCShutdown>::value &&
        std::is_base_of<IUnknown, IOPCServer>::value &&
        std::is_base_of<IUnknown, IOPCServerPublicGroups>::value &&
        std::is_base_of<IUnknown, IOPCBrowseServerAddressSpace>::value &&
        std::is_base_of<IUnknown, IOPCItemProperties>::value &&
        std::is_base_of<IUnknown, IOPCGroupStateMgt>::value &&
        std::is_base_of<IUnknown, IOPCPublicGroupStateMgt>::value &&
        std::is_base_of<IUnknown, IOPCSyncIO>::value && std::is_base_of<IUnknown, IOPCAsyncIO>::value &&
        std::is_base_of<IUnknown, IOPCItemMgt>::value &&
        std::is_base_of<IUnknown, IEnumOPCItemAttributes>::value &&
        std::is_base_of<IUnknown, IOPCDataCallback>::value &&
        std::is_base_of<IUnknown, IOPCAsyncIO2>::value && std::is_base_of<IUnknown, IOPCEventServer>::value &&
        std::is_base_of<IUnknown, IOPCEventSubscriptionMgt>::value &&
        std::is_base_of<IUnknown, IOPCEventAreaBrowser>::value &&
        std::is_base_of<IUnknown, IOPCEventSink>::value && std::is_base_of<IUnknown, IOPCBrowse>::value &&
        std::is_base_of<IUnknown, IOPCItemIO>::value &&
        std::is_base_of<IUnknown, IOPCItemDeadbandMgt>::value &&
        std::is_base_of<IUnknown, IOPCItemSamplingMgt>::value,
    "every OPC interface is an IUnknown");
// A base's slots come first in a derived interface, so this decides where the added methods start.
// IOPCSyncIO ends at slot 4 and IOPCSyncIO2 goes on at 5; IOPCAsyncIO2 ends at 8 and IOPCAsyncIO3
// goes on at 9; IOPCGroupStateMgt ends at 6 and IOPCGroupStateMgt2 goes on at 7.
static_assert(std::is_base_of<IOPCSyncIO, IOPCSyncIO2>::value &&
                  std::is_base_of<IOPCAsyncIO2, IOPCAsyncIO3>::value &&
                  std::is_base_of<IOPCGroupStateMgt, IOPCGroupStateMgt2>::value,
              "the 3.0 group interfaces extend their 2.0 interfaces");

// Walks the half-open range from begin up to, but not including, end. EXPECT_EQ lets the loop go
// on after a mismatch, so one run lists each misplaced method; the method text is needed because
// the failures share one source line.
void ExpectSlots(const SlotCase* begin, const SlotCase* end) {
  for (const SlotCase* c = begin; c != end; ++c) EXPECT_EQ(c->slot, c->expected) << c->method;
}

// Five methods of IOPCCommon fill slots 3 to 7. IOPCShutdown is an interface of its own, with its
// own vtable, so its single method is at 3 again.
TEST(OpcSlots, CommonInterfacesKeepThePublishedOrder) {
  const SlotCase cases[] = {
      ORV_SLOT(IOPCCommon, SetLocaleID, 3),
      ORV_SLOT(IOPCCommon, GetLocaleID, 4),
      ORV_SLOT(IOPCCommon, QueryAvailableLocaleIDs, 5),
      ORV_SLOT(IOPCCommon, GetErrorString, 6),
      ORV_SLOT(IOPCCommon, SetClientName, 7),
      ORV_SLOT(IOPCShutdown, ShutdownRequest, 3),
  };
  // The array's length is deduced from its rows and std::begin and std::end take the bounds from
  // it, so a new row needs no count to be changed.
  ExpectSlots(std::begin(cases), std::end(cases));
}

// The numbers start again at 3 with each interface, even if one object implements them all,
// because a client holds a separate pointer for each. Position also depends on the interface and
// not on the name: GetStatus is at 6 here and at 3 in IOPCEventServer.
TEST(OpcSlots, ServerInterfacesKeepThePublishedOrder) {
  // The expected number is 3 plus the count of methods declared before it in the same interface:
  // CreateGroupEnumerator has five before it, hence 8.
  const SlotCase cases[] = {
      ORV_SLOT(IOPCServer, AddGroup, 3),
      ORV_SLOT(IOPCServer, GetErrorString, 4),
      ORV_SLOT(IOPCServer, GetGroupByName, 5),
      ORV_SLOT(IOPCServer, GetStatus, 6),
      ORV_SLOT(IOPCServer, RemoveGroup, 7),
      ORV_SLOT(IOPCServer, CreateGroupEnumerator, 8),
      ORV_SLOT(IOPCServerPublicGroups, GetPublicGroupByName, 3),
      ORV_SLOT(IOPCServerPublicGroups, RemovePublicGroup, 4),
      ORV_SLOT(IOPCBrowseServerAddressSpace, QueryOrganization, 3),
      ORV_SLOT(IOPCBrowseServerAddressSpace, ChangeBrowsePosition, 4),
      ORV_SLOT(IOPCBrowseServerAddressSpace, BrowseOPCItemIDs, 5),
      ORV_SLOT(IOPCBrowseServerAddressSpace, GetItemID, 6),
      ORV_SLOT(IOPCBrowseServerAddressSpace, BrowseAccessPaths, 7),
      ORV_SLOT(IOPCItemProperties, QueryAvailableProperties, 3),
      ORV_SLOT(IOPCItemProperties, GetItemProperties, 4),
      ORV_SLOT(IOPCItemProperties, LookupItemIDs, 5),
  };
  ExpectSlots(std::begin(cases), std::end(cases));
}

// IOPCAsyncIO2 is numbered from 3 like IOPCAsyncIO, since it replaces that interface's methods
// instead of extending them. The two agree on the slots of Read and Write although the parameter
// lists differ, so a pointer to one must not be used as the other.
TEST(OpcSlots, GroupInterfacesKeepThePublishedOrder) {
  // IOPCItemMgt is the longest here: seven methods, slots 3 to 9. Rows follow the declaration
  // order, which makes a gap or a repeated number easy to spot within an interface.
  const SlotCase cases[] = {
      ORV_SLOT(IOPCGroupStateMgt, GetState, 3),
      ORV_SLOT(IOPCGroupStateMgt, SetState, 4),
      ORV_SLOT(IOPCGroupStateMgt, SetName, 5),
      ORV_SLOT(IOPCGroupStateMgt, CloneGroup, 6),
      ORV_SLOT(IOPCPublicGroupStateMgt, GetState, 3),
      ORV_SLOT(IOPCPublicGroupStateMgt, MoveToPublic, 4),
      ORV_SLOT(IOPCSyncIO, Read, 3),
      ORV_SLOT(IOPCSyncIO, Write, 4),
      ORV_SLOT(IOPCAsyncIO, Read, 3),
      ORV_SLOT(IOPCAsyncIO, Write, 4),
      ORV_SLOT(IOPCAsyncIO, Refresh, 5),
      ORV_SLOT(IOPCAsyncIO, Cancel, 6),
      ORV_SLOT(IOPCItemMgt, AddItems, 3),
      ORV_SLOT(IOPCItemMgt, ValidateItems, 4),
      ORV_SLOT(IOPCItemMgt, RemoveItems, 5),
      ORV_SLOT(IOPCItemMgt, SetActiveState, 6),
      ORV_SLOT(IOPCItemMgt, SetClientHandles, 7),
      ORV_SLOT(IOPCItemMgt, SetDatatypes, 8),
      ORV_SLOT(IOPCItemMgt, CreateEnumerator, 9),
      ORV_SLOT(IEnumOPCItemAttributes, Next, 3),
      ORV_SLOT(IEnumOPCItemAttributes, Skip, 4),
      ORV_SLOT(IEnumOPCItemAttributes, Reset, 5),
      ORV_SLOT(IEnumOPCItemAttributes, Clone, 6),
      ORV_SLOT(IOPCDataCallback, OnDataChange, 3),
      ORV_SLOT(IOPCDataCallback, OnReadComplete, 4),
      ORV_SLOT(IOPCDataCallback, OnWriteComplete, 5),
      ORV_SLOT(IOPCDataCallback, OnCancelComplete, 6),
      ORV_SLOT(IOPCAsyncIO2, Read, 3),
      ORV_SLOT(IOPCAsyncIO2, Write, 4),
      ORV_SLOT(IOPCAsyncIO2, Refresh2, 5),
      ORV_SLOT(IOPCAsyncIO2, Cancel2, 6),
      ORV_SLOT(IOPCAsyncIO2, SetEnable, 7),
      ORV_SLOT(IOPCAsyncIO2, GetEnable, 8),
  };
  ExpectSlots(std::begin(cases), std::end(cases));
}

// The extending interfaces repeat the inherited methods before their own, to show that the old
// slots are kept and the new ones follow. For IOPCAsyncIO3 that is 3 to 8 inherited, then 9, 10
// and 11. WriteVQT occurs in three interfaces at three places: 4, 6 and 10.
TEST(OpcSlots, DataAccess3InterfacesKeepThePublishedOrder) {
  // A row such as IOPCSyncIO2::Read names the method found through the derived interface. If that
  // interface declared a Read of its own with other parameters, it would hide the inherited one,
  // take a later slot and fail the row.
  const SlotCase cases[] = {
      ORV_SLOT(IOPCBrowse, GetProperties, 3),
      ORV_SLOT(IOPCBrowse, Browse, 4),
      ORV_SLOT(IOPCItemIO, Read, 3),
      ORV_SLOT(IOPCItemIO, WriteVQT, 4),
      ORV_SLOT(IOPCSyncIO2, Read, 3),
      ORV_SLOT(IOPCSyncIO2, Write, 4),
      ORV_SLOT(IOPCSyncIO2, ReadMaxAge, 5),
      ORV_SLOT(IOPCSyncIO2, WriteVQT, 6),
      ORV_SLOT(IOPCAsyncIO3, Read, 3),
      ORV_SLOT(IOPCAsyncIO3, Write, 4),
      ORV_SLOT(IOPCAsyncIO3, Refresh2, 5),
      ORV_SLOT(IOPCAsyncIO3, Cancel2, 6),
      ORV_SLOT(IOPCAsyncIO3, SetEnable, 7),
      ORV_SLOT(IOPCAsyncIO3, GetEnable, 8),
      ORV_SLOT(IOPCAsyncIO3, ReadMaxAge, 9),
      ORV_SLOT(IOPCAsyncIO3, WriteVQT, 10),
      ORV_SLOT(IOPCAsyncIO3, RefreshMaxAge, 11),
      ORV_SLOT(IOPCGroupStateMgt2, GetState, 3),
      ORV_SLOT(IOPCGroupStateMgt2, SetState, 4),
      ORV_SLOT(IOPCGroupStateMgt2, SetName, 5),
      ORV_SLOT(IOPCGroupStateMgt2, CloneGroup, 6),
      ORV_SLOT(IOPCGroupStateMgt2, SetKeepAlive, 7),
      ORV_SLOT(IOPCGroupStateMgt2, GetKeepAlive, 8),
      ORV_SLOT(IOPCItemDeadbandMgt, SetItemDeadband, 3),
      ORV_SLOT(IOPCItemDeadbandMgt, GetItemDeadband, 4),
      ORV_SLOT(IOPCItemDeadbandMgt, ClearItemDeadband, 5),
      ORV_SLOT(IOPCItemSamplingMgt, SetItemSamplingRate, 3),
      ORV_SLOT(IOPCItemSamplingMgt, GetItemSamplingRate, 4),
      ORV_SLOT(IOPCItemSamplingMgt, ClearItemSamplingRate, 5),
      ORV_SLOT(IOPCItemSamplingMgt, SetItemBufferEnable, 6),
      ORV_SLOT(IOPCItemSamplingMgt, GetItemBufferEnable, 7),
  };
  ExpectSlots(std::begin(cases), std::end(cases));
}

// IOPCEventServer has sixteen methods, slots 3 to 18. A method inserted in the middle moves those
// after it and leaves those before it alone: one extra ahead of AckCondition would make it 18 and
// CreateAreaBrowser 19. The first row that fails in an interface therefore points at the place of
// the change.
TEST(OpcSlots, EventInterfacesKeepThePublishedOrder) {
  // ChangeBrowsePosition is at 3 in IOPCEventAreaBrowser but at 4 in IOPCBrowseServerAddressSpace,
  // where QueryOrganization comes first. Rows cannot be carried over between interfaces because
  // the names match.
  const SlotCase cases[] = {
      ORV_SLOT(IOPCEventServer, GetStatus, 3),
      ORV_SLOT(IOPCEventServer, CreateEventSubscription, 4),
      ORV_SLOT(IOPCEventServer, QueryAvailableFilters, 5),
      ORV_SLOT(IOPCEventServer, QueryEventCategories, 6),
      ORV_SLOT(IOPCEventServer, QueryConditionNames, 7),
      ORV_SLOT(IOPCEventServer, QuerySubConditionNames, 8),
      ORV_SLOT(IOPCEventServer, QuerySourceConditions, 9),
      ORV_SLOT(IOPCEventServer, QueryEventAttributes, 10),
      ORV_SLOT(IOPCEventServer, TranslateToItemIDs, 11),
      ORV_SLOT(IOPCEventServer, GetConditionState, 12),
      ORV_SLOT(IOPCEventServer, EnableConditionByArea, 13),
      ORV_SLOT(IOPCEventServer, EnableConditionBySource, 14),
      ORV_SLOT(IOPCEventServer, DisableConditionByArea, 15),
      ORV_SLOT(IOPCEventServer, DisableConditionBySource, 16),
      ORV_SLOT(IOPCEventServer, AckCondition, 17),
      ORV_SLOT(IOPCEventServer, CreateAreaBrowser, 18),
      ORV_SLOT(IOPCEventSubscriptionMgt, SetFilter, 3),
      ORV_SLOT(IOPCEventSubscriptionMgt, GetFilter, 4),
      ORV_SLOT(IOPCEventSubscriptionMgt, SelectReturnedAttributes, 5),
      ORV_SLOT(IOPCEventSubscriptionMgt, GetReturnedAttributes, 6),
      ORV_SLOT(IOPCEventSubscriptionMgt, Refresh, 7),
      ORV_SLOT(IOPCEventSubscriptionMgt, CancelRefresh, 8),
      ORV_SLOT(IOPCEventSubscriptionMgt, GetState, 9),
      ORV_SLOT(IOPCEventSubscriptionMgt, SetState, 10),
      ORV_SLOT(IOPCEventAreaBrowser, ChangeBrowsePosition, 3),
      ORV_SLOT(IOPCEventAreaBrowser, BrowseOPCAreas, 4),
      ORV_SLOT(IOPCEventAreaBrowser, GetQualifiedAreaName, 5),
      ORV_SLOT(IOPCEventAreaBrowser, GetQualifiedSourceName, 6),
      ORV_SLOT(IOPCEventSink, OnEvent, 3),
  };
  ExpectSlots(std::begin(cases), std::end(cases));
}

#undef ORV_SLOT

}  // namespace
