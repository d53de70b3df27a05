// Orvane's OPC server list (orvane_serverlist.exe) as clients meet it: COM
// starts it in a process of its own, and every call crosses through
// orvane_ps.dll. Its registration, what it answers about the demo server
// and about unknown categories, classes and ProgIDs, and its policy of
// never registering over another server list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "crossprocess/plant_server.h"

namespace orv::xproc {
namespace {

// Runs the server list program as a separate process and talks to it through COM proxies, with the
// registry as the state both sides share. Each test starts from a registry without a server list
// class; SetUp registers the program, and List2 activates it when a test first asks for the
// interface and then keeps it. Enumerators are drained by ReadAll and searched with Has. TearDown
// depends on its order: the held interface is released, the program unregisters itself, its keys
// are checked to be gone, and then the process is awaited.
const CLSID kServerListClass = {0x13486D51, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
const WCHAR* const kServerListExe = OLESTR("orvane_serverlist.exe");
const WCHAR* const kListClassKey = OLESTR("CLSID\\{13486D51-4821-11D2-A494-3CB306C10000}");
// A class registered in the 32-bit registry view only (a 32-bit server).
const CLSID kThirtyTwoBitClass = {
    0x0C0FFEE3, 0x2B17, 0x4A11, {0x9E, 0x32, 0x00, 0x00, 0x32, 0x32, 0x32, 0x32}};
// Must name the same class as kThirtyTwoBitClass: the registry is written through this text, while
// the COM calls ask by the binary form.
const WCHAR* const kThirtyTwoBitClassKey = OLESTR("CLSID\\{0C0FFEE3-2B17-4A11-9E32-000032323232}");

RunResult ServerListProgram(const WCHAR* option) {
  return RunProgram(BesideTests(kServerListExe), option, kProgramMs);
}

// A view of 0 means the calling process's default view; KEY_WOW64_32KEY or KEY_WOW64_64KEY picks
// one explicitly. A failure to open for whatever reason counts as absent, not just a missing key.
bool KeyIn(REGSAM view, const WString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Creates the key together with missing parents, so callers can write a nested path such as the
// one below Implemented Categories in one call.
bool WriteDefault(REGSAM view, const WString& path, const WString& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The null value name addresses the key's default value. The size is in bytes and includes the
  // terminator: "A 32-bit server" has 15 characters, so (15 + 1) * 2 = 32 bytes.
  const LSTATUS rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Results are ignored on purpose of cleanup: TearDown calls this after each test, including those
// that never wrote the key, and an absent key must not count as a failure.
void RemoveTree(REGSAM view, const WString& path) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());  // the native view
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_ALL_ACCESS | view, &classes) == ERROR_SUCCESS) {
    RegDeleteTreeW(classes, path.c_str());
    RegCloseKey(classes);
  }
}

std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// A template because the two server list interfaces hand out unrelated enumerator types with the
// same Next. Reads in batches of 10 until the result is not S_OK: 12 classes come as 10 with S_OK
// and then 2 with S_FALSE, while exactly 10 need a second, empty call.
template <typename Enumerator>
std::vector<CLSID> ReadAll(Enumerator* classes) {
  std::vector<CLSID> all;
  for (;;) {
    CLSID batch[10];
    ULONG fetched = 99;
    const HRESULT result = classes->Next(10, batch, &fetched);
    EXPECT_TRUE(result == S_OK || result == S_FALSE) << std::hex << result;
    // S_OK has to mean a full batch and S_FALSE a different count, otherwise the loop would stop
    // early or ask once too often.
    EXPECT_EQ(result == S_OK, fetched == 10);
    // Capped at the batch size, so a count left at its preset 99 cannot make the insert read past
    // the end of the array.
    all.insert(all.end(), batch, batch + std::min<ULONG>(fetched, 10));
    if (result != S_OK) return all;
  }
}

bool Has(const std::vector<CLSID>& ids, const CLSID& id) {
  return std::any_of(ids.begin(), ids.end(), [&](const CLSID& each) { return IsEqualGUID(each, id); });
}

class ServerList : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, but googletest still runs TearDown.
    ASSERT_FALSE(KeyIn(0, kListClassKey)) << "the test prefix holds no server list of its own";
    const RunResult registered = ServerListProgram(OLESTR("-RegServer"));
    ASSERT_EQ(registered.exitCode, 0u) << registered.output;
    // The exit code alone proves too little: the program also exits with 0 when it leaves another
    // server list's registration untouched, as the last test shows.
    ASSERT_NE(registered.output.find("Registered OPC.ServerList.1"), std::string::npos) << registered.output;
  }
  void TearDown() override {
    RemoveTree(KEY_WOW64_32KEY, kThirtyTwoBitClassKey);
    // Released before the wait at the end, because a local server normally stays alive while a
    // client still holds one of its interfaces.
    list2_.reset();
    const RunResult removed = ServerListProgram(OLESTR("-UnregServer"));
    EXPECT_EQ(removed.exitCode, 0u) << removed.output;
    // What unregistering has to take away: the class, both ProgIDs, and the AppID entries under
    // the identifier and under the program name.
    for (const WCHAR* key :
         {kListClassKey, OLESTR("OPC.ServerList.1"), OLESTR("OPC.ServerList"),
          OLESTR("AppID\\{E7D9CBF8-347B-4F38-BAC8-78CED148A901}"), OLESTR("AppID\\orvane_serverlist.exe")}) {
      EXPECT_FALSE(KeyIn(0, key)) << Narrow(key);
    }
    WaitUntilNoProcessNamed(kServerListExe, kServerEndMs);
  }

  // Activates the server on first use and returns the same interface afterwards. A failed
  // activation is reported but yields null, so tests check the result with ASSERT_NE before
  // calling through it.
  IOPCServerList2* List2() {
    if (list2_.get() == nullptr) {
      EXPECT_EQ(S_OK, CoCreateInstance(kServerListClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServerList2,
                                       list2_.out()));
    }
    return list2_.get();
  }

  // Writes a Data Access 2.0 server into the 32-bit view only; false when
  // the prefix has one view (the class is then in the native one too).
  static bool RegisterThirtyTwoBitServer() {
    const WString key = kThirtyTwoBitClassKey;
    EXPECT_TRUE(WriteDefault(KEY_WOW64_32KEY, key, OLESTR("A 32-bit server")));
    EXPECT_TRUE(WriteDefault(KEY_WOW64_32KEY, key + OLESTR("\\ProgID"), OLESTR("Test.ThirtyTwo.1")));
    EXPECT_TRUE(WriteDefault(
        KEY_WOW64_32KEY,
        key + OLESTR("\\Implemented Categories\\") + OLESTR("{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}"),
        OLESTR("")));
    // The key was written through the 32-bit view; finding it through the 64-bit view as well
    // means that both lead to the same place.
    return !KeyIn(KEY_WOW64_64KEY, key);
  }

  Ref<IOPCServerList2> list2_;
};

TEST_F(ServerList, ListsTheDemoServerByEachOfItsCategoriesThroughBothInterfaces) {
  ASSERT_NE(List2(), nullptr);
  for (const CATID& category :
       {CATID_OPCDAServer10, CATID_OPCDAServer20, CATID_OPCDAServer30, CATID_OPCAEServer10}) {
    // A copy, because the call takes a pointer to non-const identifiers. The 0 and null after it
    // name no required categories.
    CATID asked = category;
    Ref<IOPCEnumGUID> classes;
    ASSERT_EQ(S_OK, List2()->EnumClassesOfCategories(1, &asked, 0, nullptr,
                                                     reinterpret_cast<IOPCEnumGUID**>(classes.out())));
    EXPECT_TRUE(Has(ReadAll(classes.get()), demo::kPlantServerClassId));
  }
  Ref<IOPCServerList> list;
  ASSERT_EQ(S_OK, List2()->QueryInterface(IID_IOPCServerList, list.out()));
  CATID both[] = {CATID_OPCDAServer20, CATID_OPCDAServer30};
  Ref<IEnumGUID> classes;
  ASSERT_EQ(S_OK,
            list->EnumClassesOfCategories(2, both, 0, nullptr, reinterpret_cast<IEnumGUID**>(classes.out())));
  const std::vector<CLSID> listed = ReadAll(classes.get());
  // The demo server implements both requested categories but must be listed once, not once per
  // match.
  EXPECT_EQ(1, std::count_if(listed.begin(), listed.end(),
                             [](const CLSID& id) { return IsEqualGUID(id, demo::kPlantServerClassId); }));
}

TEST_F(ServerList, ListsTheServersOfBothRegistryViews) {
  // TearDown runs after a skip too, so the class just written is still removed.
  if (!RegisterThirtyTwoBitServer()) GTEST_SKIP() << "this Wine prefix has a single registry view";
  ASSERT_NE(List2(), nullptr);
  CATID asked = CATID_OPCDAServer20;
  Ref<IOPCEnumGUID> classes;
  ASSERT_EQ(S_OK, List2()->EnumClassesOfCategories(1, &asked, 0, nullptr,
                                                   reinterpret_cast<IOPCEnumGUID**>(classes.out())));
  const std::vector<CLSID> listed = ReadAll(classes.get());
  EXPECT_TRUE(Has(listed, demo::kPlantServerClassId));
  EXPECT_TRUE(Has(listed, kThirtyTwoBitClass));
  LPOLESTR progId = nullptr, userType = nullptr, versionless = nullptr;
  ASSERT_EQ(S_OK, List2()->GetClassDetails(kThirtyTwoBitClass, &progId, &userType, &versionless));
  EXPECT_EQ(WString(OLESTR("Test.ThirtyTwo.1")), progId);
  EXPECT_EQ(WString(OLESTR("A 32-bit server")), userType);
  // The strings belong to the caller. The versionless one is freed without a check, since the
  // class was registered without such a ProgID.
  for (LPOLESTR text : {progId, userType, versionless}) CoTaskMemFree(text);
  // The console client's list asks the server list, and so sees it too.
  const RunResult client = RunProgram(BesideTests(kClientExe), OLESTR("list"), kProgramMs);
  EXPECT_NE(client.output.find("{0C0FFEE3-2B17-4A11-9E32-000032323232}"), std::string::npos) << client.output;
}

TEST_F(ServerList, GivesTheDemoServersDetailsAndFindsItByProgId) {
  ASSERT_NE(List2(), nullptr);
  LPOLESTR progId = nullptr, userType = nullptr, versionless = nullptr;
  ASSERT_EQ(S_OK, List2()->GetClassDetails(demo::kPlantServerClassId, &progId, &userType, &versionless));
  EXPECT_EQ(WString(ORVANE_DEMO_PLANT_PROGID), progId);
  EXPECT_EQ(WString(ORVANE_DEMO_PLANT_DESCRIPTION), userType);
  // The demo server names no version-independent ProgID: the ProgID stands in.
  EXPECT_EQ(WString(ORVANE_DEMO_PLANT_PROGID), versionless);
  for (LPOLESTR text : {progId, userType, versionless}) CoTaskMemFree(text);

  Ref<IOPCServerList> list;
  ASSERT_EQ(S_OK, List2()->QueryInterface(IID_IOPCServerList, list.out()));
  // The older interface returns two strings, not three. It reuses the pointers freed above, which
  // the successful call overwrites.
  ASSERT_EQ(S_OK, list->GetClassDetails(demo::kPlantServerClassId, &progId, &userType));
  EXPECT_EQ(WString(ORVANE_DEMO_PLANT_PROGID), progId);
  CoTaskMemFree(progId);
  CoTaskMemFree(userType);

  CLSID found{};
  ASSERT_EQ(S_OK, List2()->CLSIDFromProgID(ORVANE_DEMO_PLANT_PROGID, &found));
  EXPECT_TRUE(IsEqualGUID(found, demo::kPlantServerClassId));
  // The version-independent ProgID of the list itself leads through CurVer.
  ASSERT_EQ(S_OK, list->CLSIDFromProgID(OLESTR("OPC.ServerList"), &found));
  EXPECT_TRUE(IsEqualGUID(found, kServerListClass));
}

TEST_F(ServerList, AnswersUnknownCategoriesClassesAndProgIds) {
  ASSERT_NE(List2(), nullptr);
  CATID unknownCategory = {0x0BADCA70, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
  Ref<IOPCEnumGUID> classes;
  // An unknown category is no error: the caller gets a working enumerator that is empty.
  ASSERT_EQ(S_OK, List2()->EnumClassesOfCategories(1, &unknownCategory, 0, nullptr,
                                                   reinterpret_cast<IOPCEnumGUID**>(classes.out())));
  CLSID one{};
  // Preset to a wrong count, so that the 0 below proves Next wrote it.
  ULONG fetched = 99;
  EXPECT_EQ(S_FALSE, classes->Next(1, &one, &fetched));
  EXPECT_EQ(0u, fetched);

  const CLSID unknownClass = {0x0BADC1A5, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
  LPOLESTR progId = nullptr, userType = nullptr, versionless = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, List2()->GetClassDetails(unknownClass, &progId, &userType, &versionless));
  EXPECT_EQ(nullptr, progId);
  EXPECT_EQ(nullptr, userType);
  EXPECT_EQ(nullptr, versionless);

  // Starts as a real class identifier, to show that a failed look-up clears the output to
  // CLSID_NULL.
  CLSID found = kServerListClass;
  EXPECT_EQ(CO_E_CLASSSTRING, List2()->CLSIDFromProgID(OLESTR("Orvane.NoSuchServer.1"), &found));
  EXPECT_TRUE(IsEqualGUID(found, CLSID_NULL));
}

TEST_F(ServerList, IsNeitherRegisteredOverNorRemovedFromAnotherServerList) {
  // SetUp registered this program, so its own entries must go before another vendor's can be put
  // in their place.
  const RunResult ours = ServerListProgram(OLESTR("-UnregServer"));
  ASSERT_EQ(ours.exitCode, 0u) << ours.output;
  const WString key = kListClassKey;
  const WString otherServer = OLESTR("C:\\Other Vendor\\OpcEnum.exe");
  ASSERT_TRUE(WriteDefault(0, key, OLESTR("Opc ServerList Class")));
  ASSERT_TRUE(WriteDefault(0, key + OLESTR("\\LocalServer32"), otherServer));
  HKEY classKey = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &classKey));
  const WString otherAppId = OLESTR("{13486D44-4821-11D2-A494-3CB306C10000}");
  RegSetValueExW(classKey, OLESTR("AppID"), 0, REG_SZ, reinterpret_cast<const BYTE*>(otherAppId.c_str()),
                 static_cast<DWORD>((otherAppId.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(classKey);

  // Both options must exit with 0 yet leave the foreign path as it was and add no ProgID or AppID
  // of their own.
  for (const WCHAR* option : {OLESTR("-RegServer"), OLESTR("-UnregServer")}) {
    const RunResult run = ServerListProgram(option);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    WCHAR server[MAX_PATH] = {};
    LONG size = sizeof server;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueW(HKEY_CLASSES_ROOT, (key + OLESTR("\\LocalServer32")).c_str(), server, &size));
    EXPECT_EQ(otherServer, server) << Narrow(option);
    EXPECT_FALSE(KeyIn(0, OLESTR("OPC.ServerList.1"))) << Narrow(option);
    EXPECT_FALSE(KeyIn(0, OLESTR("AppID\\{E7D9CBF8-347B-4F38-BAC8-78CED148A901}"))) << Narrow(option);
  }
  // The foreign class must go first, or the registration below would decline again and TearDown
  // would find the class key still present.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  const RunResult again = ServerListProgram(OLESTR("-RegServer"));  // for TearDown
  ASSERT_EQ(again.exitCode, 0u) << again.output;
}

}  // namespace
}  // namespace orv::xproc
