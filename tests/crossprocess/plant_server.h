// The demo plant server as the cross-process tests meet it: registered for
// the whole run (with orvane_ps.dll) by the test environment, started by COM
// for a client, or run by hand.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "crossprocess/processes.h"
#include "demo_plant/plant_server_ids.h"
#include "orvane/opc.h"

namespace orv::xproc {

inline const WCHAR* const kServerExe = OLESTR("demo_plant_server.exe");
inline const WCHAR* const kClientExe = OLESTR("opc_client.exe");
// How long a COM-started server may take to end after its last client left
// (it waits 3 s), and a program to start and answer.
inline constexpr DWORD kServerEndMs = 20000;
inline constexpr DWORD kProgramMs = 30000;

// Connects as a client in another process does: COM starts the server when
// none runs, and every call crosses processes through orvane_ps.dll.
// A server that was just killed stays listed as running for a moment under
// Wine (RPC_S_SERVER_UNAVAILABLE): the connection is tried again, bounded.
inline HRESULT ConnectToPlant(REFIID iid, void** out) {
  HRESULT result = E_FAIL;
  for (int attempt = 0; attempt < 20; ++attempt) {
    result = CoCreateInstance(demo::kPlantServerClassId, nullptr, CLSCTX_LOCAL_SERVER, iid, out);
    if (result != HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) break;
    Sleep(250);
  }
  return result;
}

// An interface reference released at the end of its scope.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  void** out() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Suites whose tests share one COM-started server: it starts with the
// suite's first connection and ends a few seconds after the suite let go.
class PlantServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A server of an earlier suite may still be winding down.
    ASSERT_TRUE(WaitUntilNoProcessNamed(kServerExe, kServerEndMs));
    ASSERT_EQ(ConnectToPlant(IID_IOPCServer, keeper_.out()), S_OK);
  }
  static void TearDownTestSuite() { keeper_.reset(); }

  // The suite's own reference: the server stays up while the suite runs.
  static IOPCServer* server() { return keeper_.get(); }

 private:
  static inline Ref<IOPCServer> keeper_;
};

}  // namespace orv::xproc
