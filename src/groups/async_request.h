// CAsyncRequest: one pending asynchronous request of a group (a read, a
// write or a refresh), queued by IOPCAsyncIO2 and completed, once, by the
// next request pass of the group's server; a group holds at most
// kMaxPendingRequests at a time.
#pragma once

#include <vector>

#include "orvane/platform.h"

constexpr size_t kMaxPendingRequests = 10;

enum class RequestKind : DWORD { kRead = 1, kWrite = 2, kRefresh = 3 };

class CAsyncRequest {
 public:
  CAsyncRequest(RequestKind kind, DWORD transactionId) : kind(kind), transactionId(transactionId) {}
  CAsyncRequest(const CAsyncRequest&) = delete;
  CAsyncRequest& operator=(const CAsyncRequest&) = delete;

  RequestKind kind;
  bool cancelled = false;
  DWORD transactionId;               // the client's, handed back in the completion
  DWORD cancelId = 0;                // the group's request ID that Cancel2 names
  std::vector<DWORD> serverHandles;  // reads and writes, in the client's order
  std::vector<HRESULT> results;      // writes: each store's result, in the same order
};
