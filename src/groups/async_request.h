// CAsyncRequest: one pending asynchronous request of a group (a read, a
// write or a refresh), queued by IOPCAsyncIO2 or IOPCAsyncIO and completed,
// once, by the next request pass of the group's server, through the group's
// IOPCDataCallback and its data object alike; a group holds at most
// PendingRequestLimit() at a time, whichever interface queued them.
#pragma once

#include <cstddef>
#include <vector>

#include "core/library_state.h"
#include "orvane/opc.h"

class COPCGroup;
class COPCItem;

// How many requests a group may hold at once: kDefaultPendingRequestLimit
// until the host sets another number within the range (SetMaxPendingRequests).
// A change applies to the next request of every group; requests already
// queued stay.
constexpr size_t kDefaultPendingRequestLimit = 10;
constexpr size_t kMinPendingRequestLimit = 1;
constexpr size_t kMaxPendingRequestLimit = 1000;
size_t PendingRequestLimit();
// False, with the limit unchanged, outside the range.
bool SetPendingRequestLimit(size_t limit);

enum class RequestKind : DWORD { kRead = 1, kWrite = 2, kRefresh = 3 };

// The interface that queued a request: each Cancel reaches only its own
// interface's requests, so that one client's cancel never silences a
// request another interface of the group is waiting for.
enum class RequestOrigin { kAsyncIO2, kAsyncIO };

class CAsyncRequest {
 public:
  CAsyncRequest(RequestKind kind, DWORD transactionId) : kind(kind), transactionId(transactionId) {}
  CAsyncRequest(const CAsyncRequest&) = delete;
  CAsyncRequest& operator=(const CAsyncRequest&) = delete;

  RequestKind kind;
  RequestOrigin origin = RequestOrigin::kAsyncIO2;
  bool cancelled = false;
  // Handed back in the completion: the client's for IOPCAsyncIO2, the
  // group's request ID (which IOPCAsyncIO's Cancel names) for IOPCAsyncIO.
  DWORD transactionId;
  // The group's request ID that Cancel2 names; 0 (never issued) for a
  // request of IOPCAsyncIO.
  DWORD cancelId = 0;
  std::vector<DWORD> serverHandles;  // reads and writes, in the client's order
  // Max-age reads: one max age per handle, in the same order; empty for a
  // read from the cache.
  std::vector<DWORD> maxAges;
  // A max-age refresh: the max age of every item; else the cache.
  DWORD refreshMaxAge = 0xFFFFFFFF;
  std::vector<HRESULT> results;  // writes: each store's result, in the same order
};

// --- Shared by IOPCAsyncIO2, IOPCAsyncIO and the completions. -------------

// Without the lock on entry: the group's queue already holds
// PendingRequestLimit() requests.
bool RequestQueueIsFull(COPCGroup& group);
// A request can be queued. A retired group takes none, nor does a group whose
// connection is no longer served (GroupOwner::serving).
bool AcceptsRequest(COPCGroup& group) ORV_REQUIRES(orv::Library().lock);
// Gives the request the group's next request ID, where its interface keeps
// it (IOPCAsyncIO's transaction ID, IOPCAsyncIO2's cancel ID), and returns
// it.
DWORD IssueRequestId(COPCGroup& group, CAsyncRequest& request) ORV_REQUIRES(orv::Library().lock);
// Takes the request's handles and marks each in `errors`; false when one
// names no item of the group.
bool TakeRequestHandles(const COPCGroup& group, DWORD count, const OPCHANDLE* handles, CAsyncRequest& request,
                        HRESULT* errors) ORV_REQUIRES(orv::Library().lock);
// The items a read or refresh completion carries: a read's handles that
// still name items, in request order (a handle given twice goes twice), or
// a refresh's active items in list order. `maxAges`, when given, receives
// the max age each is read with, beside it.
std::vector<COPCItem*> ItemsOfRequest(const COPCGroup& group, const CAsyncRequest& request,
                                      std::vector<DWORD>* maxAges = nullptr)
    ORV_REQUIRES(orv::Library().lock);
// A write completion's client handles, one per handle of the request: an
// item removed since the write answers with its server handle.
std::vector<DWORD> ClientHandlesOfRequest(const COPCGroup& group, const CAsyncRequest& request)
    ORV_REQUIRES(orv::Library().lock);
