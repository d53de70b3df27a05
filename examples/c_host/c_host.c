/* An Orvane host written in C: publishes a tank's tags, serves them to OPC
 * clients for a short run while it updates them, and shuts down.
 *
 *   c_host [cycles]     (default 40 cycles of about 25 ms)
 *
 * It exits 0 when every call behaved as the reference pages say. */
#include <orvane/orvane.h>
#include <stdio.h>
#include <stdlib.h>

/* The class identifier clients create this server by; a real host makes its own. */
static const CLSID kServerClassId = {
    0x6B1D2F40, 0x3C8E, 0x4A57, {0x9D, 0x21, 0x7E, 0x44, 0x0B, 0xA3, 0x5C, 0x19}};
static const WORD kGood = 0x00C0;
static int failures = 0;

static void Check(BOOL ok, const char* what) {
  if (!ok) {
    printf("failed: %s\n", what);
    ++failures;
  }
}

static VARIANT Real(double number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = number;
  return value;
}

static VARIANT Integer(LONG number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = number;
  return value;
}

/* A client wrote a tag; the value is stored already: publish it to every client. */
static void CALLBACK OnClientWrite(DWORD handle) {
  VARIANT value;
  VariantInit(&value);
  if (ReadTag(handle, &value)) UpdateTag(handle, value, kGood);
  VariantClear(&value);
}

/* In the default (apartment) threading model the server tick runs while the
 * thread that called InitOrvane dispatches its messages. */
static void DispatchMessages(void) {
  MSG message;
  while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int main(int argc, char** argv) {
  const int cycles = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 40;
  VARIANT status, read;
  WORD quality = 0;
  FILETIME stamp;
  DWORD level, setpoint, count, state;
  int i;

  level = CreateTagA(OLESTR("Tank1.Level"), Real(0.0), kGood, FALSE);
  setpoint = CreateTagA(OLESTR("Tank1.Setpoint"), Real(75.0), kGood, TRUE);
  count = CreateTagA(OLESTR("Tank1.Cycles"), Integer(0), kGood, FALSE);
  VariantInit(&status);
  status.vt = VT_BSTR;
  status.bstrVal = SysAllocString(OLESTR("starting"));
  state = CreateTagA(OLESTR("Tank1.Status"), status, kGood, FALSE);
  VariantClear(&status); /* the library keeps a copy of its own */
  if (level == ORVANE_INVALID_HANDLE || setpoint == ORVANE_INVALID_HANDLE || count == ORVANE_INVALID_HANDLE ||
      state == ORVANE_INVALID_HANDLE) {
    printf("creating the tags failed\n");
    return 1;
  }
  Check(SetTagProperties(level, 100, OLESTR("Engineering units"), Real(1.0)), "SetTagProperties");
  Check(EnableWriteNotification(OnClientWrite, TRUE), "EnableWriteNotification");
  SetVendorInfoA(OLESTR("Orvane C host example"));

  if (!InitOrvane(kServerClassId, 50)) {
    printf("InitOrvane failed\n");
    return 1;
  }
  for (i = 1; i <= cycles; ++i) {
    /* One batch: a client sees the level and the cycle count change together. */
    Check(StartUpdateTags(), "StartUpdateTags");
    Check(UpdateTagToList(level, Real(50.0 + 3.125 * (i % 8)), kGood), "UpdateTagToList(level)");
    Check(UpdateTagToList(count, Integer(i), kGood), "UpdateTagToList(count)");
    Check(EndUpdateTags(), "EndUpdateTags");
    DispatchMessages();
    Sleep(25);
  }
  status.vt = VT_BSTR;
  status.bstrVal = SysAllocString(OLESTR("stopped"));
  Check(UpdateTag(state, status, kGood), "UpdateTag(status)");
  VariantClear(&status);

  VariantInit(&read);
  Check(ReadTagWithTimeStamp(count, &read, &quality, &stamp), "ReadTagWithTimeStamp");
  Check(read.vt == VT_I4 && read.lVal == cycles && quality == kGood, "the cycle count reads back");
  printf("Served %d cycles; %ld client(s) connected at the end\n", (int)read.lVal,
         (long)NumbrClientConnections());
  VariantClear(&read);

  Check(UninitOrvane(), "UninitOrvane");
  Check(RemoveTag(level) && RemoveTag(setpoint) && RemoveTag(count) && RemoveTag(state), "RemoveTag");
  printf(failures == 0 ? "C host finished.\n" : "C host FAILED.\n");
  return failures == 0 ? 0 : 1;
}
