/*
 * Turns the HRESULT of a failed call into a message for the user and an exit code for the program.
 * Report is where both meet: it asks IsServerGone which kind of failure it has, lets ResultText
 * word it, prints one line to stderr and returns the code to exit with. ResultText prefers the
 * wording in kKnown and falls back to the system's message table through SystemText. Nothing is
 * kept between calls.
 */
#include "outcome.h"

#include <cstdio>

#include "orvane/opc.h"

namespace client {
namespace {

struct KnownResult {
  HRESULT code;
  const char* text;
};

// Codes whose system text is missing or says too little to a user.
const KnownResult kKnown[] = {
    {OPC_E_INVALIDHANDLE, "the handle is not valid"},
    {OPC_E_BADTYPE, "the value cannot be converted to the item's type"},
    {OPC_E_BADRIGHTS, "the item's access rights do not allow this"},
    {OPC_E_UNKNOWNITEMID, "the item is not in the server's address space"},
    {OPC_E_INVALIDITEMID, "the item ID does not fit the server's syntax"},
    {OPC_E_INVALIDFILTER, "the filter is not valid"},
    {OPC_E_UNKNOWNPATH, "the access path is not known"},
    {OPC_E_RANGE, "the value is out of range"},
    {OPC_E_DUPLICATENAME, "the name is in use already"},
    {OPC_E_INVALID_PID, "the property is not valid for this item"},
    {OPC_S_ALREADYACKED, "the condition was acknowledged already"},
    {OPC_E_INVALIDTIME, "the time is not the condition's latest active time"},
    {OPC_E_BUSY, "a refresh is in progress already"},
    {OPC_E_NOINFO, "the server has no such information"},
    {OPC_E_NOTSUPPORTED, "the server does not take this (a quality or timestamp written, say)"},
    {OPC_E_INVALIDCONTINUATIONPOINT, "the listing's continuation point is no longer valid"},
    {E_ACCESSDENIED, "access denied"},
    {DISP_E_TYPEMISMATCH, "type mismatch"},
    {DISP_E_OVERFLOW, "out of the type's range"},
    {E_NOINTERFACE, "the server does not offer this interface"},
    {E_NOTIMPL, "the server does not implement this"},
    {REGDB_E_CLASSNOTREG, "the server is not registered"},
    {CO_E_SERVER_EXEC_FAILURE, "the server program could not be started"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "the server program was not found"},
    {RPC_E_DISCONNECTED, "the server disconnected"},
    {CO_E_OBJNOTCONNECTED, "the server object is no longer connected"},
    {RPC_E_SERVER_DIED, "the server died"},
    {RPC_E_SERVER_DIED_DNE, "the server died"},
    {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "the server is unavailable"},
    {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), "the call to the server failed"},
    {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE), "the call to the server failed"},
};

// Gives an empty string when the system has no message for the code: FormatMessageW then returns 0
// and the loop does not run. ResultText relies on that.
std::string SystemText(HRESULT result) {
  WCHAR text[512] = {};
  // Messages may hold placeholders such as %1. Since no arguments are passed, the call must be
  // told to leave them alone.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(result), 0, text, 512, nullptr);
  std::string narrow;
  for (DWORD i = 0; i < length; ++i) {
    // Only the first line is kept, so that the text fits in parentheses within one line of output.
    if (text[i] == '\r' || text[i] == '\n') break;
    narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  }
  while (!narrow.empty() && (narrow.back() == '.' || narrow.back() == ' ')) narrow.pop_back();
  return narrow;
}

}  // namespace

// A server that never started, as with CO_E_SERVER_EXEC_FAILURE, does not count as gone, so Report
// returns the caller's `otherwise` for it.
bool IsServerGone(HRESULT result) {
  switch (result) {
    case RPC_E_DISCONNECTED:
    case CO_E_OBJNOTCONNECTED:
    case RPC_E_SERVER_DIED:
    case RPC_E_SERVER_DIED_DNE:
    case HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE):
      return true;
    default:
      return false;
  }
}

std::string ResultText(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  std::string meaning;
  for (const KnownResult& known : kKnown) {
    // The loop goes on after a match, so if a code stood in the table twice, the later text would
    // win.
    if (known.code == result) meaning = known.text;
  }
  if (meaning.empty()) meaning = SystemText(result);
  // With no text from either source the bare code is returned, without empty parentheses.
  return meaning.empty() ? std::string(code) : std::string(code) + " (" + meaning + ")";
}

int Report(const std::string& what, HRESULT result, int otherwise) {
  if (IsServerGone(result)) {
    std::fprintf(stderr, "opc_client: %s: the server is gone: %s\n", what.c_str(),
                 ResultText(result).c_str());
    return kExitServerGone;
  }
  std::fprintf(stderr, "opc_client: %s: %s\n", what.c_str(), ResultText(result).c_str());
  return otherwise;
}

}  // namespace client
