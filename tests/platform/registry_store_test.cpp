// The Linux registry's store file: where it lives, what it holds, how it
// survives other processes, other threads and damage.
//
// Linux only: the Windows build uses the system registry, which has no store
// file of Orvane's to locate, read, damage or share; the calls themselves are
// checked on both builds in registry_test.cpp.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/platform.h"
#include "platform/linux/advapi32/registry_format.h"
#include "support/registry_values.h"
#include "support/temp_registry.h"

// Checks the registry calls against their store file, by planting bytes in that file or reading it
// back around the calls. A fixture owns a temporary registry, and its paths are where tests write
// sound, damaged or wrong kinds of file. Most tests go through the Reg* calls; the parsing test
// also feeds text straight to the parser and reads its count of name foldings. The process tests
// spawn a helper with a store path, a key prefix and a count, wait for it to exit, and only then
// compare its keys. The environment declared here is what that helper inherits.
extern char** environ;

namespace {

using namespace orv::test;
namespace fs = std::filesystem;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened comes back
// as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content in place. The stream closes when the function returns, so the next
// registry call finds all the bytes in the file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Creates the key, or opens it if it exists. With a `key` the caller owns the handle and must
// close it; without one the handle is closed here. On failure `*key` is left untouched.
LSTATUS CreateKey(HKEY parent, const WString& path, HKEY* key = nullptr) {
  HKEY opened = nullptr;
  const LSTATUS rc = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &opened, nullptr);
  if (rc == ERROR_SUCCESS) {
    if (key != nullptr) {
      *key = opened;
    } else {
      RegCloseKey(opened);
    }
  }
  return rc;
}

// Passes the size in bytes exactly as given and adds no terminator, which lets tests store odd
// lengths and unterminated strings. An empty vector stores a value with no data.
LSTATUS SetBytes(HKEY key, LPCWSTR name, DWORD type, const std::vector<BYTE>& bytes) {
  return RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Sets or clears one environment variable for the life of the guard.
class EnvironmentVariable {
 public:
  // A null `value` unsets the variable, which is not the same as setting it to an empty string.
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    const char* previous = getenv(name);
    // Copied into a string because the pointer from getenv may no longer be good once setenv or
    // unsetenv has run.
    if (previous != nullptr) previous_ = previous;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    // An empty optional means the variable did not exist before, so it is removed again; a
    // variable that was set but empty is put back as empty.
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the callers here pass literals.
  const char* name_;
  std::optional<std::string> previous_;
};

// GoogleTest builds a new fixture object for each test, so a store that one test damages is not
// the one the next test uses.
class RegistryStoreTest : public ::testing::Test {
 protected:
  orv::test::TempRegistry registry_;
};

TEST_F(RegistryStoreTest, TheStoreIsFoundThroughTheEnvironment) {
  const std::string dir = registry_.dir();
  struct Case {
    const char* label;
    std::optional<std::string> orvane_registry, xdg_config_home, home;
    std::string expected;
  };
  // Ordered by precedence: the first case sets all three variables and expects the explicit file,
  // the second drops that one, and the last leaves only HOME. Nothing here makes the explicit, xdg
  // or home directories, so creating a key has to make the missing parents too.
  const std::vector<Case> cases = {
      {"explicit file", dir + "/explicit/store", dir + "/xdg", dir + "/home", dir + "/explicit/store"},
      {"XDG config home", std::nullopt, dir + "/xdg", dir + "/home", dir + "/xdg/orvane/registry"},
      {"relative XDG path is ignored", std::nullopt, "relative/xdg", dir + "/home",
       dir + "/home/.config/orvane/registry"},
      {"home", std::nullopt, std::nullopt, dir + "/home", dir + "/home/.config/orvane/registry"},
  };
  for (const Case& c : cases) {
    // The guards live for one pass of the loop, so each case starts from the surrounding
    // environment and not from the case before.
    EnvironmentVariable orvane("ORVANE_REGISTRY", c.orvane_registry ? c.orvane_registry->c_str() : nullptr);
    EnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdg_config_home ? c.xdg_config_home->c_str() : nullptr);
    EnvironmentVariable home("HOME", c.home ? c.home->c_str() : nullptr);
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, Widen(c.label))) << c.label;
    EXPECT_TRUE(fs::is_regular_file(c.expected)) << c.label;
    // The label doubles as the key name. The last two cases expect the same path, so the file's
    // mere existence would prove nothing for the last one; finding its own label does.
    EXPECT_NE(std::string::npos, ReadFile(c.expected).find(c.label)) << c.label;
  }
  {
    // With none of the three variables there is no path to build, and creating a key must fail
    // instead of falling back to some other place.
    EnvironmentVariable orvane("ORVANE_REGISTRY", nullptr);
    EnvironmentVariable xdg("XDG_CONFIG_HOME", nullptr);
    EnvironmentVariable home("HOME", nullptr);
    EXPECT_EQ(ERROR_CANTOPEN, CreateKey(HKEY_CURRENT_USER, OLESTR("Nowhere")));
  }
}

TEST_F(RegistryStoreTest, AMissingStoreIsAnEmptyRegistryAndReadingCreatesNone) {
  HKEY key;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("CLSID"), 0, KEY_READ, &key));
  WCHAR name[8];
  DWORD length = 8;
  // The root itself can be enumerated without a store; no more items at index 0 means that it has
  // no subkeys.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  // Checked before the delete below as well as after it, so that a file made by a mere read is
  // told apart from one made by the failed change.
  EXPECT_FALSE(fs::exists(registry_.store()));
  // Nor does a failed change.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(HKEY_CLASSES_ROOT, OLESTR("CLSID")));
  EXPECT_FALSE(fs::exists(registry_.store()));
}

TEST_F(RegistryStoreTest, TheFileIsVersionedTextInADocumentedLayout) {
  HKEY key;
  // Only the deeper path is created; its parent Demo.Server comes into being with it and gets a
  // key line of its own in the file.
  ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CLASSES_ROOT, OLESTR("Demo.Server\\CLSID"), &key));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, nullptr, OLESTR("{00000a12-0000-0000-0000-000000000000}")));
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CLASSES_ROOT, OLESTR("Demo.Server\\OPC")));
  // Sets the default value of Demo.Server itself. The text mixes quotes, a backslash, a two-byte
  // UTF-8 character and one that takes a surrogate pair in UTF-16, so both escaping and conversion
  // show in the file.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueW(HKEY_CLASSES_ROOT, OLESTR("Demo.Server"), REG_SZ,
                                        OLESTR("Demo \"\u00FC\U0001F600\"\\"), 0));
  // 42 is 0x2A, and the file holds the value's bytes in memory order, lowest first: 2a000000.
  const DWORD number = 42;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(HKEY_CURRENT_USER, OLESTR("Count"), 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&number), sizeof number));
  // The order follows the key tree and not the order of the calls: Demo.Server's value was set
  // after both subkeys existed, yet it stands before them, right under its key. HKEY_CURRENT_USER
  // has a line only because it holds a value. String values keep their terminator as a visible \0.
  EXPECT_EQ(
      "orvane-registry 1\n"
      "key HKEY_CLASSES_ROOT \"Demo.Server\"\n"
      "value \"\" sz \"Demo \\\"\xC3\xBC\xF0\x9F\x98\x80\\\"\\\\\\0\"\n"
      "key HKEY_CLASSES_ROOT \"Demo.Server\" \"CLSID\"\n"
      "value \"\" sz \"{00000a12-0000-0000-0000-000000000000}\\0\"\n"
      "key HKEY_CLASSES_ROOT \"Demo.Server\" \"OPC\"\n"
      "key HKEY_CURRENT_USER\n"
      "value \"Count\" dword hex:2a000000\n"
      "end\n",
      ReadFile(registry_.store()));
}

TEST_F(RegistryStoreTest, ArbitraryValueBytesRoundTripThroughTheFile) {
  std::vector<BYTE> every_byte;
  // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<BYTE>(b));
  // As little-endian UTF-16 units these are D800, 0041, DC00, D83D, DE00: a lone high surrogate,
  // the letter A, a lone low surrogate, then a proper pair. The lone ones have no valid UTF-8
  // form, yet must come back unchanged.
  const std::vector<BYTE> lone_surrogates = {0x00, 0xD8, 0x41, 0x00, 0x00, 0xDC, 0x3D, 0xD8, 0x00, 0xDE};
  const struct {
    const char* label;
    DWORD type;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"string without terminator", REG_SZ, {'a', 0, 'b', 0}},
      {"string of odd length", REG_SZ, {'a', 0, 'b'}},
      {"unpaired surrogates and a pair", REG_SZ, lone_surrogates},
      {"multi-string", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {"expandable string", REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}},
      {"binary", REG_BINARY, every_byte},
      {"no data", REG_NONE, {}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"unnamed type", 0x12345678, {0xFF, 0x00}},
  };
  // All values are written before any is read, so each write must also carry the earlier ones
  // through the file intact.
  for (const auto& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, SetBytes(HKEY_CURRENT_USER, Widen(c.label).c_str(), c.type, c.bytes)) << c.label;
  }
  // Every query parses the file again: what comes back went through it.
  for (const auto& c : cases) {
    std::vector<BYTE> bytes;
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, QueryBytes(HKEY_CURRENT_USER, Widen(c.label).c_str(), &bytes, &type)) << c.label;
    EXPECT_EQ(c.type, type) << c.label;
    EXPECT_EQ(c.bytes, bytes) << c.label;
  }
}

TEST_F(RegistryStoreTest, WritesLeaveNoTemporaryFilesBehind) {
  // Five creations and one deletion rewrite the store six times, so a leftover from any of them
  // would show in the listing.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CLASSES_ROOT, Widen("K" + std::to_string(i))));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, OLESTR("K0")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(registry_.dir())) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  // The lock file is expected to stay.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"registry", "registry.lock"}), names);
}

TEST_F(RegistryStoreTest, RewritingKeepsTheFilesPermissions) {
  ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CLASSES_ROOT, OLESTR("First")));
  // Sets mode 0640. A rewrite that puts a new file in the store's place has to carry this mode
  // over, or the group would lose its access.
  fs::permissions(registry_.store(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CLASSES_ROOT, OLESTR("Second")));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(registry_.store()).permissions());
}

// The expected error tells how far parsing got: ERROR_BADDB when the header line is not
// recognised, ERROR_REGISTRY_CORRUPT when the header is good but something after it is wrong.
struct DamagedStore {
  const char* label;
  std::string bytes;
  LSTATUS expected;
};

// A sound store that the truncation cases cut short and the damage test opens first. Its value and
// subkey give the later set, query and delete calls something real to aim at.
const char kValidStore[] =
    "orvane-registry 1\n"
    "key HKEY_CURRENT_USER \"Software\"\n"
    "value \"Name\" sz \"some text\\0\"\n"
    "key HKEY_CURRENT_USER \"Software\" \"Child\"\n"
    "end\n";

// The duplicate cases differ only in letter case, since names are compared without regard to it.
// Cutting the 126 bytes of the valid text in half leaves 63, which ends just after the value's
// quoted name. The binary case gives its length, 8, because it contains zero bytes, and splits its
// literal so that the E is not read as another hex digit of \x7f.
std::vector<DamagedStore> DamagedStores() {
  const std::string valid = kValidStore;
  return {
      {"garbage", "this is not a registry\n", ERROR_BADDB},
      {"binary garbage",
       std::string("\x7f"
                   "ELF\0\0\x01\x02",
                   8),
       ERROR_BADDB},
      {"empty file", "", ERROR_BADDB},
      {"newer version", "orvane-registry 2\nend\n", ERROR_BADDB},
      {"version zero", "orvane-registry 0\nend\n", ERROR_BADDB},
      {"header without version", "orvane-registry \nend\n", ERROR_BADDB},
      {"truncated inside a line", valid.substr(0, valid.size() / 2), ERROR_REGISTRY_CORRUPT},
      {"truncated at a line end", valid.substr(0, valid.find("end\n")), ERROR_REGISTRY_CORRUPT},
      {"header only, no newline", "orvane-registry 1", ERROR_REGISTRY_CORRUPT},
      {"text after the end", valid + "key HKEY_USERS \"x\"\n", ERROR_REGISTRY_CORRUPT},
      {"unknown record", "orvane-registry 1\nkeys HKEY_USERS \"x\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"unknown root", "orvane-registry 1\nkey HKEY_NOWHERE \"x\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"key before its parent", "orvane-registry 1\nkey HKEY_USERS \"a\" \"b\"\nend\n",
       ERROR_REGISTRY_CORRUPT},
      {"duplicate key", "orvane-registry 1\nkey HKEY_USERS \"a\"\nkey HKEY_USERS \"A\"\nend\n",
       ERROR_REGISTRY_CORRUPT},
      {"value before any key", "orvane-registry 1\nvalue \"a\" sz \"b\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"duplicate value",
       "orvane-registry 1\nkey HKEY_USERS \"a\"\nvalue \"v\" sz \"1\"\nvalue \"V\" sz \"2\"\nend\n",
       ERROR_REGISTRY_CORRUPT},
      {"bad escape", "orvane-registry 1\nkey HKEY_USERS \"a\\q\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"short unicode escape", "orvane-registry 1\nkey HKEY_USERS \"a\\u12\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"ill-formed UTF-8", "orvane-registry 1\nkey HKEY_USERS \"a\xC3\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"overlong UTF-8", "orvane-registry 1\nkey HKEY_USERS \"\xC0\xAF\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"UTF-8 surrogate", "orvane-registry 1\nkey HKEY_USERS \"\xED\xA0\x80\"\nend\n",
       ERROR_REGISTRY_CORRUPT},
      {"raw control character", "orvane-registry 1\nkey HKEY_USERS \"a\tb\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"unterminated string", "orvane-registry 1\nkey HKEY_USERS \"a\nend\n", ERROR_REGISTRY_CORRUPT},
      {"empty key name", "orvane-registry 1\nkey HKEY_USERS \"\"\nend\n", ERROR_REGISTRY_CORRUPT},
      {"backslash in key name", "orvane-registry 1\nkey HKEY_USERS \"a\\\\b\"\nend\n",
       ERROR_REGISTRY_CORRUPT},
      {"odd hex digits", "orvane-registry 1\nkey HKEY_USERS \"a\"\nvalue \"v\" binary hex:abc\nend\n",
       ERROR_REGISTRY_CORRUPT},
      {"unknown type name", "orvane-registry 1\nkey HKEY_USERS \"a\"\nvalue \"v\" text \"x\"\nend\n",
       ERROR_REGISTRY_CORRUPT},
      {"CRLF line ends", "orvane-registry 1\r\nend\r\n", ERROR_BADDB},
      {"CRLF after the header", "orvane-registry 1\nkey HKEY_USERS \"a\"\r\nend\n", ERROR_REGISTRY_CORRUPT},
  };
}

// Every call that reads or writes the store fails with the store's error, and
// none of them changes a byte of it.
TEST_F(RegistryStoreTest, ADamagedStoreFailsEveryCallAndIsNeverOverwritten) {
  // A handle opened while the store was sound must fail as well afterwards.
  WriteFile(registry_.store(), kValidStore);
  HKEY software;
  // This handle stays open through the whole loop, so the calls made through it must look at the
  // file again and not answer from what was read here.
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software"), 0, KEY_ALL_ACCESS, &software));

  for (const DamagedStore& store : DamagedStores()) {
    // The expectations below carry no label of their own; the trace names the damaged store in
    // each failure.
    SCOPED_TRACE(store.label);
    WriteFile(registry_.store(), store.bytes);
    HKEY key = nullptr;
    DWORD size = 0;
    WCHAR name[16];
    DWORD length = 16;
    const std::vector<BYTE> data = BytesOf(OLESTR("new"));
    EXPECT_EQ(store.expected, RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software"), 0, KEY_READ, &key));
    EXPECT_EQ(store.expected, CreateKey(HKEY_CURRENT_USER, OLESTR("Software\\New")));
    // Child exists in the sound store, so this covers creating a key that would merely be opened.
    EXPECT_EQ(store.expected, CreateKey(HKEY_CURRENT_USER, OLESTR("Software\\Child")));
    EXPECT_EQ(store.expected, SetBytes(software, OLESTR("Name"), REG_SZ, data));
    EXPECT_EQ(store.expected, RegSetValueW(HKEY_CURRENT_USER, OLESTR("Other"), REG_SZ, OLESTR("x"), 0));
    // Asks only for the size, with no data buffer; that is still a read and must fail too.
    EXPECT_EQ(store.expected, RegQueryValueExW(software, OLESTR("Name"), nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(store.expected, RegDeleteValueW(software, OLESTR("Name")));
    EXPECT_EQ(store.expected, RegDeleteKeyW(software, OLESTR("Child")));
    EXPECT_EQ(store.expected,
              RegEnumKeyExW(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(store.expected, RegEnumValueW(software, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    // Compared after all ten calls, so a change by any one of them is caught, even one that also
    // returned the right error.
    EXPECT_EQ(store.bytes, ReadFile(registry_.store()));
  }
  // Closing only gives up the handle, so it succeeds although the store is still damaged.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(software));
}

TEST_F(RegistryStoreTest, AnUnreadableStoreFailsAndIsLeftAlone) {
  // Unlike a mode without read permission, a directory also stops a test run as root. The path
  // exists, so the calls must answer that it cannot be read, not that the key was not found.
  fs::create_directory(registry_.store());  // a directory where the file should be
  HKEY key;
  EXPECT_EQ(ERROR_CANTREAD, RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software"), 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_CANTREAD, CreateKey(HKEY_CURRENT_USER, OLESTR("Software")));
  EXPECT_TRUE(fs::is_directory(registry_.store()));
}

// A FIFO where the store or its lock file should be. Opening a FIFO waits
// for a writer, for ever, with the store's mutex held (and, for a change, the
// file lock): the calls must fail at once instead. A store that is a FIFO
// cannot be read; a lock file that is one cannot be locked, so reads go on
// unlocked (as they do when the lock file cannot be opened) and changes fail.
class RegistryStoreFifoThreaded : public RegistryStoreTest {};

TEST_F(RegistryStoreFifoThreaded, AFifoInPlaceOfTheStoreOrItsLockFileFailsAtOnce) {
  // For the lock file the read reports that the key was not found: it went on without the lock and
  // met a store that does not exist. The change must fail, since writing without the lock could
  // lose another writer's work.
  const struct {
    const char* label;
    std::string fifo;
    LSTATUS read;
    LSTATUS change;
  } cases[] = {
      {"the store", registry_.store(), ERROR_CANTREAD, ERROR_CANTREAD},
      {"the lock file", registry_.store() + ".lock", ERROR_FILE_NOT_FOUND, ERROR_CANTWRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink(c.fifo.c_str());  // a lock file the case before left
    // The path has to be free first, because mkfifo fails on one that exists.
    ASSERT_EQ(0, mkfifo(c.fifo.c_str(), 0600));
    // Set last by the caller thread. The two results are plain variables, and the test looks at
    // them only after the join, so they need no atomics.
    std::atomic<bool> done{false};
    LSTATUS read = ERROR_SUCCESS, change = ERROR_SUCCESS;
    // The calls run on a thread of their own so that the test can notice a call that waits and
    // report it.
    std::thread caller([&] {
      HKEY key;
      read = RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software"), 0, KEY_READ, &key);
      change = CreateKey(HKEY_CURRENT_USER, OLESTR("Software"));
      done = true;
    });
    // Only a call that hangs uses up this time; otherwise the loop ends as soon as the flag is
    // set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!done) {
      ADD_FAILURE() << "a registry call waited on the FIFO";
      // Lets a blocked open return: a writer on the other end.
      const int writer = ::open(c.fifo.c_str(), O_WRONLY | O_NONBLOCK);
      caller.join();
      if (writer >= 0) ::close(writer);
    } else {
      caller.join();
    }
    EXPECT_EQ(c.read, read);
    EXPECT_EQ(c.change, change);
    struct stat st;
    // lstat looks at the path itself without following a link, so a FIFO that had been replaced
    // would be noticed.
    ASSERT_EQ(0, ::lstat(c.fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
    ::unlink(c.fifo.c_str());
  }
}

// Parsing is linear in the size of the store: every key and value line folds
// its name once to look it up, however many names its key already has (a
// key with 20,000 values took minutes when each line compared its name with
// all those before it). The work is counted, not timed.
TEST_F(RegistryStoreTest, ParsingAndChangingALargeStoreFoldsEachNameOnce) {
  namespace reg = orv::platform::registry;
  // The lines name no key: a value belongs to the last key line before it, so the caller has to
  // put one in front.
  auto valueLines = [](int count, const std::string& prefix) {
    std::string lines;
    for (int i = 0; i < count; ++i)
      lines += "value \"" + prefix + std::to_string(i) + "\" dword hex:01000000\n";
    return lines;
  };
  auto subkeyLines = [](int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "key HKEY_CURRENT_USER \"Big\" \"k" + std::to_string(i) + "\"\n";
    return lines;
  };
  // Every one of the 200 keys reuses the names v0 to v99, which are duplicates only within a
  // single key.
  std::string spread;
  for (int k = 0; k < 200; ++k) {
    spread += "key HKEY_CURRENT_USER \"Big\" \"k" + std::to_string(k) + "\"\n" + valueLines(100, "v");
  }
  const struct {
    const char* label;
    std::string body;
    // Key and value lines together, with the line for Big: 20,000 + 1, or 200 + 200 * 100 + 1 =
    // 20,201.
    uint64_t records;
  } stores[] = {
      {"20,000 values in one key", valueLines(20000, "Value number "), 20001},
      {"20,000 subkeys of one key", subkeyLines(20000), 20001},
      {"200 keys of 100 values", spread, 20201},
  };
  for (const auto& store : stores) {
    SCOPED_TRACE(store.label);
    const std::string text = "orvane-registry 1\nkey HKEY_CURRENT_USER \"Big\"\n" + store.body + "end\n";
    reg::RegTree tree;
    // The counter keeps running across parses, so only the difference belongs to this one.
    const uint64_t before = reg::NameFoldings();
    ASSERT_EQ(reg::ParseStatus::ok, reg::ParseStore(text, &tree));
    // One folding per name looked up: the key or value itself, and each
    // component of a key's path.
    EXPECT_LE(reg::NameFoldings() - before, 3 * store.records);
  }

  // Through the registry calls: each one reads the whole store and changes
  // one value of the key with 20,000.
  WriteFile(registry_.store(), "orvane-registry 1\nkey HKEY_CURRENT_USER \"Big\"\n" +
                                   valueLines(20000, "Value number ") + "end\n");
  // Opened before the counter is read, so that the parse for opening is left out of the sum.
  HKEY big;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Big"), 0, KEY_ALL_ACCESS, &big));
  const uint64_t before = reg::NameFoldings();
  ASSERT_EQ(ERROR_SUCCESS, SetString(big, OLESTR("Value number 19999"), OLESTR("changed")));
  ASSERT_EQ(ERROR_SUCCESS, SetString(big, OLESTR("One more"), OLESTR("added")));
  std::vector<BYTE> bytes;
  // The capitals check that lookup ignores case and that the change hit the existing value instead
  // of adding a second one.
  ASSERT_EQ(ERROR_SUCCESS, QueryBytes(big, OLESTR("VALUE NUMBER 19999"), &bytes));
  EXPECT_EQ(BytesOf(OLESTR("changed")), bytes);
  // Three calls, at most three foldings a record, and up to 20,002 records once One more is added:
  // 180,018. Comparing each of 20,000 names with all those before it would come to about 200
  // million.
  EXPECT_LE(reg::NameFoldings() - before, 3 * 3 * 20002u);
  RegCloseKey(big);
}

// ---------------------------------------------------------------------------
// Other processes

std::string HelperPath() {
  // The helper is looked for beside the running test program, whatever the working directory is.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "registry_writer").string();
}

// Returns the child's id, or -1 if it could not be started. The caller must wait for the child,
// both to reap it and to know that its writes are done.
pid_t StartWriter(const std::string& store, const std::string& prefix, int count) {
  const std::string helper = HelperPath();
  const std::string count_text = std::to_string(count);
  // posix_spawn wants an array of non-const pointers ended by a null, but does not modify the
  // strings. They are locals and must last until the call returns; the child then has its own
  // copy.
  std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(store.c_str()),
                             const_cast<char*>(prefix.c_str()), const_cast<char*>(count_text.c_str()),
                             nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Gives the exit code, or -1 if waiting failed or a signal ended the child, so a crash cannot pass
// for exit code 0. A wait interrupted by a signal is started again.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every key k<i> below prefix holds its default value "v<i>".
void ExpectWriterKeys(const WString& prefix, int count) {
  HKEY parent;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, prefix.c_str(), 0, KEY_READ, &parent));
  // The exact count catches surplus keys, which the loop below would not notice.
  EXPECT_EQ(static_cast<size_t>(count), SubkeyNames(parent).size());
  for (int i = 0; i < count; ++i) {
    HKEY key;
    // A fatal failure leaves only this helper; the calling test carries on.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(parent, Widen("k" + std::to_string(i)).c_str(), 0, KEY_READ, &key))
        << i;
    std::vector<BYTE> bytes;
    EXPECT_EQ(ERROR_SUCCESS, QueryBytes(key, nullptr, &bytes));
    EXPECT_EQ(BytesOf(Widen("v" + std::to_string(i))), bytes);
    RegCloseKey(key);
  }
  RegCloseKey(parent);
}

class RegistryStoreProcessTest : public RegistryStoreTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing helper shows up as
    // this message and not as a failed spawn.
    if (!fs::exists(HelperPath())) GTEST_FAIL() << "helper program missing: " << HelperPath();
  }
};

TEST_F(RegistryStoreProcessTest, KeysWrittenByAnotherProcessPersist) {
  // A handle opened before the other process rewrites the file still names
  // its key afterwards.
  HKEY software;
  ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, OLESTR("Software"), &software));
  const pid_t pid = StartWriter(registry_.store(), "Software\\FromHelper", 20);
  ASSERT_GT(pid, 0);
  // The keys may be checked only once the helper has exited; before that some of them could still
  // be unwritten.
  ASSERT_EQ(0, WaitForExit(pid));

  ExpectWriterKeys(OLESTR("Software\\FromHelper"), 20);
  // A write through the old handle must start from the file as it is now. If it wrote back what
  // was known when the handle was opened, the helper's 20 keys would vanish, which the second
  // check would show.
  ASSERT_EQ(ERROR_SUCCESS, SetString(software, OLESTR("Mine"), OLESTR("still here")));
  ExpectWriterKeys(OLESTR("Software\\FromHelper"), 20);
  RegCloseKey(software);
}

// Several processes and several threads of this one write distinct keys at
// once; afterwards every key of every writer is in the store.
class RegistryStoreProcessesThreaded : public RegistryStoreProcessTest {};

TEST_F(RegistryStoreProcessesThreaded, ConcurrentWritersLoseNothing) {
  constexpr int kProcesses = 3;
  constexpr int kThreads = 2;
  constexpr int kKeys = 30;
  std::vector<pid_t> pids;
  // The processes are started before the threads so that their writes can overlap. In all, 3 * 30
  // + 2 * 30 = 150 keys compete for the one file.
  for (int p = 0; p < kProcesses; ++p) {
    pids.push_back(StartWriter(registry_.store(), "Software\\P" + std::to_string(p), kKeys));
    ASSERT_GT(pids.back(), 0);
  }
  // Threads count their failures here, and the main thread judges the sum after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the rest
    // outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        HKEY key;
        const WString path = Widen("Software\\T" + std::to_string(t) + "\\k" + std::to_string(i));
        if (CreateKey(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) {
          ++failures;
          // Without a handle there is nothing to set or close, so this key is only counted as
          // failed.
          continue;
        }
        if (SetString(key, nullptr, Widen("v" + std::to_string(i))) != ERROR_SUCCESS) ++failures;
        RegCloseKey(key);
      }
    });
  }
  // Threads and processes must all have finished before the keys are counted, or a key not yet
  // written would look like a lost one.
  for (auto& thread : threads) thread.join();
  for (pid_t pid : pids) EXPECT_EQ(0, WaitForExit(pid));
  EXPECT_EQ(0, failures.load());
  // A writer that saved an outdated copy of the store would wipe out keys that others had just
  // added, and their counts would then fall short of 30.
  for (int p = 0; p < kProcesses; ++p) ExpectWriterKeys(Widen("Software\\P" + std::to_string(p)), kKeys);
  for (int t = 0; t < kThreads; ++t) ExpectWriterKeys(Widen("Software\\T" + std::to_string(t)), kKeys);
}

}  // namespace

#endif  // _WIN32
