// A DA 1.0 client in the process: the OPC client fixture with one group, its
// IDataObject and IOPCAsyncIO, the three format numbers learnt by name, and
// the stream reader the console client uses.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "opc_client/data_stream_reader.h"
#include "support/advise_sink.h"
#include "support/data_callback_sink.h"
#include "support/opc_client.h"

namespace orv::test {

class Da10Test : public OpcClientTest {
 protected:
  void SetUp() override {
    OpcClientTest::SetUp();
    items = AddGroup(OLESTR("g"), kServerRate, &groupServerHandle);
    data = Query<IDataObject>(items, IID_IDataObject);
    io = Query<IOPCAsyncIO>(items, IID_IOPCAsyncIO);
    auto* state = Query<IOPCGroupStateMgt>(items, IID_IOPCGroupStateMgt);
    DWORD revised = 0;
    OPCHANDLE clientHandle = kGroupClientHandle;
    ASSERT_EQ(state->SetState(nullptr, &revised, nullptr, nullptr, nullptr, nullptr, &clientHandle), S_OK);
  }

  static constexpr OPCHANDLE kGroupClientHandle = 0x4711;

  static FORMATETC Format(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL) {
    FORMATETC f{};
    f.cfFormat = format;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = tymed;
    return f;
  }

  DWORD Advise(AdviseSink& sink, CLIPFORMAT format) {
    FORMATETC f = Format(format);
    DWORD connection = 0;
    EXPECT_EQ(data->DAdvise(&f, ADVF_PRIMEFIRST, &sink, &connection), S_OK);
    return connection;
  }

  // The group's IOPCDataCallback point, with `sink` advised.
  void AdviseCallback(DataCallbackSink& sink) {
    auto* container = Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    Keep(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }

  // Record `index` of `sink`, checked for the medium every block comes with
  // and read as a data stream of `format`.
  opc_stream::DataStream DataStreamAt(const AdviseSink& sink, size_t index, CLIPFORMAT format) {
    const AdviseRecord record = sink.at(index);
    CheckMedium(record, format);
    opc_stream::DataStream stream;
    std::string error;
    EXPECT_TRUE(opc_stream::ReadDataStream(record.bytes.data(), record.bytes.size(),
                                           format == formats.dataWithTime, &stream, &error))
        << error;
    return stream;
  }

  opc_stream::WriteCompleteStream WriteStreamAt(const AdviseSink& sink, size_t index) {
    const AdviseRecord record = sink.at(index);
    CheckMedium(record, formats.writeComplete);
    opc_stream::WriteCompleteStream stream;
    EXPECT_TRUE(opc_stream::ReadWriteCompleteStream(record.bytes.data(), record.bytes.size(), &stream));
    EXPECT_EQ(record.bytes.size(), 16 + 8 * stream.items.size());
    return stream;
  }

  static void CheckMedium(const AdviseRecord& record, CLIPFORMAT format) {
    EXPECT_EQ(record.format.cfFormat, format);
    EXPECT_EQ(record.format.ptd, nullptr);
    EXPECT_EQ(record.format.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(record.format.lindex, -1);
    EXPECT_EQ(record.format.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(record.mediumType, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_FALSE(record.releaseObject);
  }

  // Queues a 1.0 read of `handles` and returns its transaction ID.
  DWORD Read10(std::vector<OPCHANDLE> handles) {
    DWORD transaction = 0;
    HRESULT* errors = nullptr;
    EXPECT_EQ(
        io->Read(0, OPC_DS_CACHE, static_cast<DWORD>(handles.size()), handles.data(), &transaction, &errors),
        S_OK);
    FreeTaskMemory(errors);
    return transaction;
  }

  ClientFormats formats;
  // Members, so that they outlive the group that holds them.
  AdviseSink timed;
  AdviseSink plain;
  AdviseSink writes;
  DataCallbackSink callback;
  IOPCItemMgt* items = nullptr;
  IDataObject* data = nullptr;
  IOPCAsyncIO* io = nullptr;
  OPCHANDLE groupServerHandle = 0;
};

}  // namespace orv::test
