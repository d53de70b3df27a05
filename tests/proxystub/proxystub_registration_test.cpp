// orvane_ps.dll's own registration, called as regsvr32 calls it, against a
// private HKEY_CLASSES_ROOT (RegOverridePredefKey maps it to a scratch key
// for this process), so the test neither needs nor touches the prefix's
// classes. Cross-process calls through the registered DLL are the cross-
// process tests' part.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "orvane/opc.h"
#include "proxystub/proxystub_ids.h"
#include "support/registry_values.h"

namespace {

using orv::test::Widen;
using orv::test::WString;

constexpr CLSID kOrvaneProxyClass = ORVANE_PROXYSTUB_CLSID_INITIALISER;
// A class of another vendor's proxy/stub DLL for the same interfaces.
constexpr CLSID kForeignProxyClass = {
    0x0B1E55ED, 0x4C0F, 0x4E2A, {0x9D, 0x11, 0x5E, 0x77, 0x02, 0xC4, 0x6A, 0x10}};

// Every OPC interface Orvane speaks, with its vtable slot count (IUnknown's
// three included), which COM reads from NumMethods.
struct ServedInterface {
  // A pointer to the IID object itself. One test below picks out entries by comparing these
  // addresses, not the GUID contents.
  const IID* iid;
  const char* name;
  int methods;
};
// An interface derived from another OPC interface counts the base's methods too: IOPCAsyncIO2 has
// 9 slots, and IOPCAsyncIO3 adds three to reach 12. An interface missing from this table is
// checked by none of the tests, since they all loop over it.
const ServedInterface kServed[] = {
    {&IID_IOPCCommon, "IOPCCommon", 8},
    {&IID_IOPCShutdown, "IOPCShutdown", 4},
    {&IID_IOPCServer, "IOPCServer", 9},
    {&IID_IOPCServerPublicGroups, "IOPCServerPublicGroups", 5},
    {&IID_IOPCBrowseServerAddressSpace, "IOPCBrowseServerAddressSpace", 8},
    {&IID_IOPCItemProperties, "IOPCItemProperties", 6},
    {&IID_IOPCGroupStateMgt, "IOPCGroupStateMgt", 7},
    {&IID_IOPCPublicGroupStateMgt, "IOPCPublicGroupStateMgt", 5},
    {&IID_IOPCSyncIO, "IOPCSyncIO", 5},
    {&IID_IOPCAsyncIO, "IOPCAsyncIO", 7},
    {&IID_IOPCItemMgt, "IOPCItemMgt", 10},
    {&IID_IEnumOPCItemAttributes, "IEnumOPCItemAttributes", 7},
    {&IID_IOPCDataCallback, "IOPCDataCallback", 7},
    {&IID_IOPCAsyncIO2, "IOPCAsyncIO2", 9},
    {&IID_IOPCBrowse, "IOPCBrowse", 5},
    {&IID_IOPCItemIO, "IOPCItemIO", 5},
    {&IID_IOPCSyncIO2, "IOPCSyncIO2", 7},
    {&IID_IOPCAsyncIO3, "IOPCAsyncIO3", 12},
    {&IID_IOPCGroupStateMgt2, "IOPCGroupStateMgt2", 9},
    {&IID_IOPCItemDeadbandMgt, "IOPCItemDeadbandMgt", 6},
    {&IID_IOPCItemSamplingMgt, "IOPCItemSamplingMgt", 8},
    {&IID_IOPCEventServer, "IOPCEventServer", 19},
    {&IID_IOPCEventSubscriptionMgt, "IOPCEventSubscriptionMgt", 11},
    {&IID_IOPCEventAreaBrowser, "IOPCEventAreaBrowser", 7},
    {&IID_IOPCEventSink, "IOPCEventSink", 4},
    {&IID_IOPCServerList, "IOPCServerList", 6},
    {&IID_IOPCEnumGUID, "IOPCEnumGUID", 7},
    {&IID_IOPCServerList2, "IOPCServerList2", 6},
};

WString GuidText(const GUID& id) {
  // The text form is 38 characters with its braces, and the terminator makes 39, so 40 is enough
  // and the call cannot fail for lack of room.
  WCHAR text[40];
  StringFromGUID2(id, text, 40);
  return text;
}

WString InterfaceKey(const IID& iid) {
  return OLESTR("Interface\\") + GuidText(iid);
}

// Built once, before any test runs. It is only a path; each use resolves it against whatever
// HKEY_CLASSES_ROOT is mapped to at that moment.
const WString kProxyClassKey = OLESTR("CLSID\\") + GuidText(kOrvaneProxyClass);

// Any failure to open counts as absent, not just a missing key. The path goes through
// HKEY_CLASSES_ROOT, so during a test it is looked up in the scratch key.
bool KeyExists(const WString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The text of a value (null name: the default), or "<missing>".
WString Text(const WString& path, const WCHAR* valueName = nullptr) {
  WCHAR text[MAX_PATH + 1] = {};
  // The size is in bytes and holds back one WCHAR of the zeroed buffer, so the text is terminated
  // in any case.
  DWORD size = sizeof text - sizeof(WCHAR);
  // The flag admits only string data, so a value stored as a REG_DWORD also gives "<missing>", as
  // do a missing key and a text too long for the buffer.
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), valueName, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    return OLESTR("<missing>");
  return text;
}

void WriteDefault(const WString& path, const WString& text) {
  HKEY key = nullptr;
  // RegCreateKeyExW opens an existing key and creates missing parents on the way, so writing below
  // Interface\{...}\ProxyStubClsid32 also makes the interface's own key. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  EXPECT_EQ(orv::test::SetString(key, nullptr, text), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Cuts each character to one byte, which is right only for ASCII. It is used for interface names
// and decimal counts, which are.
std::string Narrow(const WString& text) {
  return std::string(text.begin(), text.end());
}

using RegistrationEntry = HRESULT(WINAPI*)();

RegistrationEntry EntryOf(HMODULE module, const char* name) {
  // A name the DLL does not export gives a null pointer, which passes through both casts and is
  // caught in SetUp.
  return reinterpret_cast<RegistrationEntry>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The DLL is loaded once for the whole suite and held in static members, while the registry root
// is made afresh for each test. No test can therefore see keys left by another, and their order
// does not matter.
class ProxyStubRegistration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryW(OLESTR("orvane_ps.dll"));
    // A failed ASSERT returns from here at once, so the two entry points stay null, which SetUp
    // asserts against.
    ASSERT_NE(module_, nullptr) << "orvane_ps.dll not found beside the test program";
    register_ = EntryOf(module_, "DllRegisterServer");
    unregister_ = EntryOf(module_, "DllUnregisterServer");
    WCHAR path[MAX_PATH + 1] = {};
    // The full path of the DLL as the loader found it, which is what the InprocServer32 key is
    // expected to hold after registration.
    GetModuleFileNameW(module_, path, MAX_PATH + 1);
    modulePath_ = path;
  }

  static void TearDownTestSuite() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }

  // HKEY_CLASSES_ROOT of this process becomes an empty scratch key with the
  // two keys every Windows system has.
  void SetUp() override {
    ASSERT_NE(register_, nullptr);
    ASSERT_NE(unregister_, nullptr);
    // The process ID in the name keeps two runs at the same time out of each other's keys.
    scratch_ = OLESTR("Software\\OrvaneTests\\ProxyStub-") + Widen(std::to_string(GetCurrentProcessId()));
    // Clears what an aborted run with the same process ID may have left. Normally there is no such
    // key, so the result is not looked at.
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &root_, nullptr),
              ERROR_SUCCESS);
    // From here to TearDown, HKEY_CLASSES_ROOT means the scratch key for all code in this process.
    // The two writes below must come after this line, or they would go to the real classes.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, root_), ERROR_SUCCESS);
    WriteDefault(OLESTR("Interface"), OLESTR(""));
    WriteDefault(OLESTR("CLSID"), OLESTR(""));
  }

  void TearDown() override {
    // The mapping is undone first, while root_ is still open, and a null key restores the real
    // root. Only then is the scratch key closed and deleted.
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (root_ != nullptr) RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, OLESTR("Software\\OrvaneTests"));  // unless another run's key is there
  }

  static void ExpectServedByOrvane(const ServedInterface& entry) {
    SCOPED_TRACE(entry.name);
    const WString key = InterfaceKey(*entry.iid);
    EXPECT_EQ(Narrow(Text(key)), entry.name);
    EXPECT_EQ(Narrow(Text(key + OLESTR("\\NumMethods"))), std::to_string(entry.methods));
    // The comparison is exact, so the class must be written just as StringFromGUID2 formats it,
    // with braces and upper-case digits.
    EXPECT_EQ(Text(key + OLESTR("\\ProxyStubClsid32")), GuidText(kOrvaneProxyClass));
  }

  // Asks for the keys themselves to be gone, not only their values. It therefore fits only tests
  // that put no interface keys of their own in place.
  static void ExpectNothingOfOrvane() {
    for (const ServedInterface& entry : kServed) {
      EXPECT_FALSE(KeyExists(InterfaceKey(*entry.iid))) << entry.name;
    }
    EXPECT_FALSE(KeyExists(kProxyClassKey));
  }

  static HMODULE module_;
  static RegistrationEntry register_;
  static RegistrationEntry unregister_;
  static WString modulePath_;
  WString scratch_;
  HKEY root_ = nullptr;
};

HMODULE ProxyStubRegistration::module_ = nullptr;
RegistrationEntry ProxyStubRegistration::register_ = nullptr;
RegistrationEntry ProxyStubRegistration::unregister_ = nullptr;
WString ProxyStubRegistration::modulePath_;

TEST_F(ProxyStubRegistration, RegistersEveryInterfaceWithItsMethodCountAndTheProxyClass) {
  ASSERT_EQ(register_(), S_OK);
  for (const ServedInterface& entry : kServed) ExpectServedByOrvane(entry);
  EXPECT_EQ(Text(kProxyClassKey + OLESTR("\\InprocServer32")), modulePath_);
  // With "Both" the proxy class can be created directly in single-threaded and multithreaded
  // apartments alike.
  EXPECT_EQ(Text(kProxyClassKey + OLESTR("\\InprocServer32"), OLESTR("ThreadingModel")), OLESTR("Both"));
}

TEST_F(ProxyStubRegistration, RegisteringTwiceLeavesOneSetAndUnregisteringRemovesAll) {
  ASSERT_EQ(register_(), S_OK);
  // The second call meets the keys of the first. It must recognise the class there as its own and
  // succeed, and not treat the interfaces as already served by someone else.
  ASSERT_EQ(register_(), S_OK);
  for (const ServedInterface& entry : kServed) ExpectServedByOrvane(entry);

  ASSERT_EQ(unregister_(), S_OK);
  ExpectNothingOfOrvane();
  // The system's own keys stay.
  EXPECT_TRUE(KeyExists(OLESTR("Interface")));
  EXPECT_TRUE(KeyExists(OLESTR("CLSID")));
}

TEST_F(ProxyStubRegistration, UnregisteringWhatWasNeverRegisteredDoesNoHarm) {
  // Absent keys are no error: unregistering reports success on an empty root, and again when
  // repeated.
  ASSERT_EQ(unregister_(), S_OK);
  ASSERT_EQ(unregister_(), S_OK);
  ExpectNothingOfOrvane();
  EXPECT_TRUE(KeyExists(OLESTR("Interface")));
  EXPECT_TRUE(KeyExists(OLESTR("CLSID")));
  // And registering afterwards works as on a clean machine.
  ASSERT_EQ(register_(), S_OK);
  for (const ServedInterface& entry : kServed) ExpectServedByOrvane(entry);
}

// Another vendor's proxy/stub already serves two interfaces, and a third
// interface has a key of someone else's without a proxy/stub: Orvane takes
// only what has none, and unregistering gives back exactly what it took.
TEST_F(ProxyStubRegistration, InterfacesServedByAnotherProxyStubAreLeftAsTheyAre) {
  const WString foreign = GuidText(kForeignProxyClass);
  const WString server = InterfaceKey(IID_IOPCServer);
  const WString shutdown = InterfaceKey(IID_IOPCShutdown);
  const WString common = InterfaceKey(IID_IOPCCommon);
  WriteDefault(server, OLESTR("IOPCServer"));
  WriteDefault(server + OLESTR("\\NumMethods"), OLESTR("9"));
  WriteDefault(server + OLESTR("\\ProxyStubClsid32"), foreign);
  // Lower case, as some installers write it: the same class all the same.
  WString lowerForeign = foreign;
  for (WCHAR& c : lowerForeign) c = static_cast<WCHAR>(towlower(c));
  // Only the proxy/stub class is written here, with no name and no NumMethods, so that anything
  // registration adds to this key can be noticed below.
  WriteDefault(shutdown + OLESTR("\\ProxyStubClsid32"), lowerForeign);
  // This key exists but names no proxy/stub, so the interface counts as free and must be taken;
  // the mere presence of a key does not decide it.
  WriteDefault(common + OLESTR("\\TypeLib"), OLESTR("{B28EEDB1-AC6F-11D1-84D5-00608CB8A7E9}"));

  ASSERT_EQ(register_(), S_OK);
  EXPECT_EQ(Text(server + OLESTR("\\ProxyStubClsid32")), foreign);
  EXPECT_EQ(Text(shutdown + OLESTR("\\ProxyStubClsid32")), lowerForeign);
  // An interface left alone gets no partial entry either: writing NumMethods beside the other
  // class would already be a change.
  EXPECT_FALSE(KeyExists(shutdown + OLESTR("\\NumMethods")));
  for (const ServedInterface& entry : kServed) {
    // IOPCCommon is not excluded, so this loop also checks that it was taken in spite of its
    // TypeLib key.
    if (entry.iid != &IID_IOPCServer && entry.iid != &IID_IOPCShutdown) ExpectServedByOrvane(entry);
  }

  ASSERT_EQ(unregister_(), S_OK);
  EXPECT_EQ(Text(server), OLESTR("IOPCServer"));
  EXPECT_EQ(Text(server + OLESTR("\\NumMethods")), OLESTR("9"));
  EXPECT_EQ(Text(server + OLESTR("\\ProxyStubClsid32")), foreign);
  EXPECT_EQ(Text(shutdown + OLESTR("\\ProxyStubClsid32")), lowerForeign);
  // The TypeLib key was there before, so unregistering must not delete the whole IOPCCommon key.
  // It may remove only the two subkeys checked next.
  EXPECT_EQ(Text(common + OLESTR("\\TypeLib")), OLESTR("{B28EEDB1-AC6F-11D1-84D5-00608CB8A7E9}"));
  EXPECT_FALSE(KeyExists(common + OLESTR("\\ProxyStubClsid32")));
  EXPECT_FALSE(KeyExists(common + OLESTR("\\NumMethods")));
  // Here registration had created the interface key itself, so nothing of it may remain, in
  // contrast to IOPCCommon.
  EXPECT_FALSE(KeyExists(InterfaceKey(IID_IOPCItemMgt)));
  EXPECT_FALSE(KeyExists(kProxyClassKey));
}

// When every interface has another vendor's proxy/stub, Orvane writes nothing.
TEST_F(ProxyStubRegistration, NothingIsWrittenWhenEveryInterfaceIsServedAlready) {
  const WString foreign = GuidText(kForeignProxyClass);
  for (const ServedInterface& entry : kServed)
    WriteDefault(InterfaceKey(*entry.iid) + OLESTR("\\ProxyStubClsid32"), foreign);
  ASSERT_EQ(register_(), S_OK);
  // Without a single interface pointing to it, the proxy class is not registered either.
  EXPECT_FALSE(KeyExists(kProxyClassKey));
  ASSERT_EQ(unregister_(), S_OK);
  for (const ServedInterface& entry : kServed) {
    EXPECT_EQ(Text(InterfaceKey(*entry.iid) + OLESTR("\\ProxyStubClsid32")), foreign) << entry.name;
  }
}

}  // namespace
