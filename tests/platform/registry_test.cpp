// The registry calls the library relies on, checked the same way on both
// builds: on Linux against Orvane's store, on Windows against the system
// registry (Wine's, under Wine), which is the reference. Every test works
// below a key of its own under HKEY_CURRENT_USER\Software.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orvane/platform.h"
#include "support/registry_values.h"
#include "support/temp_registry.h"

namespace {

using namespace orv::test;

// Deletes a key and everything below it, children first.
void DeleteTree(HKEY parent, const WString& name) {
  // The caller keeps ownership of the parent handle; only the handle opened here is closed here. A
  // key that can't be opened, such as one already gone, ends the call quietly, so cleanup can run
  // after a test that removed its own keys.
  HKEY key;
  if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  // The names are collected once before the loop starts, so deleting children does not shift the
  // indexes of an enumeration still under way. Children go first because RegDeleteKeyW refuses a
  // key that still has subkeys, as AKeyWithSubkeysIsNotDeleted checks.
  for (const WString& child : SubkeyNames(key)) DeleteTree(key, child);
  RegCloseKey(key);
  RegDeleteKeyW(parent, name.c_str());
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because gtest builds a new fixture object for each test; a plain member would restart
    // at 0 every time. The key name joins seed, counter and test name, for example
    // "0-3-DwordValuesRoundTrip".
    static std::atomic<int> counter{0};
    const std::string unique =
        std::to_string(static_cast<long>(::testing::UnitTest::GetInstance()->random_seed())) + "-" +
        std::to_string(counter++) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    base_path_ = OLESTR("Software\\OrvaneRegistryTest\\") + Widen(unique);
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, base_path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &base_, &disposition));
    // Tests count subkeys and values below base_, so the key must start out empty. A key left over
    // from an earlier run would be opened rather than created, and it stops the test here.
    ASSERT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion in SetUp failed, and base_ is still null if the
    // key could not be created.
    if (base_ != nullptr) RegCloseKey(base_);
    // Deleting by path removes only the last component, so the shared OrvaneRegistryTest key above
    // it survives and is dealt with separately below.
    DeleteTree(HKEY_CURRENT_USER, base_path_);
    HKEY parent;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software"), 0, KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS) {
      RegDeleteKeyW(parent, OLESTR("OrvaneRegistryTest"));  // fails while other tests' keys remain
      RegCloseKey(parent);
    }
  }

  // Creates or opens a key below base_ and hands the handle to the caller, who must close it. It
  // uses EXPECT because ASSERT can't be used in a function that returns a value; on failure the
  // test is marked failed and carries on with whatever handle the call left.
  HKEY Create(const WString& path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(base_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                             nullptr, &key, nullptr));
    return key;
  }
  // Returns the raw status instead of checking it, so tests can also expect failures. The caller
  // closes the handle when the call succeeds.
  LSTATUS Open(const WString& path, HKEY* key, REGSAM access = KEY_ALL_ACCESS) {
    return RegOpenKeyExW(base_, path.c_str(), 0, access, key);
  }
  // Any failure to open counts as absent, not just ERROR_FILE_NOT_FOUND.
  bool Exists(const WString& path) {
    HKEY key;
    if (Open(path, &key, KEY_READ) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so its lifetime
  // covers every registry call a test makes.
  orv::test::TempRegistry registry_;
  WString base_path_;
  HKEY base_ = nullptr;
};

TEST_F(RegistryTest, CreateReportsNewKeyThenExistingKey) {
  // The same call runs twice: the first pass must create the key and the second must find it.
  for (DWORD expected :
       {static_cast<DWORD>(REG_CREATED_NEW_KEY), static_cast<DWORD>(REG_OPENED_EXISTING_KEY)}) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(base_, OLESTR("Child"), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(expected, disposition);
    EXPECT_NE(nullptr, key);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  }
  HKEY key = nullptr;
  // Neither "Other" nor "Deeper" exists yet, so one call has to create both levels.
  EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyW(base_, OLESTR("Other\\Deeper"), &key));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  EXPECT_TRUE(Exists(OLESTR("Other\\Deeper")));
}

TEST_F(RegistryTest, OpeningAMissingKeyIsFileNotFound) {
  // Starts as a non-null junk value, so the null check below shows that the failed open itself
  // cleared the output.
  HKEY key = reinterpret_cast<HKEY>(uintptr_t{1});
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(OLESTR("Missing"), &key));
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyW(base_, OLESTR("Missing\\Deeper"), &key));
  // Opening does not create.
  EXPECT_TRUE(SubkeyNames(base_).empty());
}

TEST_F(RegistryTest, OpenedKeysSeeEachOthersValues) {
  HKEY writer = Create(OLESTR("Shared"));
  HKEY reader;
  // The reader is opened before the value is written, so it must see a change made later through
  // another handle, not a copy taken at open time.
  ASSERT_EQ(ERROR_SUCCESS, Open(OLESTR("Shared"), &reader, KEY_READ));
  ASSERT_EQ(ERROR_SUCCESS, SetString(writer, OLESTR("Name"), OLESTR("first")));
  std::vector<BYTE> bytes;
  ASSERT_EQ(ERROR_SUCCESS, QueryBytes(reader, OLESTR("Name"), &bytes));
  EXPECT_EQ(BytesOf(OLESTR("first")), bytes);
  RegCloseKey(writer);
  RegCloseKey(reader);
}

// The label is printed when a check fails, because the text itself may hold control characters or
// be empty.
struct StringCase {
  const char* label;
  WString text;
};

TEST_F(RegistryTest, StringValuesRoundTripExactly) {
  // The emoji lies beyond U+FFFF and takes two 16-bit units, which must both survive. The last
  // case holds a quote, a line break and text shaped like a record, all of which must come back as
  // plain data.
  const std::vector<StringCase> cases = {
      {"empty", OLESTR("")},
      {"ascii", OLESTR("Demo OPC server")},
      {"latin and euro", OLESTR("Gr\u00FC\u00DFe \u20AC")},
      {"non-BMP pair", OLESTR("smile \U0001F600 end")},
      {"quotes and backslashes", OLESTR("C:\\Program Files\\\"demo\".exe")},
      {"controls", OLESTR("line\nbreak\ttab\rreturn\x01\x1f\x7f")},
      {"record syntax", OLESTR("\" hex:00 end\nkey HKEY_USERS \"x\"")},
  };
  HKEY key = Create(OLESTR("Strings"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const WString name = Widen("value" + std::to_string(i));
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, name.c_str(), cases[i].text)) << cases[i].label;
  }
  // Reading goes through a fresh read-only handle, so the values must be found in the key and not
  // merely in state tied to the writing handle.
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, Open(OLESTR("Strings"), &key, KEY_READ));
  for (size_t i = 0; i < cases.size(); ++i) {
    const WString name = Widen("value" + std::to_string(i));
    std::vector<BYTE> bytes;
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, QueryBytes(key, name.c_str(), &bytes, &type)) << cases[i].label;
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type) << cases[i].label;
    EXPECT_EQ(BytesOf(cases[i].text), bytes) << cases[i].label;
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, DwordValuesRoundTrip) {
  // The top bit is set and two of the bytes are zero, so sign handling or stopping at a zero byte
  // would change the result.
  const DWORD number = 0x8000002A;
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExW(base_, OLESTR("Number"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4));
  DWORD read = 0, size = sizeof read, type = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueExW(base_, OLESTR("Number"), nullptr, &type, reinterpret_cast<BYTE*>(&read), &size));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ(4u, size);
  EXPECT_EQ(number, read);
}

TEST_F(RegistryTest, ReplacingAValueKeepsOneValue) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(base_, OLESTR("Name"), OLESTR("first")));
  // The data grows from 12 to 30 bytes with the terminator, so the replacement can't simply reuse
  // the old length.
  ASSERT_EQ(ERROR_SUCCESS, SetString(base_, OLESTR("Name"), OLESTR("second, longer")));
  std::vector<BYTE> bytes;
  ASSERT_EQ(ERROR_SUCCESS, QueryBytes(base_, OLESTR("Name"), &bytes));
  EXPECT_EQ(BytesOf(OLESTR("second, longer")), bytes);
  WCHAR name[32];
  DWORD length = 32;
  EXPECT_EQ(ERROR_SUCCESS, RegEnumValueW(base_, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  // The length goes in as the buffer's capacity and comes out as the name's length without the
  // terminator, so it must be set again before each call. Index 1 being past the end shows that
  // the second write added no second value.
  length = 32;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(base_, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, SetValueWritesTheDefaultValueOfASubkey) {
  // The call creates both missing levels of the path itself, and passes 0 as the size on purpose.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueW(base_, OLESTR("Sub\\Deeper"), REG_SZ, OLESTR("description"), 0));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, Open(OLESTR("Sub\\Deeper"), &key, KEY_READ));
  // The default value answers to a null name and to an empty one; its size
  // counts the terminator whatever cbData said.
  for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), static_cast<LPCWSTR>(OLESTR(""))}) {
    std::vector<BYTE> bytes;
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, QueryBytes(key, name, &bytes, &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(BytesOf(OLESTR("description")), bytes);
  }
  RegCloseKey(key);
  // This call accepts REG_SZ only; other types have to go through RegSetValueExW.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueW(base_, OLESTR("Sub"), REG_DWORD, OLESTR("x"), 0));
}

TEST_F(RegistryTest, QueryReportsSizesAndShortBuffers) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(base_, OLESTR("Text"), OLESTR("hello")));
  DWORD size = 0;
  // With no data buffer the call only reports the size: five characters plus the terminator, two
  // bytes each, make 12.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(base_, OLESTR("Text"), nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(12u, size);

  // Four bytes are too few for 12. The call must fail yet still report the full size, so that a
  // caller can allocate that much and try again.
  BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  size = sizeof small;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(base_, OLESTR("Text"), nullptr, nullptr, small, &size));
  EXPECT_EQ(12u, size);

  BYTE exact[12];
  size = sizeof exact;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(base_, OLESTR("Text"), nullptr, nullptr, exact, &size));
  EXPECT_EQ(0, std::memcmp(exact, BytesOf(OLESTR("hello")).data(), 12));

  // A data buffer without a size is refused, since the call has no way to know how much it may
  // write.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueExW(base_, OLESTR("Text"), nullptr, nullptr, exact, nullptr));
}

TEST_F(RegistryTest, MissingValuesAreFileNotFound) {
  DWORD size = 0;
  // A null name means the default value, which a newly created key does not have until something
  // sets it.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(base_, nullptr, nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegQueryValueExW(base_, OLESTR("Absent"), nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(base_, OLESTR("Absent")));

  ASSERT_EQ(ERROR_SUCCESS, SetString(base_, OLESTR("Present"), OLESTR("x")));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(base_, OLESTR("Present")));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegQueryValueExW(base_, OLESTR("Present"), nullptr, nullptr, nullptr, &size));
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndCasePreserving) {
  // The A with umlaut tests case folding outside ASCII: U+00C4 here and U+00E4 below must name the
  // same key.
  RegCloseKey(Create(OLESTR("MixedCase\\\u00C4pfel")));
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(base_, OLESTR("MIXEDCASE\\\u00E4PFEL"), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, OLESTR("ValueName"), OLESTR("v")));
  std::vector<BYTE> bytes;
  EXPECT_EQ(ERROR_SUCCESS, QueryBytes(key, OLESTR("VALUENAME"), &bytes));
  RegCloseKey(key);

  // The spelling from the first creation stays; opening the key through a differently cased create
  // call does not rename it.
  EXPECT_EQ(std::vector<WString>{OLESTR("MixedCase")}, SubkeyNames(base_));
  ASSERT_EQ(ERROR_SUCCESS, Open(OLESTR("mixedcase"), &key));
  EXPECT_EQ(std::vector<WString>{OLESTR("\u00C4pfel")}, SubkeyNames(key));
  RegCloseKey(key);
}

TEST_F(RegistryTest, AKeyWithSubkeysIsNotDeleted) {
  RegCloseKey(Create(OLESTR("Parent\\Child")));
  // Windows refuses with ERROR_ACCESS_DENIED, not ERROR_KEY_HAS_CHILDREN.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(base_, OLESTR("Parent")));
  // The refused deletion must leave the child in place, not remove part of the tree.
  EXPECT_TRUE(Exists(OLESTR("Parent\\Child")));

  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(base_, OLESTR("Parent\\Child")));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(base_, OLESTR("Parent")));
  EXPECT_FALSE(Exists(OLESTR("Parent")));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(base_, OLESTR("Parent")));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(base_, nullptr));
}

TEST_F(RegistryTest, DeletingAKeyTakesItsValues) {
  HKEY key = Create(OLESTR("WithValues"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, OLESTR("A"), OLESTR("a")));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, nullptr, OLESTR("default")));
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(base_, OLESTR("WithValues")));
  // Recreating the key under the same name would bring the old values back if deletion had left
  // them in the store. The first index already reporting no more items shows that both the named
  // and the default value are gone.
  key = Create(OLESTR("WithValues"));
  WCHAR name[8];
  DWORD length = 8;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(key);
}

TEST_F(RegistryTest, UnknownAndClosedHandlesAreInvalid) {
  const HKEY bogus = reinterpret_cast<HKEY>(uintptr_t{0x1234});
  HKEY key;
  DWORD size = 0;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(bogus, OLESTR("x"), 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCreateKeyExW(bogus, OLESTR("x"), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, SetString(bogus, OLESTR("x"), OLESTR("x")));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExW(bogus, OLESTR("x"), nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegDeleteKeyW(bogus, OLESTR("x")));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bogus));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(nullptr));

  key = Create(OLESTR("Closed"));
  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  // No key is opened between the two closes, since a new handle could be given the same number and
  // the second close would then succeed.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
  // The predefined roots need no closing and survive it.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CLASSES_ROOT));
}

TEST_F(RegistryTest, AHandleToADeletedKeyReportsKeyDeleted) {
  HKEY key = Create(OLESTR("Doomed"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(base_, OLESTR("Doomed")));
  HKEY child;
  // A null subkey name asks for another handle to the same key, so the result depends on the
  // deleted key alone and not on a missing child.
  EXPECT_EQ(ERROR_KEY_DELETED, RegOpenKeyExW(key, nullptr, 0, KEY_READ, &child));
  EXPECT_EQ(ERROR_KEY_DELETED, SetString(key, OLESTR("x"), OLESTR("x")));
  // The handle outlives its key and still has to be closed; only operations on the key fail.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  EXPECT_FALSE(Exists(OLESTR("Doomed")));  // the failed calls recreated nothing
}

TEST_F(RegistryTest, AReadOnlyHandleRefusesWrites) {
  RegCloseKey(Create(OLESTR("ReadOnly")));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, Open(OLESTR("ReadOnly"), &key, KEY_READ));
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetString(key, OLESTR("x"), OLESTR("x")));
  // The value does not exist, yet the answer is access denied and not file not found: the handle's
  // rights are checked before the value is looked up.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(key, OLESTR("x")));
  RegCloseKey(key);
}

TEST_F(RegistryTest, PathsAreSplitOnBackslashes) {
  // One create call makes every level, so A and A\B exist as keys of their own.
  RegCloseKey(Create(OLESTR("A\\B\\C")));
  EXPECT_TRUE(Exists(OLESTR("A")));
  EXPECT_TRUE(Exists(OLESTR("A\\B")));
  EXPECT_TRUE(Exists(OLESTR("A\\\\B\\C\\")));  // empty components are skipped
  HKEY key;
  // A leading backslash is an error for both open and create, unlike the doubled and trailing ones
  // above.
  EXPECT_EQ(ERROR_BAD_PATHNAME, Open(OLESTR("\\A"), &key));
  EXPECT_EQ(ERROR_BAD_PATHNAME, RegCreateKeyExW(base_, OLESTR("\\A"), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                KEY_ALL_ACCESS, nullptr, &key, nullptr));
}

TEST_F(RegistryTest, SubkeysAreEnumeratedInNameOrder) {
  // Created out of order, so listing them in creation order would fail the check.
  for (LPCWSTR name : {OLESTR("gamma"), OLESTR("Alpha"), OLESTR("beta")}) RegCloseKey(Create(name));
  EXPECT_EQ((std::vector<WString>{OLESTR("Alpha"), OLESTR("beta"), OLESTR("gamma")}), SubkeyNames(base_));

  WCHAR name[5];
  DWORD length = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(base_, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  length = 5;
  // "beta" needs exactly 5 with its terminator, so it just fits, and the reported length of 4
  // leaves the terminator out.
  EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExW(base_, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(4u, length);
  EXPECT_EQ(WString(OLESTR("beta")), WString(name));
  length = 5;
  // Three subkeys use indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExW(base_, 3, name, &length, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, ValuesAreEnumeratedWithTheirData) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(base_, OLESTR("First"), OLESTR("1")));
  ASSERT_EQ(ERROR_SUCCESS, SetString(base_, nullptr, OLESTR("default")));
  // Collected in a set because the test does not rely on the order in which values are listed.
  std::set<WString> names;
  for (DWORD index = 0;; ++index) {
    // Both sizes are overwritten by each call, so they are declared inside the loop and start at
    // full capacity every time.
    WCHAR name[16];
    DWORD length = 16, type = 0;
    BYTE data[32];
    DWORD size = sizeof data;
    const LSTATUS rc = RegEnumValueW(base_, index, name, &length, nullptr, &type, data, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, rc);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    const WString value(reinterpret_cast<const WCHAR*>(data));
    // Ties each name to the data returned by the same call: "1" belongs to "First", and anything
    // else must come with the empty name, under which the default value is listed.
    EXPECT_EQ(value == OLESTR("1") ? WString(OLESTR("First")) : WString(), WString(name, length));
    names.insert(WString(name, length));
  }
  EXPECT_EQ((std::set<WString>{OLESTR(""), OLESTR("First")}), names);
}

// Threads creating keys at once, each through its own handles: every key and
// value must be there afterwards.
class RegistryThreaded : public RegistryTest {};

TEST_F(RegistryThreaded, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kKeysPerThread = 15;
  // Workers count failures here instead of asserting, and the main thread checks the total after
  // joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads are running. Everything
    // else is captured by reference, including base_, which all threads share as the parent
    // handle.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeysPerThread; ++i) {
        const WString name = Widen("t" + std::to_string(t) + "-" + std::to_string(i));
        HKEY key = nullptr;
        // The chain stops at the first call that fails, so one key adds at most one failure.
        if (RegCreateKeyExW(base_, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS ||
            SetString(key, nullptr, name) != ERROR_SUCCESS || RegCloseKey(key) != ERROR_SUCCESS) {
          ++failures;
        }
      }
    });
  }
  // The threads use locals of this test by reference, so they must finish before those are read or
  // go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  // Names run from "t0-0" to "t3-14" with no repeats, so 4 times 15 must give exactly 60 subkeys.
  EXPECT_EQ(static_cast<size_t>(kThreads * kKeysPerThread), SubkeyNames(base_).size());
  for (const WString& name : SubkeyNames(base_)) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, Open(name, &key, KEY_READ));
    std::vector<BYTE> bytes;
    EXPECT_EQ(ERROR_SUCCESS, QueryBytes(key, nullptr, &bytes));
    // Each key stores its own name as its default value, so data that landed in another thread's
    // key would show up here, not just lost data.
    EXPECT_EQ(BytesOf(name), bytes);
    RegCloseKey(key);
  }
}

}  // namespace
