/*
 * Flattens the null-terminated list of proxy files into one index range, file after file, so
 * callers can count the interfaces and fetch each by number.
 */
#include "proxystub/proxy_file_list.h"

#include <objbase.h>
#include <rpcproxy.h>

void RPC_ENTRY GetProxyDllInfo(const ProxyFileInfo*** info, const CLSID** proxyClass);

static const ProxyFileInfo** ProxyFiles(void) {
  const ProxyFileInfo** files = NULL;
  const CLSID* proxyClass = NULL;
  GetProxyDllInfo(&files, &proxyClass);
  return files;
}

unsigned OrvaneProxyInterfaceCount(void) {
  unsigned count = 0;
  for (const ProxyFileInfo** file = ProxyFiles(); file != NULL && *file != NULL; ++file)
    count += (*file)->TableSize;
  return count;
}

int OrvaneProxyInterfaceAt(unsigned index, const IID** iid, const char** name, ULONG* methods) {
  for (const ProxyFileInfo** file = ProxyFiles(); file != NULL && *file != NULL; ++file) {
    /* With tables of 3 and 2 entries, index 4 becomes 1 in the second file; index 5 runs off the
       end, returning 0 with the outputs untouched. */
    if (index >= (*file)->TableSize) {
      index -= (*file)->TableSize;
      continue;
    }
    const CInterfaceStubHeader* stub = &(*file)->pStubVtblList[index]->header;
    *iid = stub->piid;
    *name = (*file)->pNamesArray[index];
    *methods = stub->DispatchTableCount;
    return 1;
  }
  return 0;
}
