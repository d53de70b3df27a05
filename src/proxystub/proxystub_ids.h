// The class of Orvane's proxy/stub factory, the value of ProxyStubClsid32 for
// every OPC interface orvane_ps.dll serves. A class of Orvane's own rather
// than an interface identifier (which the proxy file would otherwise take),
// so that it never meets the class key another vendor's proxy/stub DLL
// registers for the same interfaces.
#pragma once

#define ORVANE_PROXYSTUB_CLSID_INITIALISER           \
  {                                                  \
    0xD9500CA6, 0x9BF8, 0x4810, {                    \
      0xB9, 0x01, 0x31, 0xC1, 0xA8, 0x9A, 0xDA, 0xAC \
    }                                                \
  }
#define ORVANE_PROXYSTUB_CLSID_TEXT "{D9500CA6-9BF8-4810-B901-31C1A89ADAAC}"
