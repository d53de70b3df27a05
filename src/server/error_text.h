// The texts GetErrorString gives result codes: Orvane's own table for the OPC
// codes, then the system's message text, then a text made from the code.
#pragma once

#include "orvane/platform.h"
#include "tagdb/process_tag.h"

namespace orv {

// IOPCServer and IOPCCommon each have their copy of the table; the two
// differ only in the text of OPC_S_CLAMP.
enum class ErrorTable { kServer, kCommon };

// The text for `code`: the table's row for it; else the system's message
// text (at most 127 characters, language-neutral lookup, no inserts);
// else "<unknown error: 0x%08X %d>" with the code in upper-case hexadecimal
// and as a signed decimal number.
WString ErrorText(HRESULT code, ErrorTable table);

}  // namespace orv
