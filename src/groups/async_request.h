// CAsyncRequest: one pending asynchronous request of a group (a read, a
// write or a refresh), queued by the asynchronous I/O interfaces and
// completed by the next pass of the group's server. No interface queues one
// yet; the record gets its fields with them.
#pragma once

class CAsyncRequest {
 public:
  CAsyncRequest() = default;
  CAsyncRequest(const CAsyncRequest&) = delete;
  CAsyncRequest& operator=(const CAsyncRequest&) = delete;
};
