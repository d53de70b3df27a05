/*
 * Turns a result code into readable text by trying three sources in turn. The fixed table comes
 * first, then the system's messages, and last a text formatted from the code itself, so a caller
 * gets a non-empty text even for a code nobody knows. The choice of table matters for one row
 * only, whose text is picked during the lookup.
 */
#include "server/error_text.h"

#include <cstdio>

#include "orvane/opc.h"

namespace orv {

namespace {

struct ErrorRow {
  HRESULT code;
  // Null marks a row whose text depends on the table asked for; TableText must resolve it before
  // returning.
  const WCHAR* text;
};

// Searched in this order. The OPC_S_CLAMP row differs between the copies.
const ErrorRow kRows[] = {
    {OPC_E_INVALIDHANDLE, OLESTR("OPC_E_INVALIDHANDLE: An invalid handle was passed")},
    {OPC_E_DUPLICATENAME,
     OLESTR("OPC_E_DUPLICATENAME: A duplicate parameter was passed where one is not allowed")},
    {OPC_E_BADTYPE,
     OLESTR("OPC_E_BADTYPE: The server cannot convert between the passed or requested data type and "
            "the canonical type")},
    {OPC_E_PUBLIC, OLESTR("OPC_E_PUBLIC: The requested operation cannot be done on a public group")},
    {OPC_E_BADRIGHTS, OLESTR("OPC_E_BADRIGHTS: The item's AccessRights do not allow the operation")},
    {OPC_E_UNKNOWNITEMID,
     OLESTR("OPC_E_UNKNOWNITEMID: The item definition does not exist within the servers address space")},
    {OPC_E_INVALIDITEMID,
     OLESTR("OPC_E_INVALIDITEMID: The item definition does not conform to the server's syntax")},
    {OPC_E_INVALIDFILTER, OLESTR("OPC_E_INVALIDFILTER: The filter string is not valid")},
    {OPC_E_UNKNOWNPATH, OLESTR("OPC_E_UNKNOWNPATH: The item's access path is not known to the server")},
    {OPC_E_RANGE, OLESTR("OPC_E_RANGE: The value passed to WRITE was out of range")},
    {OPC_S_UNSUPPORTEDRATE,
     OLESTR("OPC_S_UNSUPPORTEDRATE: The server does not support the requested rate, but will "
            "use the closest available")},
    {OPC_S_CLAMP, nullptr},  // the copy's own text
    {OPC_S_INUSE, OLESTR("OPC_S_INUSE: The operation cannot be completed because the object still has "
                         "references that exist")},
    {OPC_E_INVALIDCONFIGFILE,
     OLESTR("OPC_E_INVALIDCONFIGFILE: The server's configuration file is an invalid format")},
    {OPC_E_NOTFOUND, OLESTR("OPC_E_NOTFOUND: The server could not locate the requested object")},
    {OPC_E_INVALID_PID, OLESTR("OPC_E_INVALID_PID: The server does not recognise the passed property ID.")},
};

const WCHAR kServerClamp[] = OLESTR("OPC_S_CLAMP: A value passed to WRITE was accepted but was clamped");
const WCHAR kCommonClamp[] = OLESTR("OPC_S_CLAMP: A value passed to WRITE was accepted, but was clamped");

// Returns null only when no row has the code, which is what sends ErrorText on to the system. A
// second row with null text would wrongly get the clamp text, so such a row needs its own choice
// here.
const WCHAR* TableText(HRESULT code, ErrorTable table) {
  for (const ErrorRow& row : kRows) {
    if (row.code != code) continue;
    if (row.text != nullptr) return row.text;
    return table == ErrorTable::kServer ? kServerClamp : kCommonClamp;
  }
  return nullptr;
}

bool SystemText(HRESULT code, WString* text) {
  WCHAR buffer[128];
  // Inserts are ignored because no arguments are passed: a marker such as %1 stays in the text as
  // it is. The buffer size counts the terminator, and a message that does not fit makes the call
  // return 0, so the code then gets the unknown-error text. Line breaks at the end of a system
  // message are kept.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), 0, buffer, 128, nullptr);
  if (length == 0) return false;
  text->assign(buffer, length);
  return true;
}

WString UnknownErrorText(HRESULT code) {
  // The longest result is 39 characters plus the terminator, so 64 is enough. For example,
  // 0xA0000001 gives "<unknown error: 0xA0000001 -1610612735>".
  char text[64];
  std::snprintf(text, sizeof text, "<unknown error: 0x%08X %d>", static_cast<unsigned>(code),
                static_cast<int>(code));
  WString wide;
  // The format yields plain ASCII, so widening character by character keeps the text exact.
  for (const char* c = text; *c != 0; ++c) wide.push_back(static_cast<WCHAR>(*c));
  return wide;
}

}  // namespace

WString ErrorText(HRESULT code, ErrorTable table) {
  if (const WCHAR* text = TableText(code, table)) return text;
  WString text;
  if (SystemText(code, &text)) return text;
  return UnknownErrorText(code);
}

}  // namespace orv
