/* A C host built in MSVC mode against orvane.dll, which another compiler
 * built: the calls whose arguments the two compilers could pass differently,
 * structures by value (VARIANT, FILETIME, CLSID, OrvaneString), FLOAT
 * arguments and outputs, a char result, each checked by its effect. */
#include <orvane/orvane.h>

#include "msvc_runtime.h"

static const CLSID kHostClassId = {
    0x5B2E9C42, 0x7D3A, 0x4F60, {0x8E, 0x15, 0xC2, 0x4A, 0x90, 0x3B, 0x6D, 0x28}};

static int failures = 0;

static void Check(int ok, const char* what) {
  if (ok) return;
  ++failures;
  HostSay("msvc c host: FAILED: ");
  HostSay(what);
  HostSay("\n");
}

int main(void) {
  VARIANT value;
  VARIANT read;
  FILETIME stamp;
  FILETIME readStamp;
  WORD quality = 0;
  FLOAT limit = 0;
  DWORD severity = 0;
  BOOL enabled = FALSE;
  DWORD handle;
  DWORD named;

  VariantInit(&value);
  VariantInit(&read);
  value.vt = VT_R8;
  value.dblVal = 1.5;
  handle = CreateTagA(OLESTR("Msvc.C.Level"), value, 0x00C0, FALSE);
  Check(handle != ORVANE_INVALID_HANDLE, "CreateTagA (VARIANT by value)");
  /* "Msvc.C.Count" of a longer buffer: the view's length counts. */
  value.vt = VT_I4;
  value.lVal = 7;
  named = CreateTag(OrvaneStringOfLength(OLESTR("Msvc.C.Count.Unused"), 12), value, 0x00C0, FALSE);
  Check(named != ORVANE_INVALID_HANDLE, "CreateTag (OrvaneString by value)");

  stamp.dwLowDateTime = 0x89ABCDEF;
  stamp.dwHighDateTime = 0x01D00000;
  value.vt = VT_R8;
  value.dblVal = 2.25;
  Check(UpdateTagWithTimeStamp(handle, value, 0x00D8, stamp), "UpdateTagWithTimeStamp (FILETIME by value)");
  Check(ReadTagWithTimeStamp(handle, &read, &quality, &readStamp), "ReadTagWithTimeStamp");
  Check(read.vt == VT_R8 && read.dblVal == 2.25, "the value read back");
  Check(quality == 0x00D8, "the quality read back");
  Check(readStamp.dwLowDateTime == stamp.dwLowDateTime && readStamp.dwHighDateTime == stamp.dwHighDateTime,
        "the timestamp read back");

  value.vt = VT_I4;
  value.lVal = 8;
  Check(UpdateTagByName(OrvaneStringFrom(OLESTR("Msvc.C.Count")), value, 0x00C0), "UpdateTagByName");
  Check(ReadTag(named, &read) && read.vt == VT_I4 && read.lVal == 8, "the named tag read back");

  Check(SetItemLevelAlarm(handle, ORVANE_ALARM_HIGH, 40.5f, 600, TRUE), "SetItemLevelAlarm (FLOAT argument)");
  Check(GetItemLevelAlarm(handle, ORVANE_ALARM_HIGH, &limit, &severity, &enabled), "GetItemLevelAlarm");
  Check(limit == 40.5f && severity == 600 && enabled, "the alarm read back");

  Check(SetOrvaneQualifier('/') == '/' && SetOrvaneQualifier(0) == '/', "SetOrvaneQualifier (char result)");
  SetOrvaneQualifier('.');
  Check(OrvaneRevision() == ORVANE_REVISION, "OrvaneRevision");

  Check(InitOrvane(kHostClassId, 100), "InitOrvane (CLSID by value)");
  Check(UninitOrvane(), "UninitOrvane");
  if (failures != 0) return 1;
  HostSay("msvc c host: structures, FLOAT and char cross between the compilers intact\n");
  return 0;
}
