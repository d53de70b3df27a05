// Values, types, qualities and timestamps as the client prints them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "output.h"

namespace client {

// The value in plain text: numbers in the invariant format, booleans as
// true/false, strings as they are, dates as "YYYY-MM-DD hh:mm:ss.mmm", a
// one-dimensional array as "[1, 2, 3]" (strings quoted; past ten elements
// "… (n more)").
std::string ValueText(const VARIANT& value);
// "R8", "BSTR", "I4[]" (an array), ...
std::string TypeText(VARTYPE type);
// "good", "uncertain", "bad", with the substatus where there is one (the
// limit bits left out).
std::string QualityText(WORD quality);
// The limit bits: "none", "low" (low limited), "high", "constant".
std::string LimitText(WORD quality);
// The whole quality word, "0x00C1".
std::string QualityCode(WORD quality);
// "YYYY-MM-DD hh:mm:ss.mmm" (UTC).
std::string TimeText(const FILETIME& time);

// The records of item values (read, watch, poll): item, value, type,
// quality, limit, quality_code, timestamp.
std::vector<Records::Column> ValueColumns();
std::vector<Field> ValueFields(const std::string& item, const VARIANT& value, WORD quality,
                               const std::string& timestamp);
// The same from a value field already made (a value read through properties).
std::vector<Field> ValueFields(const std::string& item, const Field& value, const std::string& type,
                               WORD quality, const std::string& timestamp);
// The value as a field: numbers and BOOL bare in JSON, anything else a text.
Field ValueField(const VARIANT& value);

}  // namespace client
