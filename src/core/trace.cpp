/*
 * Formats diagnostic lines about call results, host callbacks and warnings, and appends them to
 * one shared stream, either stderr or a file. The text is built in stack buffers first; then
 * TraceLine or WriteHostLine takes the channel's mutex for a bounded time, prints and flushes.
 * SetTraceDestination swaps the stream under that same mutex, and is also run once at load from
 * the environment. The atomic flag is only a quick filter that host callbacks and warnings test
 * before formatting; whether a line is written depends on the stream pointer read under the mutex.
 */
#include "core/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "orvane/opc.h"
#include "platform/append_file.h"

namespace orv {

namespace trace_detail {
// Constant-initialized, so it already holds false when the constructor of fromEnvironment runs
// during dynamic initialization and may set it.
std::atomic<bool> on{false};
}  // namespace trace_detail

namespace {

// How long a line waits for the channel. Normally another line is being
// written; at process exit Windows may have ended a thread inside that
// write, and the line is then dropped instead of waiting for ever.
constexpr std::chrono::milliseconds kLineWait{500};

struct Channel {
  std::mutex mutex;
  std::FILE* file = nullptr;  // guarded by mutex; stderr or a file of ours
  bool owned = false;

  // The caller holds the mutex. Only a stream opened here is closed, so stderr stays usable for
  // the rest of the process; a second call finds null and does nothing.
  void close() {
    if (owned && file != nullptr) std::fclose(file);
    file = nullptr;
    owned = false;
  }
};

// Holds the channel's mutex when it could be had within kLineWait. The wait
// polls try_lock rather than using a timed mutex, whose timed wait
// ThreadSanitizer does not see (it then reports every unlock as wrong).
class LineHold {
 public:
  explicit LineHold(std::mutex& mutex) : mutex_(mutex) {
    const auto until = std::chrono::steady_clock::now() + kLineWait;
    // The lock is tried before the clock is read, so a free mutex costs no sleep and at least one
    // attempt is made. After about 500 ms of tries the loop ends with owns_ false.
    while (!(owns_ = mutex_.try_lock()) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~LineHold() {
    // Unlocking a mutex this thread does not hold is undefined, so a wait that ran out must
    // release nothing.
    if (owns_) mutex_.unlock();
  }
  LineHold(const LineHold&) = delete;
  LineHold& operator=(const LineHold&) = delete;
  bool owns_lock() const { return owns_; }

 private:
  std::mutex& mutex_;
  bool owns_ = false;
};

// Never destroyed: a line may still be traced while the process ends (the
// teardown at unload asks clients to disconnect), and every line is flushed
// as it is written.
Channel& TheChannel() {
  // Made on first use, because fromEnvironment needs the channel while the statics of the library
  // are still being set up.
  static Channel* const channel = new Channel;
  return *channel;
}

struct KnownResult {
  HRESULT code;
  const char* name;
};

// The codes given as numbers exceed the largest positive HRESULT, and brace initialization rejects
// that narrowing without the cast.
const KnownResult kResults[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_POINTER, "E_POINTER"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
    {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
    {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
    {static_cast<HRESULT>(0x8001010E), "RPC_E_WRONG_THREAD"},
    {static_cast<HRESULT>(0x80010108), "RPC_E_DISCONNECTED"},
    {static_cast<HRESULT>(0x800706BA), "RPC_S_SERVER_UNAVAILABLE"},
    {static_cast<HRESULT>(0x800706BE), "RPC_S_CALL_FAILED"},
    {static_cast<HRESULT>(0x800401FD), "CO_E_OBJNOTCONNECTED"},
    {OPC_E_INVALIDHANDLE, "OPC_E_INVALIDHANDLE"},
    {OPC_E_BADTYPE, "OPC_E_BADTYPE"},
    {OPC_E_PUBLIC, "OPC_E_PUBLIC"},
    {OPC_E_BADRIGHTS, "OPC_E_BADRIGHTS"},
    {OPC_E_UNKNOWNITEMID, "OPC_E_UNKNOWNITEMID"},
    {OPC_E_INVALIDITEMID, "OPC_E_INVALIDITEMID"},
    {OPC_E_INVALIDFILTER, "OPC_E_INVALIDFILTER"},
    {OPC_E_UNKNOWNPATH, "OPC_E_UNKNOWNPATH"},
    {OPC_E_RANGE, "OPC_E_RANGE"},
    {OPC_E_DUPLICATENAME, "OPC_E_DUPLICATENAME"},
    {OPC_S_UNSUPPORTEDRATE, "OPC_S_UNSUPPORTEDRATE"},
    {OPC_S_CLAMP, "OPC_S_CLAMP"},
    {OPC_S_INUSE, "OPC_S_INUSE"},
    {OPC_E_NOTFOUND, "OPC_E_NOTFOUND"},
    {OPC_E_INVALID_PID, "OPC_E_INVALID_PID"},
};

const char* ResultName(HRESULT result) {
  for (const KnownResult& known : kResults) {
    if (known.code == result) return known.name;
  }
  // A code outside the table is told apart by its sign alone: 0x80004004 gives "failure",
  // 0x00000002 gives "success". The line prints the number too, so nothing is lost.
  return SUCCEEDED(result) ? "success" : "failure";
}

struct KnownInterface {
  const IID* iid;
  const char* name;
};

// What COM itself asks a server object for when it marshals it.
constexpr IID kIMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIStdMarshalInfo = {
    0x00000018, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIExternalConnection = {
    0x00000019, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

const KnownInterface kInterfaces[] = {
    {&IID_IUnknown, "IUnknown"},
    {&kIMarshal, "IMarshal"},
    {&kIStdMarshalInfo, "IStdMarshalInfo"},
    {&kIExternalConnection, "IExternalConnection"},
    {&IID_IOPCServer, "IOPCServer"},
    {&IID_IOPCCommon, "IOPCCommon"},
    {&IID_IOPCBrowseServerAddressSpace, "IOPCBrowseServerAddressSpace"},
    {&IID_IOPCItemProperties, "IOPCItemProperties"},
    {&IID_IOPCServerPublicGroups, "IOPCServerPublicGroups"},
    {&IID_IOPCGroupStateMgt, "IOPCGroupStateMgt"},
    {&IID_IOPCPublicGroupStateMgt, "IOPCPublicGroupStateMgt"},
    {&IID_IOPCItemMgt, "IOPCItemMgt"},
    {&IID_IOPCSyncIO, "IOPCSyncIO"},
    {&IID_IOPCAsyncIO, "IOPCAsyncIO"},
    {&IID_IOPCAsyncIO2, "IOPCAsyncIO2"},
    {&IID_IDataObject, "IDataObject"},
    {&IID_IConnectionPointContainer, "IConnectionPointContainer"},
    {&IID_IOPCEventServer, "IOPCEventServer"},
    {&IID_IOPCEventSubscriptionMgt, "IOPCEventSubscriptionMgt"},
    {&IID_IOPCBrowse, "IOPCBrowse (DA 3.0)"},
    {&IID_IOPCItemIO, "IOPCItemIO (DA 3.0)"},
    {&IID_IOPCSyncIO2, "IOPCSyncIO2 (DA 3.0)"},
    {&IID_IOPCAsyncIO3, "IOPCAsyncIO3 (DA 3.0)"},
    {&IID_IOPCGroupStateMgt2, "IOPCGroupStateMgt2 (DA 3.0)"},
    {&IID_IOPCItemDeadbandMgt, "IOPCItemDeadbandMgt (DA 3.0)"},
    {&IID_IOPCItemSamplingMgt, "IOPCItemSamplingMgt (DA 3.0)"},
    {&IID_IOPCEventServer2, "IOPCEventServer2 (AE 1.10)"},
    {&IID_IOPCEventSubscriptionMgt2, "IOPCEventSubscriptionMgt2 (AE 1.10)"},
};

const char* InterfaceName(REFIID iid) {
  for (const KnownInterface& known : kInterfaces) {
    if (IsEqualIID(iid, *known.iid)) return known.name;
  }
  // Empty rather than null, so that the caller can test its first character and print it as it is.
  return "";
}

// "2026-12-23 12:47:40.035" (UTC).
void TimeText(char* text, size_t size) {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  // Takes 23 characters and a terminator; the callers pass 64 bytes.
  std::snprintf(text, size, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
}

bool IsStderr(const WCHAR* destination) {
  static const char kStderr[] = "stderr";
  // The size counts the terminator, so seven characters are compared and the match is exact:
  // "stderr.log" fails at index 6. A shorter text differs at its own terminator, so nothing past
  // its end is read.
  for (size_t i = 0; i < sizeof kStderr; ++i) {
    if (destination[i] != static_cast<WCHAR>(kStderr[i])) return false;
  }
  return true;
}

// The destination the environment names, at load.
struct FromEnvironment {
  FromEnvironment() {
    const char* destination = std::getenv("ORVANE_TRACE");
    if (destination == nullptr || *destination == '\0') return;
    WCHAR wide[1024] = {};
    // Stops at 1023 characters, leaving the zero that ends the text. Going through unsigned char
    // keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending it.
    for (size_t i = 0; i + 1 < sizeof wide / sizeof wide[0] && destination[i] != '\0'; ++i)
      wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(destination[i]));
    // The result is dropped: if the file cannot be opened, the flag stays false and loading goes
    // on.
    SetTraceDestination(wide);
  }
};
const FromEnvironment fromEnvironment;

}  // namespace

void TraceLine(const char* kind, const char* interfaceName, const char* method, HRESULT result,
               const char* detail) noexcept {
  char time[64];
  // Taken before the wait for the mutex, so it tells when the line was asked for; lines of several
  // threads may therefore stand slightly out of time order.
  TimeText(time, sizeof time);
  Channel& channel = TheChannel();
  LineHold hold(channel.mutex);
  // The stream may be read only with the mutex held, and it is null once tracing has been switched
  // off, even if the caller saw the flag set just before.
  if (!hold.owns_lock() || channel.file == nullptr) return;
  // The step through DWORD keeps the result at eight digits where long has 64 bits; a negative
  // HRESULT would otherwise print with leading Fs.
  std::fprintf(channel.file, "orvane %s thread %lu %s %s::%s 0x%08lX %s%s%s\n", time,
               static_cast<unsigned long>(GetCurrentThreadId()), kind, interfaceName, method,
               static_cast<unsigned long>(static_cast<DWORD>(result)), ResultName(result),
               detail != nullptr ? " " : "", detail != nullptr ? detail : "");
  std::fflush(channel.file);
}

void TraceQueryInterface(const char* objectName, REFIID riid, HRESULT result) noexcept {
  WCHAR wide[40] = {};
  StringFromGUID2(riid, wide, 40);
  char detail[96];
  char guid[40] = {};
  // A GUID in braces is 38 ASCII characters, so narrowing loses nothing and the zeroed array
  // supplies the terminator.
  for (int i = 0; i < 39 && wide[i] != 0; ++i) guid[i] = static_cast<char>(wide[i]);
  const char* name = InterfaceName(riid);
  // A known interface gives its name, a space and the GUID; an unknown one the GUID alone. The
  // longest name in the table has 35 characters, so 35 + 1 + 38 and the terminator fit in 96.
  std::snprintf(detail, sizeof detail, "%s%s%s", name, *name != '\0' ? " " : "", guid);
  TraceLine("call", objectName, "QueryInterface", result, detail);
}

namespace {

// One line of `kind` ("callback", "warning") about one of the host's
// callbacks or functions.
void WriteHostLine(const char* kind, const char* function, const char* detail) noexcept {
  char time[64];
  TimeText(time, sizeof time);
  Channel& channel = TheChannel();
  LineHold hold(channel.mutex);
  if (!hold.owns_lock() || channel.file == nullptr) return;
  std::fprintf(channel.file, "orvane %s thread %lu %s host::%s %s\n", time,
               static_cast<unsigned long>(GetCurrentThreadId()), kind, function, detail);
  std::fflush(channel.file);
}

// `text` in ASCII (anything else as '?'), cut to fit `size` with its terminator.
void AsciiText(const WCHAR* text, char* ascii, size_t size) noexcept {
  // `size` must be at least 1 for the terminator; null text gives an empty string. Control
  // characters become '?' too, so a text with line breaks still makes one trace line.
  size_t i = 0;
  for (; text != nullptr && text[i] != 0 && i + 1 < size; ++i)
    ascii[i] = text[i] >= 0x20 && text[i] < 0x7F ? static_cast<char>(text[i]) : '?';
  ascii[i] = '\0';
}

}  // namespace

void TraceHostCallback(const char* callback, const char* label, unsigned long number) noexcept {
  if (!TraceOn()) return;
  char detail[64];
  std::snprintf(detail, sizeof detail, "%s %lu", label, number);
  WriteHostLine("callback", callback, detail);
}

void TraceHostCallback(const char* callback, const WCHAR* text) noexcept {
  if (!TraceOn()) return;
  char detail[201];
  // Keeps at most 200 characters of the host's text.
  AsciiText(text, detail, sizeof detail);
  WriteHostLine("callback", callback, detail);
}

void TraceWarning(const char* function, const WCHAR* text) noexcept {
  if (!TraceOn()) return;
  char detail[401];
  AsciiText(text, detail, sizeof detail);
  WriteHostLine("warning", function, detail);
}

bool SetTraceDestination(const WCHAR* destination) noexcept {
  Channel& channel = TheChannel();
  if (destination == nullptr || destination[0] == 0) {
    // Cleared before the stream is closed, so new callbacks and warnings stop early; a line
    // already past that test finds the null stream under the mutex.
    trace_detail::on = false;
    std::lock_guard<std::mutex> hold(channel.mutex);
    channel.close();
    return true;
  }
  const bool toStderr = IsStderr(destination);
  // Opened before the current stream is touched: on failure the function returns false with the
  // earlier destination and the flag as they were.
  std::FILE* file = toStderr ? stderr : OpenForAppend(destination);
  if (file == nullptr) return false;
  {
    // Closing and replacing happen in one holding of the mutex, so no line can print to a closed
    // stream or see `file` and `owned` out of step.
    std::lock_guard<std::mutex> hold(channel.mutex);
    channel.close();
    channel.file = file;
    channel.owned = !toStderr;
  }
  // Set last, once the channel has a stream to write to.
  trace_detail::on = true;
  return true;
}

}  // namespace orv
