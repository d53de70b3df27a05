// A host the console client's tests register under a class identifier of
// their own, in the ways a user's host can go wrong, or with tags whose
// names and values the client must print unambiguously:
//
//   client_test_host noinit <clsid>      runs but never calls InitOrvane
//   client_test_host nodispatch <clsid>  calls InitOrvane (apartment model)
//                                        and never dispatches a message
//   client_test_host serve <clsid>       serves the tags below; a write to
//                                        Odd.Flag gets stuck in the host's
//                                        write callback (it never answers)
//
// COM adds -Embedding after these. Each ends after a minute at the latest,
// so that none outlives a failed test.
#include <windows.h>

#include <cwchar>

#include "orvane/orvane.h"

namespace {

constexpr ULONGLONG kLongestRunMs = 60000;

// A host stuck in its own code, as a client meets it.
void CALLBACK StuckOnWrite(DWORD) {
  Sleep(static_cast<DWORD>(kLongestRunMs));
}

VARIANT Int(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT Double(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

void CreateTags() {
  const WORD good = 0xC0;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"tab\there");
  CreateTagA(L"Odd.Trail.", Int(1), good, FALSE);
  CreateTagA(L"Odd.A/B.C", Double(2.5), good, FALSE);
  CreateTagA(L"Odd.Tab\tName", text, good, FALSE);
  CreateTagA(L"Odd.Gr\u00F6\u00DFe", Double(3.25), good, FALSE);
  CreateTagA(L"Odd.Low", Double(0), 0xC1, FALSE);  // good, low limited
  VARIANT flag;
  VariantInit(&flag);
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  CreateTagA(L"Odd.Flag", flag, good, TRUE);
  VARIANT when;
  VariantInit(&when);
  when.vt = VT_DATE;
  when.date = 45292.25 + 0.5 / 86400.0;  // 2024-01-01 06:00:00.500
  CreateTagA(L"Odd.When", when, good, FALSE);
  VARIANT numbers;
  VariantInit(&numbers);
  numbers.vt = VT_ARRAY | VT_I4;
  numbers.parray = SafeArrayCreateVector(VT_I4, 0, 12);
  for (LONG i = 0; i < 12; ++i) SafeArrayPutElement(numbers.parray, &i, &i);
  CreateTagA(L"Odd.Numbers", numbers, good, FALSE);
  VariantClear(&numbers);
  VariantClear(&text);
}

// Dispatches messages (the clients' calls) until the time is up.
void Serve(ULONGLONG start) {
  while (GetTickCount64() - start < kLongestRunMs) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  const ULONGLONG start = GetTickCount64();
  CLSID classId{};
  if (argc < 3 || FAILED(CLSIDFromString(argv[2], &classId))) return 2;
  const bool noInit = std::wcscmp(argv[1], L"noinit") == 0;
  const bool noDispatch = std::wcscmp(argv[1], L"nodispatch") == 0;
  CreateTags();
  if (noInit) {
    Sleep(static_cast<DWORD>(kLongestRunMs));
    return 0;
  }
  EnableWriteNotification(StuckOnWrite, TRUE);
  if (!InitOrvane(classId, 100)) return 1;
  if (noDispatch) {
    Sleep(static_cast<DWORD>(kLongestRunMs));
  } else {
    Serve(start);
  }
  UninitOrvane();
  return 0;
}
