// A DA 1.0 client whose sinks come and go on its own threads while the
// free-threaded tick sends its group's streams from the connection's worker
// and a host thread updates the tags: every block a sink receives is well
// formed, and no sink is called after it is gone or kept once unadvised.
// Run under ThreadSanitizer and AddressSanitizer, this is where a race on a
// sink slot, or a block freed under a call, would show.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/task_memory.h"
#include "opc_client/data_stream_reader.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"
#include "support/advise_sink.h"
#include "tagdb/test_values.h"

namespace orv::test {
namespace {

// Puts a group's stream connections under load from several threads and then checks the counters
// its sinks kept. The main thread builds the client, the group and three items, and advises one
// sink that stays for the whole run. Three threads then share the atomic stop flag: one updates
// the tags, one advises and unadvises the second sink, one issues reads, cancels and refreshes.
// Once enough streams have arrived, the main thread sets the flag, joins the threads and only then
// gives up the interfaces they were using.
constexpr DWORD kServerRate = 10;
// Streams the lasting sink must read before the run ends, so that the toggling overlaps many sends
// and not just one.
constexpr size_t kStreamsWanted = 60;

class Da10Threaded : public ServingTest {
 protected:
  // Tags made with CreateTagA sit in the shared library state and would carry over into the next
  // test if they were not cleared. The base teardown runs before the lock is taken, so none of it
  // runs under this guard.
  void TearDown() override {
    ServingTest::TearDown();
    LockGuard guard(Library().lock);
    Library().addressSpace.clear();
  }
};

// Counts the well-formed and malformed streams it receives.
class CheckingSink final : public IAdviseSink {
 public:
  explicit CheckingSink(CLIPFORMAT timeFormat) : timeFormat_(timeFormat) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAdviseSink)) {
      AddRef();
      *ppv = static_cast<IAdviseSink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Only counts and never deletes: the test owns the sinks as local variables and reads refs after
  // the last release.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) override {
    // A caller has to hold a reference for the length of the call, so a count of zero here means
    // the sink was called after it had been let go.
    if (refs == 0) ++calledUnheld;
    // GlobalLock gives null for a handle that is no longer valid, and that is counted as malformed
    // below.
    const void* block = GlobalLock(medium->hGlobal);
    opc_stream::DataStream stream;
    if (block != nullptr && opc_stream::ReadDataStream(block, GlobalSize(medium->hGlobal),
                                                       format->cfFormat == timeFormat_, &stream)) {
      ++wellFormed;
    } else {
      ++malformed;
    }
  }
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}

  // The counters are atomic because the callbacks change them while the main thread polls them in
  // WaitUntil.
  std::atomic<ULONG> refs{0};
  std::atomic<size_t> wellFormed{0};
  std::atomic<size_t> malformed{0};
  std::atomic<size_t> calledUnheld{0};

 private:
  const CLIPFORMAT timeFormat_;
};

TEST_F(Da10Threaded, SinksComeAndGoWhileTheWorkerSendsStreams) {
  Init(kFreeModel, kServerRate);
  ClientFormats formats;
  // Both sinks are declared outside the inner block, so they outlive the group that calls them.
  // Both get the with-time format number, because they tell the two stream layouts apart by
  // comparing against it.
  CheckingSink timed(formats.dataWithTime);
  CheckingSink plain(formats.dataWithTime);
  std::vector<DWORD> tags;
  for (const WCHAR* name : {OLESTR("T.A"), OLESTR("T.B"), OLESTR("T.C")})
    tags.push_back(CreateTagA(name, Value::R8(0).arg(), kQualityGood, TRUE));
  {
    COPCServer* client = Connect();
    ASSERT_NE(client, nullptr);
    void* object = nullptr;
    ASSERT_EQ(client->QueryInterface(IID_IOPCServer, &object), S_OK);
    auto* server = static_cast<IOPCServer*>(object);
    OPCHANDLE group = 0;
    DWORD revised = 0;
    ASSERT_EQ(server->AddGroup(OLESTR("g"), TRUE, kServerRate, 1, nullptr, nullptr, 0, &group, &revised,
                               IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
              S_OK);
    auto* items = static_cast<IOPCItemMgt*>(object);
    OPCITEMDEF definitions[3] = {};
    const WCHAR* ids[] = {OLESTR("T.A"), OLESTR("T.B"), OLESTR("T.C")};
    for (int i = 0; i < 3; ++i) {
      definitions[i].szItemID = const_cast<WCHAR*>(ids[i]);
      definitions[i].bActive = TRUE;
      definitions[i].hClient = static_cast<OPCHANDLE>(i);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    // S_OK, unlike S_FALSE, means that all three items were accepted, so the three server handles
    // read below are valid.
    ASSERT_EQ(items->AddItems(3, definitions, &results, &errors), S_OK);
    // The handles are copied out before the result array that holds them is freed.
    std::vector<OPCHANDLE> handles = {results[0].hServer, results[1].hServer, results[2].hServer};
    FreeTaskMemory(results);
    FreeTaskMemory(errors);
    IDataObject* data = nullptr;
    IOPCAsyncIO* io = nullptr;
    ASSERT_EQ(items->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
    ASSERT_EQ(items->QueryInterface(IID_IOPCAsyncIO, reinterpret_cast<void**>(&io)), S_OK);

    FORMATETC timedFormat{formats.dataWithTime, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    DWORD connection = 0;
    ASSERT_EQ(data->DAdvise(&timedFormat, 0, &timed, &connection), S_OK);

    std::atomic<bool> stop{false};
    std::thread host([&] {
      // The value grows by one each round, so a tick that follows an update has something new to
      // send.
      for (double v = 1; !stop; v += 1) {
        for (DWORD tag : tags) UpdateTag(tag, Value::R8(v).arg(), kQualityGood);
        Sleep(1);
      }
    });
    // The plain sink comes and goes; the timed one stays and asks.
    std::thread toggler([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      FORMATETC f{formats.data, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      while (!stop) {
        DWORD connection = 0;
        // A successful advise is undone in the same round, so the plain sink is not left connected
        // when the loop ends.
        if (data->DAdvise(&f, 0, &plain, &connection) == S_OK) data->DUnadvise(connection);
      }
      CoUninitialize();
    });
    std::thread asker([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      while (!stop) {
        DWORD transaction = 0;
        HRESULT* readErrors = nullptr;
        if (io->Read(0, OPC_DS_CACHE, 3, handles.data(), &transaction, &readErrors) == S_OK) {
          FreeTaskMemory(readErrors);
          // Cancels transactions 3, 6, 9 and so on. The stream may already have gone out by then,
          // so the result is not checked.
          if (transaction % 3 == 0) io->Cancel(transaction);
        }
        io->Refresh(0, OPC_DS_CACHE, &transaction);
        Sleep(1);
      }
      CoUninitialize();
    });
    // This is an EXPECT because an ASSERT would return with the threads still joinable, and
    // destroying a joinable std::thread ends the process.
    EXPECT_TRUE(WaitUntil([&] { return timed.wellFormed >= kStreamsWanted && plain.wellFormed > 0; }, 20000));
    stop = true;
    // The joins come before the releases below, since the threads call through data and io until
    // they see the flag.
    host.join();
    toggler.join();
    asker.join();
    EXPECT_EQ(data->DUnadvise(connection), S_OK);
    io->Release();
    data->Release();
    items->Release();
    // The group's interfaces are released first, so that a removal without force finds the group
    // no longer in use.
    EXPECT_EQ(server->RemoveGroup(group, FALSE), S_OK);
    server->Release();
  }
  EXPECT_EQ(timed.malformed, 0u);
  EXPECT_EQ(plain.malformed, 0u);
  EXPECT_EQ(timed.calledUnheld, 0u);
  EXPECT_EQ(plain.calledUnheld, 0u);
  // A count above zero here would mean a reference that was taken and never given back.
  EXPECT_EQ(timed.refs, 0u);
  EXPECT_EQ(plain.refs, 0u);
}

}  // namespace
}  // namespace orv::test
