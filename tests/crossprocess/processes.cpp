/*
 * Starts programs with their standard handles on anonymous pipes, and lists, awaits or ends
 * processes by executable name from Toolhelp snapshots. Start must succeed first; after it,
 * TakeOutput moves what the child has printed into output_, and both waits and output() go through
 * it. The waits poll against a GetTickCount64 deadline instead of blocking on the pipe. RunProgram
 * chains these steps for one run from start to end.
 */
#include "crossprocess/processes.h"

#include <tlhelp32.h>

#include <cwctype>
#include <vector>

namespace orv::xproc {
namespace {

WString Lower(const WCHAR* text) {
  WString lower;
  for (; *text != 0; ++text) lower.push_back(static_cast<WCHAR>(std::towlower(*text)));
  return lower;
}

}  // namespace

WString BesideTests(const WCHAR* fileName) {
  WCHAR path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  WString full = path;
  // Keeps the last separator: "C:\t\a.exe" becomes "C:\t\". Without a separator, npos + 1 wraps to
  // 0 and the whole text is erased, which leaves the bare file name.
  full.erase(full.find_last_of(OLESTR("\\/")) + 1);
  return full + fileName;
}

ChildProcess::~ChildProcess() {
  Kill();
  if (inputWrite_ != nullptr) CloseHandle(inputWrite_);
  if (outputRead_ != nullptr) CloseHandle(outputRead_);
  if (process_ != nullptr) CloseHandle(process_);
}

bool ChildProcess::Start(const WString& program, const WString& arguments, bool errorsToo) {
  // One attribute record serves both pipes, so all four ends start out inheritable; the parent's
  // two are taken out of inheritance below.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite_, &inherit, 0)) return false;
  if (!CreatePipe(&outputRead_, &outputWrite, &inherit, 1 << 16)) return false;
  // The test's own ends stay in the test.
  SetHandleInformation(inputWrite_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  HANDLE noErrors = errorsToo ? nullptr
                              : CreateFileW(OLESTR("NUL"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inherit, OPEN_EXISTING, 0, nullptr);
  if (noErrors == INVALID_HANDLE_VALUE) return false;
  startup.hStdError = errorsToo ? outputWrite : noErrors;
  // The quotes keep a path with spaces in one piece. CreateProcessW may write into its command
  // line, so it is given this modifiable copy.
  WString commandLine = OLESTR("\"") + program + OLESTR("\" ") + arguments;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &started);
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (noErrors != nullptr) CloseHandle(noErrors);
  if (!ok) return false;
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  processId_ = started.dwProcessId;
  return true;
}

// PeekNamedPipe returns at once and ReadFile is asked for no more than is there, so neither waits
// for the child: 5000 waiting bytes come as 4096 and then 904.
void ChildProcess::TakeOutput() {
  DWORD available = 0;
  while (outputRead_ != nullptr && PeekNamedPipe(outputRead_, nullptr, 0, nullptr, &available, nullptr) &&
         available > 0) {
    char buffer[4096];
    DWORD read = 0;
    if (!ReadFile(outputRead_, buffer, available < sizeof buffer ? available : sizeof buffer, &read,
                  nullptr) ||
        read == 0)
      break;
    output_.append(buffer, read);
  }
}

bool ChildProcess::Write(const std::string& text) {
  DWORD written = 0;
  return inputWrite_ != nullptr &&
         WriteFile(inputWrite_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// The pipe is drained between the 20 ms waits because a child that has filled it blocks in its
// write and would never end.
bool ChildProcess::WaitForExit(DWORD timeoutMs) {
  if (process_ == nullptr) return false;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    TakeOutput();
    if (WaitForSingleObject(process_, 20) == WAIT_OBJECT_0) break;
    if (GetTickCount64() - start >= timeoutMs) return false;
  }
  // Fetches what the child wrote between the last drain and its end.
  TakeOutput();
  return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    TakeOutput();
    // Searches everything collected since Start, so text printed before this call matches at once.
    if (output_.find(text) != std::string::npos) return true;
    if (GetTickCount64() - start >= timeoutMs) return false;
    Sleep(20);
  }
}

void ChildProcess::Kill() {
  // A wait of zero gives WAIT_TIMEOUT while the process runs, so one that has ended keeps its own
  // exit code.
  if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 0xDEAD);
    WaitForSingleObject(process_, 10000);
  }
}

// Gives 0xFFFFFFFF before a successful Start, and STILL_ACTIVE (259) while the program runs.
DWORD ChildProcess::exitCode() const {
  DWORD code = 0xFFFFFFFF;
  if (process_ != nullptr) GetExitCodeProcess(process_, &code);
  return code;
}

const std::string& ChildProcess::output() {
  TakeOutput();
  return output_;
}

RunResult RunProgram(const WString& program, const WString& arguments, DWORD timeoutMs, bool errorsToo) {
  ChildProcess child;
  if (!child.Start(program, arguments, errorsToo))
    return {0xFFFFFFFF, "could not start the program: error " + std::to_string(GetLastError())};
  if (!child.WaitForExit(timeoutMs)) {
    child.Kill();
    return {0xFFFFFFFF, child.output() + "\n[killed: still running after the time allowed]"};
  }
  return {child.exitCode(), child.output()};
}

std::vector<DWORD> ProcessesNamed(const WCHAR* exeName) {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  const WString wanted = Lower(exeName);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (Lower(entry.szExeFile) == wanted) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

bool WaitUntilNoProcessNamed(const WCHAR* exeName, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  while (!ProcessesNamed(exeName).empty()) {
    if (GetTickCount64() - start >= timeoutMs) return false;
    Sleep(50);
  }
  return true;
}

void KillProcessesNamed(const WCHAR* exeName) {
  for (DWORD id : ProcessesNamed(exeName)) {
    // A process may have ended since the snapshot; when it can't be opened it is passed over.
    // SYNCHRONIZE is needed for the wait below.
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
      TerminateProcess(process, 0xDEAD);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  }
}

}  // namespace orv::xproc
