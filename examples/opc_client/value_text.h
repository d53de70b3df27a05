// Values, types, qualities and timestamps as the client prints them.
#pragma once

#include <windows.h>

#include <string>

namespace client {

// The value in plain text: numbers in the invariant format, booleans as
// true/false, strings as they are, dates as "YYYY-MM-DD hh:mm:ss".
std::string ValueText(const VARIANT& value);
// "R8", "BSTR", "I4[]" (an array), ...
std::string TypeText(VARTYPE type);
// "good", "uncertain", "bad", with the substatus where there is one.
std::string QualityText(WORD quality);
// "YYYY-MM-DD hh:mm:ss.mmm" (UTC).
std::string TimeText(const FILETIME& time);

}  // namespace client
