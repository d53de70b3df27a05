#include "activation.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace client {
namespace {

std::vector<unsigned char> FileBytes(const WString& path) {
  std::vector<unsigned char> bytes;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  // Programs are small; anything past 256 MB is not read.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (256LL << 20)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
        read != bytes.size())
      bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

template <typename T>
bool ReadAt(const std::vector<unsigned char>& bytes, size_t offset, T* out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(out, bytes.data() + offset, sizeof(T));
  return true;
}

// The names of the DLLs a PE file imports, read from the file (so that a
// program of either bitness can be read). Empty when the file is not one.
std::vector<std::string> ImportedDlls(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> names;
  IMAGE_DOS_HEADER dos{};
  if (!ReadAt(bytes, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return names;
  const size_t nt = static_cast<size_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER file{};
  WORD magic = 0;
  if (!ReadAt(bytes, nt, &signature) || signature != IMAGE_NT_SIGNATURE || !ReadAt(bytes, nt + 4, &file) ||
      !ReadAt(bytes, nt + 4 + sizeof file, &magic))
    return names;
  const size_t optional = nt + 4 + sizeof file;
  IMAGE_DATA_DIRECTORY imports{};
  const size_t directories = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                 ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                 : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  if (!ReadAt(bytes, optional + directories + IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof imports, &imports) ||
      imports.VirtualAddress == 0)
    return names;
  // A relative address becomes a file offset through the section that holds it.
  const size_t sections = optional + file.SizeOfOptionalHeader;
  auto offsetOf = [&](DWORD address, size_t* offset) {
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section{};
      if (!ReadAt(bytes, sections + i * sizeof section, &section)) return false;
      const DWORD size =
          section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize : section.SizeOfRawData;
      if (address >= section.VirtualAddress && address - section.VirtualAddress < size) {
        *offset = section.PointerToRawData + (address - section.VirtualAddress);
        return true;
      }
    }
    return false;
  };
  size_t at = 0;
  if (!offsetOf(imports.VirtualAddress, &at)) return names;
  for (IMAGE_IMPORT_DESCRIPTOR entry{}; ReadAt(bytes, at, &entry) && entry.Name != 0; at += sizeof entry) {
    size_t name = 0;
    if (!offsetOf(entry.Name, &name)) break;
    std::string text;
    while (name < bytes.size() && bytes[name] != 0 && text.size() < MAX_PATH)
      text.push_back(static_cast<char>(bytes[name++]));
    names.push_back(text);
  }
  return names;
}

WString FolderOf(const WString& path) {
  const size_t slash = path.find_last_of(OLESTR("\\/"));
  return slash == WString::npos ? WString() : path.substr(0, slash);
}

WString FileNameOf(const WString& path) {
  const size_t slash = path.find_last_of(OLESTR("\\/"));
  return slash == WString::npos ? path : path.substr(slash + 1);
}

// Where the loader looks for a program's DLLs: beside it, the system
// folders, the PATH (as the client sees it: a server COM starts inherits
// the environment of the system's service, which normally has the same).
WString SearchPathFor(const WString& program) {
  WCHAR system[MAX_PATH] = {}, windows[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  GetWindowsDirectoryW(windows, MAX_PATH);
  WString path = FolderOf(program) + OLESTR(";") + system + OLESTR(";") + windows;
  const DWORD length = GetEnvironmentVariableW(OLESTR("PATH"), nullptr, 0);
  if (length > 0) {
    WString variable(length, 0);
    variable.resize(GetEnvironmentVariableW(OLESTR("PATH"), &variable[0], length));
    path += OLESTR(";") + variable;
  }
  return path;
}

bool ProgramRunning(const WString& program) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const WString name = FileNameOf(program);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !running;
       more = Process32NextW(snapshot, &entry))
    running = lstrcmpiW(entry.szExeFile, name.c_str()) == 0;
  CloseHandle(snapshot);
  return running;
}

}  // namespace

WString ServerProgramOf(const CLSID& classId) {
  WCHAR id[40] = {};
  StringFromGUID2(classId, id, 40);
  const WString key = OLESTR("CLSID\\") + WString(id) + OLESTR("\\LocalServer32");
  WCHAR command[1024] = {};
  DWORD size = sizeof command - sizeof(WCHAR);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command, &size) !=
      ERROR_SUCCESS)
    return WString();
  const WString line = command;
  if (!line.empty() && line[0] == '"') return line.substr(1, line.find('"', 1) - 1);
  // Unquoted: the program ends at its ".exe" (a path may hold spaces), or
  // else at the first space.
  WString lower = line;
  for (WCHAR& c : lower) c = static_cast<WCHAR>(towlower(c));
  const size_t exe = lower.find(OLESTR(".exe"));
  if (exe != WString::npos) return line.substr(0, exe + 4);
  return line.substr(0, line.find(' '));
}

std::string MissingDllOf(const WString& program) {
  const WString path = SearchPathFor(program);
  for (const std::string& dll : ImportedDlls(FileBytes(program))) {
    // The API sets are names the loader maps, never files.
    if (_strnicmp(dll.c_str(), "api-ms-", 7) == 0 || _strnicmp(dll.c_str(), "ext-ms-", 7) == 0) continue;
    WCHAR found[MAX_PATH] = {};
    if (SearchPathW(path.c_str(), Widen(dll).c_str(), nullptr, MAX_PATH, found, nullptr) == 0) return dll;
  }
  return std::string();
}

// What each system returns, and so what the client can tell from the code
// alone (Wine 8 as seen; Windows as it documents it, not tried here):
// - the program file is not there: Wine REGDB_E_CLASSNOTREG (0x80040154)
//   at once, as for a class not registered at all; Windows 0x80070002
//   (file not found).
// - the program cannot load a DLL: Wine E_NOINTERFACE (0x80004002) at
//   once; Windows CO_E_SERVER_EXEC_FAILURE (0x80080005) once the process
//   has ended.
// - the program runs but never publishes its class object (no
//   InitOrvane): Wine E_NOINTERFACE after 30 s; Windows
//   CO_E_SERVER_EXEC_FAILURE after its activation timeout (minutes).
// - the program published its class object but its thread does not
//   dispatch messages: no answer on either; the call timer ends it.
// The codes overlap, so the client looks at the program: a missing file
// or DLL is read from the disk; otherwise a program that still runs when
// the time is up either published nothing or does not dispatch.
std::string ActivationAdvice(const CLSID& classId, HRESULT result) {
  const WString program = ServerProgramOf(classId);
  if (program.empty()) {
    return result == S_OK || result == E_NOINTERFACE || result == CO_E_SERVER_EXEC_FAILURE
               ? "the class has no server program registered (LocalServer32): register the server "
                 "again (run it with -RegServer)"
               : std::string();
  }
  const std::string name = Narrow(program);
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
    return "the server program " + name +
           " is not there: install it again, or register it again from "
           "where it is now (run it with -RegServer)";
  if (result == REGDB_E_CLASSNOTREG) return std::string();
  const std::string missing = MissingDllOf(program);
  if (!missing.empty())
    return "the server program could not start (a DLL is missing: " + missing + ", needed by " + name +
           "): put " + missing + " beside the program, or in a folder on the PATH";
  if (result == S_OK) {
    return ProgramRunning(program)
               ? "the server program " + name +
                     " runs but did not answer: either it published no class "
                     "object (did it call InitOrvane?), or its thread does not dispatch messages (a host in "
                     "the apartment model needs a message loop); or give it longer with --timeout <seconds>"
               : "the server program " + name +
                     " did not publish its class object before the time was up "
                     "(did it call InitOrvane?); or give it longer with --timeout <seconds>";
  }
  if (result == E_NOINTERFACE || result == CO_E_SERVER_EXEC_FAILURE)
    return "the server program started but published no class object (did it call InitOrvane?): " + name;
  return std::string();
}

}  // namespace client
