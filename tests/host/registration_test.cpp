// Self-registration: the entries written under HKEY_CLASSES_ROOT, their
// removal, and the forms of the exported functions. On Linux the registry is
// a private store per test; on Windows it is the system's (the build's Wine
// prefix under Wine), so every test uses a class identifier and ProgID of its
// own and removes what it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "core/library_state.h"
#include "host/registration.h"
#include "orvane/orvane.h"
#include "platform/com_permissions.h"
#include "support/temp_registry.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using orv::WString;

struct Value {
  DWORD type;
  std::vector<BYTE> bytes;
  bool operator==(const Value& other) const { return type == other.type && bytes == other.bytes; }
};
using KeyValues = std::map<WString, Value>;  // by value name; "" is the default value
using Tree = std::map<WString, KeyValues>;   // by path below the snapshot's root; "" is the root

Value Dword(DWORD number) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(&number);
  return Value{REG_DWORD, std::vector<BYTE>(begin, begin + sizeof number)};
}

Value Sz(const WString& text) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(text.c_str());
  return Value{REG_SZ, std::vector<BYTE>(begin, begin + (text.size() + 1) * sizeof(WCHAR))};
}

void Collect(HKEY key, const WString& path, Tree* tree) {
  KeyValues& values = (*tree)[path];
  for (DWORD index = 0;; ++index) {
    WCHAR name[512];
    DWORD length = 512, type = 0, size = 0;
    if (RegEnumValueW(key, index, name, &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    Value value{type, std::vector<BYTE>(size)};
    length = 512;
    RegEnumValueW(key, index, name, &length, nullptr, &type, value.bytes.data(), &size);
    values[WString(name, length)] = value;
  }
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child;
    const WString childName(name, length);
    if (RegOpenKeyExW(key, childName.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    Collect(child, path.empty() ? childName : path + OLESTR("\\") + childName, tree);
    RegCloseKey(child);
  }
}

// Every key and value below HKEY_CLASSES_ROOT\path; empty when it is missing.
Tree Snapshot(const WString& path) {
  Tree tree;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return tree;
  Collect(key, WString(), &tree);
  RegCloseKey(key);
  return tree;
}

bool Exists(const WString& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void DeleteTree(HKEY parent, const WString& name) {
  HKEY key;
  if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  for (;;) {
    WCHAR child[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const WString childName(child, length);
    DeleteTree(key, childName);
    HKEY left;
    if (RegOpenKeyExW(key, childName.c_str(), 0, KEY_READ, &left) == ERROR_SUCCESS) {
      RegCloseKey(left);
      break;  // could not delete; avoid looping
    }
  }
  RegCloseKey(key);
  RegDeleteKeyW(parent, name.c_str());
}

void SetRememberedClassId(const CLSID& id) {
  orv::LibraryState& state = orv::Library();
  orv::LockGuard guard(state.lock);
  state.classId = id;
}

CLSID RememberedClassId() {
  orv::LibraryState& state = orv::Library();
  orv::LockGuard guard(state.lock);
  return state.classId;
}

const WString kCategories[4] = {
    OLESTR("{63D5F430-CFE4-11D1-B2C8-0060083BA1FB}"), OLESTR("{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}"),
    OLESTR("{CC603642-66D7-48F1-B69A-B625E73652D7}"), OLESTR("{58E13251-AC87-11D1-84D5-00608CB8A7E9}")};

TEST(ClassIdText, FormatsEveryFieldLowerCaseWithLeadingZeros) {
  const struct {
    CLSID id;
    const char* text;
  } cases[] = {
      {{0x00000A12, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, "{00000a12-0000-0000-0000-000000000000}"},
      {{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
       "{12345678-9abc-def0-0123-456789abcdef}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "{ffffffff-ffff-ffff-ffff-ffffffffffff}"},
      {{0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}}, "{00000001-0002-0003-0405-060708090a0b}"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.text;
    EXPECT_EQ(WString(expected.begin(), expected.end()), orv::ClassIdText(c.id)) << c.text;
  }
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    ++counter;
    // Data1 0xA12 formats with leading zeros; the last byte keeps tests apart.
    clsid_ = {
        0x00000A12, 0x0B1C, 0x4D2E, {0x8F, 0x30, 0x41, 0x52, 0x63, 0x74, 0x85, static_cast<BYTE>(counter)}};
    clsidText_ = orv::ClassIdText(clsid_);
    const std::string progId = "Orvane.RegistrationTest." + std::to_string(counter);
    progId_ = WString(progId.begin(), progId.end());
    RemoveEverything();  // what an earlier run left, where the registry is the system's
  }
  void TearDown() override { RemoveEverything(); }

  void RemoveEverything() {
    DeleteTree(HKEY_CLASSES_ROOT, progId_);
    HKEY key;
    for (const WCHAR* parent : {OLESTR("CLSID"), OLESTR("AppID")}) {
      if (RegOpenKeyExW(HKEY_CLASSES_ROOT, parent, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        DeleteTree(key, clsidText_);
        RegCloseKey(key);
      }
    }
  }

  BOOL Register() {
    return UpdateRegistryA(clsid_, progId_.c_str(), kDescription.c_str(), kServerPath.c_str());
  }

  // The entries a registration of clsid_ and progId_ must consist of.
  Tree ExpectedProgIdTree() const {
    return {{OLESTR(""), {{OLESTR(""), Sz(kDescription)}}},
            {OLESTR("CLSID"), {{OLESTR(""), Sz(clsidText_)}}},
            {OLESTR("OPC"), {}}};
  }
  Tree ExpectedClassTree() const {
    Tree tree = {{OLESTR(""), {{OLESTR(""), Sz(kDescription)}, {OLESTR("AppID"), Sz(clsidText_)}}},
                 {OLESTR("Implemented Categories"), {}},
                 {OLESTR("LocalServer32"), {{OLESTR(""), Sz(kServerPath)}}},
                 {OLESTR("ProgID"), {{OLESTR(""), Sz(progId_)}}}};
    for (const WString& category : kCategories) tree[OLESTR("Implemented Categories\\") + category] = {};
    return tree;
  }
  // The AppID: the description, who may launch and call the server, and the
  // authentication its callers need (packet integrity).
  Tree ExpectedAppIdTree() const {
    return {
        {OLESTR(""),
         {{OLESTR(""), Sz(kDescription)},
          {OLESTR("LaunchPermission"), Value{REG_BINARY, orv::LocalComPermissions(orv::kLocalLaunchRights)}},
          {OLESTR("AccessPermission"), Value{REG_BINARY, orv::LocalComPermissions(orv::kLocalAccessRights)}},
          {OLESTR("AuthenticationLevel"), Dword(RPC_C_AUTHN_LEVEL_PKT_INTEGRITY)}}}};
  }

  void ExpectRegistered() {
    EXPECT_EQ(ExpectedProgIdTree(), Snapshot(progId_));
    EXPECT_EQ(ExpectedClassTree(), Snapshot(OLESTR("CLSID\\") + clsidText_));
    EXPECT_EQ(ExpectedAppIdTree(), Snapshot(OLESTR("AppID\\") + clsidText_));
    for (const WString& category : kCategories) {
      EXPECT_TRUE(Exists(OLESTR("Component Categories\\") + category));
    }
  }
  // Every key a registration of clsid_ and progId_ consists of.
  std::vector<WString> RegistrationKeys() const {
    const WString classKey = OLESTR("CLSID\\") + clsidText_;
    std::vector<WString> keys = {progId_,
                                 progId_ + OLESTR("\\CLSID"),
                                 progId_ + OLESTR("\\OPC"),
                                 classKey,
                                 classKey + OLESTR("\\Implemented Categories"),
                                 classKey + OLESTR("\\LocalServer32"),
                                 classKey + OLESTR("\\ProgID"),
                                 OLESTR("AppID\\") + clsidText_};
    for (const WString& category : kCategories)
      keys.push_back(classKey + OLESTR("\\Implemented Categories\\") + category);
    return keys;
  }

  void ExpectNothingOfTheServer() {
    EXPECT_FALSE(Exists(progId_));
    EXPECT_FALSE(Exists(OLESTR("CLSID\\") + clsidText_));
    EXPECT_FALSE(Exists(OLESTR("AppID\\") + clsidText_));
  }

  const WString kDescription = OLESTR("Orvane test server \u00DC\U0001F600");
  const WString kServerPath = OLESTR("C:\\Program Files\\Orvane Test\\server.exe -embedding");
  orv::test::TempRegistry registry_;
  CLSID clsid_{};
  WString clsidText_;
  WString progId_;
};

TEST_F(RegistrationTest, UpdateRegistryWritesTheServersEntries) {
  ASSERT_EQ(TRUE, Register());
  EXPECT_EQ(WString(OLESTR("{00000a12-0b1c-4d2e-8f30-41526374")), clsidText_.substr(0, 33));
  ExpectRegistered();
  EXPECT_TRUE(IsEqualGUID(clsid_, RememberedClassId()));
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesOneSetOfEntries) {
  ASSERT_EQ(TRUE, UpdateRegistryA(clsid_, progId_.c_str(), OLESTR("old description"), OLESTR("old.exe")));
  ASSERT_EQ(TRUE, Register());
  ASSERT_EQ(TRUE, Register());
  ExpectRegistered();
}

TEST_F(RegistrationTest, UnregisteringRemovesEverythingButTheSharedCategories) {
  ASSERT_EQ(TRUE, Register());
  ASSERT_EQ(TRUE, AddLocalServiceKeysToRegistry(OLESTR("OrvSvc")));
  const CLSID other = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  SetRememberedClassId(other);

  EXPECT_EQ(TRUE, UnregisterServerA(clsid_, progId_.c_str()));
  ExpectNothingOfTheServer();
  for (const WString& category : kCategories)
    EXPECT_TRUE(Exists(OLESTR("Component Categories\\") + category));
  // Unregistering does not change the remembered class identifier.
  EXPECT_TRUE(IsEqualGUID(other, RememberedClassId()));
}

#ifndef _WIN32
// Linux only: the store is private to the test, so it can be compared whole;
// the Windows registry holds everything else on the system as well.
TEST_F(RegistrationTest, UnregisteringLeavesOnlyTheSharedKeysInTheStore) {
  ASSERT_EQ(TRUE, Register());
  ASSERT_EQ(TRUE, AddLocalServiceKeysToRegistry(OLESTR("OrvSvc")));
  ASSERT_EQ(TRUE, UnregisterServerA(clsid_, progId_.c_str()));
  Tree expected = {
      {OLESTR(""), {}}, {OLESTR("AppID"), {}}, {OLESTR("CLSID"), {}}, {OLESTR("Component Categories"), {}}};
  for (const WString& category : kCategories) expected[OLESTR("Component Categories\\") + category] = {};
  EXPECT_EQ(expected, Snapshot(OLESTR("")));
}
#endif

// A key of the registration that exists but cannot be removed - here one
// below which the host added a key of its own - makes UnregisterServer
// report FALSE. It still removes every other key; the one that stays keeps
// its parents and what the host added.
TEST_F(RegistrationTest, UnregisteringReportsAKeyThatCouldNotBeRemoved) {
  const WString classKey = OLESTR("CLSID\\") + clsidText_;
  const struct {
    const char* label;
    WString hostKey;
  } cases[] = {
      {"below the ProgID", progId_ + OLESTR("\\HostData")},
      {"below LocalServer32", classKey + OLESTR("\\LocalServer32\\HostData")},
      {"below a category", classKey + OLESTR("\\Implemented Categories\\") + kCategories[1] + OLESTR("\\X")},
      {"below the AppID", OLESTR("AppID\\") + clsidText_ + OLESTR("\\HostData")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(TRUE, Register());
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CLASSES_ROOT, c.hostKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(FALSE, UnregisterServerA(clsid_, progId_.c_str()));
    EXPECT_TRUE(Exists(c.hostKey));
    for (const WString& entry : RegistrationKeys()) {
      const bool holdsTheHostKey = c.hostKey.compare(0, entry.size() + 1, entry + OLESTR("\\")) == 0;
      EXPECT_EQ(Exists(entry), holdsTheHostKey) << std::string(entry.begin(), entry.end());
    }
    RemoveEverything();
  }
}

// An entry that is already gone is not a failure to remove it.
TEST_F(RegistrationTest, UnregisteringSucceedsWhenSomeEntriesAreMissingAlready) {
  ASSERT_EQ(TRUE, Register());
  HKEY progKey, classKey;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, progId_.c_str(), 0, KEY_ALL_ACCESS, &progKey));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(progKey, OLESTR("OPC")));
  RegCloseKey(progKey);
  const WString classPath = OLESTR("CLSID\\") + clsidText_;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, classPath.c_str(), 0, KEY_ALL_ACCESS, &classKey));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(classKey, OLESTR("LocalServer32")));
  RegCloseKey(classKey);
  EXPECT_EQ(TRUE, UnregisterServerA(clsid_, progId_.c_str()));
  ExpectNothingOfTheServer();
}

#ifndef _WIN32
// Linux only: a store that can be read but not written (its lock file cannot
// be opened for writing). Removing nothing is a failure, not a success.
TEST_F(RegistrationTest, UnregisteringFromAStoreThatCannotBeWrittenFails) {
  ASSERT_EQ(TRUE, Register());
  const std::string lock = registry_.store() + ".lock";
  std::remove(lock.c_str());
  ASSERT_EQ(0, mkdir(lock.c_str(), 0700));  // a directory where the lock file should be
  EXPECT_EQ(FALSE, UnregisterServerA(clsid_, progId_.c_str()));
  ExpectRegistered();
  ASSERT_EQ(0, rmdir(lock.c_str()));
  EXPECT_EQ(TRUE, UnregisterServerA(clsid_, progId_.c_str()));
  ExpectNothingOfTheServer();
}
#endif

TEST_F(RegistrationTest, UnregisteringANeverRegisteredProgIdFailsAndRemovesNothing) {
  ASSERT_EQ(TRUE, Register());
  const WString never = progId_ + OLESTR(".Never");
  EXPECT_EQ(FALSE, UnregisterServerA(clsid_, never.c_str()));
  ExpectRegistered();

  // Without any registration at all, likewise.
  EXPECT_EQ(TRUE, UnregisterServerA(clsid_, progId_.c_str()));
  EXPECT_EQ(FALSE, UnregisterServerA(clsid_, progId_.c_str()));
}

TEST_F(RegistrationTest, UnreachableProgIdsAreRefused) {
  const WString otherServer = OLESTR("CLSID\\") + clsidText_;
  ASSERT_EQ(TRUE, Register());
  const Tree before = Snapshot(OLESTR("CLSID\\") + clsidText_);
  const struct {
    const char* label;
    const WCHAR* progId;
  } cases[] = {{"null", nullptr}, {"empty", OLESTR("")}, {"another server's key", otherServer.c_str()}};
  for (const auto& c : cases) {
    EXPECT_EQ(FALSE, UpdateRegistryA(clsid_, c.progId, OLESTR("x"), OLESTR("y"))) << c.label;
    EXPECT_EQ(FALSE, UnregisterServerA(clsid_, c.progId)) << c.label;
  }
  EXPECT_EQ(before, Snapshot(OLESTR("CLSID\\") + clsidText_));
  ExpectRegistered();
}

TEST_F(RegistrationTest, ServiceKeysGoToTheRememberedClassIdentifiersAppId) {
  ASSERT_EQ(TRUE, Register());
  ASSERT_EQ(TRUE, AddLocalServiceKeysToRegistry(OLESTR("OrvSv")));
  Tree expected = ExpectedAppIdTree();
  expected[OLESTR("")][OLESTR("LocalService")] = Sz(OLESTR("OrvSv"));
  expected[OLESTR("")][OLESTR("ServiceParameters")] = Sz(OLESTR("-Service"));
  EXPECT_EQ(expected, Snapshot(OLESTR("AppID\\") + clsidText_));
  // Adding them again replaces them.
  ASSERT_EQ(TRUE, AddLocalServiceKeysToRegistry(OLESTR("OrvSv")));
  EXPECT_EQ(expected, Snapshot(OLESTR("AppID\\") + clsidText_));
}

// An administrator who admitted a remote account (docs/permissions.md) or
// raised the authentication level keeps that when the server is registered
// again, as an installer's repair does; unregistering removes the AppID with
// whatever it holds.
TEST_F(RegistrationTest, RegisteringAgainKeepsSecurityAnAdministratorChanged) {
  ASSERT_EQ(TRUE, Register());
  const std::vector<BYTE> granted = {1, 0, 4, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  {
    HKEY appKey;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, (OLESTR("AppID\\") + clsidText_).c_str(), 0,
                                           KEY_ALL_ACCESS, &appKey));
    for (const WCHAR* name : {OLESTR("LaunchPermission"), OLESTR("AccessPermission")}) {
      EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(appKey, name, 0, REG_BINARY, granted.data(),
                                              static_cast<DWORD>(granted.size())));
    }
    const DWORD privacy = RPC_C_AUTHN_LEVEL_PKT_PRIVACY;
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(appKey, OLESTR("AuthenticationLevel"), 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&privacy), sizeof privacy));
    RegCloseKey(appKey);
  }
  ASSERT_EQ(TRUE, Register());
  Tree expected = ExpectedAppIdTree();
  expected[OLESTR("")][OLESTR("LaunchPermission")] = Value{REG_BINARY, granted};
  expected[OLESTR("")][OLESTR("AccessPermission")] = Value{REG_BINARY, granted};
  expected[OLESTR("")][OLESTR("AuthenticationLevel")] = Dword(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  EXPECT_EQ(expected, Snapshot(OLESTR("AppID\\") + clsidText_));
  ASSERT_EQ(TRUE, UnregisterServerA(clsid_, progId_.c_str()));
  ExpectNothingOfTheServer();
}

TEST_F(RegistrationTest, ServiceKeysNeedTheAppIdToExist) {
  // The all-zero identifier is the one remembered before any registration.
  SetRememberedClassId(CLSID{});
  const WString nullAppId = OLESTR("AppID\\{00000000-0000-0000-0000-000000000000}");
  ASSERT_FALSE(Exists(nullAppId));
  EXPECT_EQ(FALSE, AddLocalServiceKeysToRegistry(OLESTR("OrvSvc")));
  EXPECT_FALSE(Exists(nullAppId));

  SetRememberedClassId(clsid_);
  EXPECT_EQ(FALSE, AddLocalServiceKeysToRegistry(OLESTR("OrvSvc")));
  EXPECT_FALSE(Exists(OLESTR("AppID\\") + clsidText_));
}

TEST_F(RegistrationTest, StringObjectAndPointerFormsActLikeTheAForms) {
  // String objects need not be terminated: only `length` units count.
  const WString padded = progId_ + OLESTR("-ignored");
  const OrvaneString progId = OrvaneStringOfLength(padded.c_str(), progId_.size());
  ASSERT_EQ(TRUE, UpdateRegistry(clsid_, progId, OrvaneStringFrom(kDescription.c_str()),
                                 OrvaneStringFrom(kServerPath.c_str())));
  ExpectRegistered();
  EXPECT_EQ(TRUE, UnregisterServer(clsid_, progId));
  ExpectNothingOfTheServer();

  EXPECT_EQ(FALSE, UpdateRegistryB(nullptr, progId_.c_str(), kDescription.c_str(), kServerPath.c_str()));
  EXPECT_FALSE(Exists(progId_));
  ASSERT_EQ(TRUE, UpdateRegistryB(&clsid_, progId_.c_str(), kDescription.c_str(), kServerPath.c_str()));
  ExpectRegistered();
  EXPECT_EQ(FALSE, UnregisterServerB(nullptr, progId_.c_str()));
  ExpectRegistered();
  EXPECT_EQ(TRUE, UnregisterServerB(&clsid_, progId_.c_str()));
  ExpectNothingOfTheServer();
}

std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Registering over someone else's registration - the class identifier under
// another ProgID or program, or the ProgID naming another class - still
// registers (an installer must be able to register a moved or renamed server
// again), but says so: ERROR_ALREADY_EXISTS as the last error and a trace
// warning naming what was replaced. The same registration again is no
// warning. Every form of the function reports alike.
TEST_F(RegistrationTest, RegisteringOverAnotherRegistrationWarnsAndTakesOver) {
  const WString otherProgId = progId_ + OLESTR(".Other");
  const CLSID otherClass = {0x0BADC0DE, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const WString classKey = OLESTR("CLSID\\") + clsidText_;
  using Self = std::remove_pointer_t<decltype(this)>;
  const char kTraceName[] = "orvane-registration-trace.log";
  const WCHAR kTraceFile[] = OLESTR("orvane-registration-trace.log");
  using Prepare = void (*)(Self*, const WString& other, const CLSID& otherClass);
  const struct {
    const char* label;
    Prepare prepare;
    const char* warning;  // empty: none expected
  } cases[] = {
      {"a first registration", [](Self*, const WString&, const CLSID&) {}, ""},
      {"the same registration again, in other letter case",
       [](Self* t, const WString&, const CLSID&) {
         WString upper = t->kServerPath;
         for (WCHAR& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 32) : c;
         UpdateRegistryA(t->clsid_, t->progId_.c_str(), t->kDescription.c_str(), upper.c_str());
       },
       ""},
      {"the class under another ProgID",
       [](Self* t, const WString& other, const CLSID&) {
         UpdateRegistryA(t->clsid_, other.c_str(), OLESTR("other"), t->kServerPath.c_str());
       },
       "was registered to the ProgID Orvane.RegistrationTest."},
      {"the class under another program",
       [](Self* t, const WString&, const CLSID&) {
         UpdateRegistryA(t->clsid_, t->progId_.c_str(), OLESTR("other"), OLESTR("C:\\Other\\other.exe"));
       },
       "was registered to the program C:\\Other\\other.exe"},
      {"the class as a DLL's",
       [](Self* t, const WString&, const CLSID&) {
         HKEY key;
         const WString path = OLESTR("CLSID\\") + t->clsidText_ + OLESTR("\\InprocServer32");
         RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                         nullptr);
         RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(OLESTR("other.dll")),
                        10 * sizeof(WCHAR));
         RegCloseKey(key);
       },
       "was registered to the DLL other.dll"},
      {"the ProgID naming another class",
       [](Self* t, const WString&, const CLSID& other) {
         UpdateRegistryA(other, t->progId_.c_str(), OLESTR("other"), t->kServerPath.c_str());
       },
       "named the class {0badc0de-0001-0002-0304-05060708090a}"},
  };
  const auto forms = {
      +[](Self* t) {
        return UpdateRegistryA(t->clsid_, t->progId_.c_str(), t->kDescription.c_str(),
                               t->kServerPath.c_str());
      },
      +[](Self* t) {
        return UpdateRegistry(t->clsid_, OrvaneStringFrom(t->progId_.c_str()),
                              OrvaneStringFrom(t->kDescription.c_str()),
                              OrvaneStringFrom(t->kServerPath.c_str()));
      },
      +[](Self* t) {
        return UpdateRegistryB(&t->clsid_, t->progId_.c_str(), t->kDescription.c_str(),
                               t->kServerPath.c_str());
      },
  };
  for (const auto& c : cases) {
    int form = 0;
    for (const auto registerWith : forms) {
      SCOPED_TRACE(std::string(c.label) + ", form " + std::to_string(form++));
      c.prepare(this, otherProgId, otherClass);
      std::remove(kTraceName);
      ASSERT_TRUE(SetOrvaneTrace(kTraceFile));
      SetLastError(12345);
      ASSERT_EQ(TRUE, registerWith(this));
      const DWORD lastError = GetLastError();
      SetOrvaneTrace(nullptr);
      const std::string trace = FileText(kTraceName);
      std::remove(kTraceName);
      if (*c.warning == '\0') {
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), lastError);
        EXPECT_EQ(trace.find("warning"), std::string::npos) << trace;
      } else {
        EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), lastError);
        EXPECT_NE(trace.find("warning host::UpdateRegistryA "), std::string::npos) << trace;
        EXPECT_NE(trace.find(c.warning), std::string::npos) << trace;
      }
      // Taken over: the class and the ProgID are this registration's.
      Tree classTree = Snapshot(classKey);
      classTree.erase(OLESTR("InprocServer32"));
      EXPECT_EQ(ExpectedClassTree(), classTree);
      EXPECT_EQ(ExpectedProgIdTree(), Snapshot(progId_));
      DeleteTree(HKEY_CLASSES_ROOT, otherProgId);
      for (const WCHAR* parent : {OLESTR("CLSID"), OLESTR("AppID")}) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, parent, 0, KEY_ALL_ACCESS, &key));
        DeleteTree(key, orv::ClassIdText(otherClass));
        RegCloseKey(key);
      }
      RemoveEverything();
    }
  }
}

#ifndef _WIN32
// Linux only: a damaged store is a state of Orvane's store file; the Windows
// registry has no such file to damage.
TEST_F(RegistrationTest, ADamagedStoreFailsEveryFunctionAndIsLeftAlone) {
  const std::string garbage = "orvane-registry 1\nkey HKEY_CLASSES_ROOT \"unterminated\n";
  {
    std::ofstream out(registry_.store(), std::ios::binary);
    out << garbage;
  }
  SetRememberedClassId(clsid_);
  EXPECT_EQ(FALSE, Register());
  EXPECT_EQ(FALSE, UnregisterServerA(clsid_, progId_.c_str()));
  EXPECT_EQ(FALSE, AddLocalServiceKeysToRegistry(OLESTR("OrvSvc")));
  std::ifstream in(registry_.store(), std::ios::binary);
  EXPECT_EQ(garbage, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}
#endif

}  // namespace
