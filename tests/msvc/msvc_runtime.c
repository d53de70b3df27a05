// See msvc_runtime.h.
#include "msvc_runtime.h"

// The compiler references this symbol from every object that uses floating
// point; MSVC's runtime defines it.
int _fltused = 0;

void HostSay(const char* text) {
  DWORD length = 0;
  while (text[length] != 0) ++length;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL);
}

void __cdecl HostEntry(void) {
  ExitProcess((UINT)main());
}
