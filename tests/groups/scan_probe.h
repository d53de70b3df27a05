// The server's scan of a group, run by a test: a sink of the probe's own is
// advised on the group's IOPCDataCallback point (as a client's would be), and
// each scan tells whether the group was due and what OnDataChange it sent.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "groups/group_scan.h"
#include "support/data_callback_sink.h"
#include "support/task_memory.h"

namespace orv::test {

// What one due scan sent: the items of its OnDataChange, none when it sent
// none. The values stay the probe's sink's.
struct SentChange {
  std::vector<CallbackItem> items;
};

// Must outlive the groups it scans (their points hold its sinks).
class ScanProbe {
 public:
  // Scans `group` once; nullopt when it was not due.
  std::optional<SentChange> Scan(COPCGroup& group, bool force, DWORD serverRate) {
    DataCallbackSink& sink = SinkOf(group);
    // The argument block is task memory, which a test without InitOrvane
    // has only through this.
    IMalloc* allocator = nullptr;
    EXPECT_TRUE(SUCCEEDED(CoGetMalloc(1, &allocator)));
    std::optional<SentChange> sent = ScanWith(group, sink, force, serverRate, allocator);
    if (allocator != nullptr) allocator->Release();
    return sent;
  }

  // Advises the probe's sink on the group now (Scan does it at the first
  // scan), for a group that is to be retired before it is scanned.
  void Advise(COPCGroup& group) { SinkOf(group); }

 private:
  std::optional<SentChange> ScanWith(COPCGroup& group, DataCallbackSink& sink, bool force, DWORD serverRate,
                                     IMalloc* allocator) {
    ScopedTaskAllocator taskMemory(allocator);
    const size_t before = sink.count();
    if (!ScanGroup(group, force, serverRate)) {
      EXPECT_EQ(sink.count(), before) << "a scan that was not due sent a data change";
      return std::nullopt;
    }
    SentChange sent;
    if (sink.count() > before) {
      EXPECT_EQ(sink.count(), before + 1);
      const CallbackRecord& record = sink.at(before);
      EXPECT_EQ(record.kind, CallbackKind::kDataChange);
      EXPECT_EQ(record.transactionId, 0u);
      sent.items = record.items;
    }
    return sent;
  }

  DataCallbackSink& SinkOf(COPCGroup& group) {
    std::unique_ptr<DataCallbackSink>& sink = sinks_[&group];
    if (sink) return *sink;
    sink = std::make_unique<DataCallbackSink>();
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(group.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
              S_OK);
    if (container == nullptr) return *sink;
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    container->Release();
    if (point == nullptr) return *sink;
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    point->Release();
    return *sink;
  }

  std::map<COPCGroup*, std::unique_ptr<DataCallbackSink>> sinks_;
};

}  // namespace orv::test
