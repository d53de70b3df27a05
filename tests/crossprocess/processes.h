// Programs the cross-process tests start: the demo plant server, the console
// client and regsvr32, run as child processes in the same Wine prefix, with
// their output captured and every wait bounded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orv::xproc {

using WString = std::basic_string<WCHAR>;

// The full path of a program beside the test program ("opc_client.exe").
WString BesideTests(const WCHAR* fileName);

// A started program whose standard output and error are collected into one
// text, and whose standard input can be written.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends the program if it still runs.
  ~ChildProcess();

  // Starts `program` with `arguments` (one command-line string). With
  // `errorsToo` false, the program's standard error is dropped and only its
  // standard output collected.
  bool Start(const WString& program, const WString& arguments, bool errorsToo = true);
  // Writes to the program's standard input.
  bool Write(const std::string& text);
  // Waits up to `timeoutMs` for the program to end; false if it still runs.
  bool WaitForExit(DWORD timeoutMs);
  // Waits up to `timeoutMs` until the output so far contains `text`.
  bool WaitForOutput(const std::string& text, DWORD timeoutMs);
  void Kill();

  DWORD exitCode() const;
  DWORD processId() const { return processId_; }
  // The output so far (all of it once the program has ended).
  const std::string& output();

 private:
  // Takes what the pipe holds now, without waiting: a program COM starts
  // for the child may inherit the pipe and keep it open after the child
  // has ended, so its end of file is never waited for.
  void TakeOutput();

  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HANDLE inputWrite_ = nullptr;
  HANDLE outputRead_ = nullptr;
  std::string output_;
};

// Runs a program to its end (at most `timeoutMs`): its exit code (or
// 0xFFFFFFFF when it had to be killed) and its output.
struct RunResult {
  DWORD exitCode;
  std::string output;
};
RunResult RunProgram(const WString& program, const WString& arguments, DWORD timeoutMs = 30000,
                     bool errorsToo = true);

// The processes running `exeName` ("demo_plant_server.exe"), by id.
std::vector<DWORD> ProcessesNamed(const WCHAR* exeName);
// Waits up to `timeoutMs` until no process runs `exeName`.
bool WaitUntilNoProcessNamed(const WCHAR* exeName, DWORD timeoutMs);
// Ends every process running `exeName` (what a failed test may leave).
void KillProcessesNamed(const WCHAR* exeName);

}  // namespace orv::xproc
