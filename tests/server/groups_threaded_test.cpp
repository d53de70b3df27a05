// Many clients adding and removing groups and items (and cloning,
// enumerating, renaming and removing groups by force while they are held)
// while host threads update, batch, remove and re-create tags and the
// free-threaded tick runs every client's scan on its worker. Run under
// ThreadSanitizer and AddressSanitizer, this is where a race or a freed
// group or item reached by a pass would show.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/task_memory.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"
#include "tagdb/test_values.h"

namespace {

using orv::test::kFreeModel;
using orv::test::Value;
using orv::test::WaitUntil;

constexpr int kTags = 40;
constexpr int kClients = 4;
constexpr int kRoundsEach = 100;
// Each client goes on until its worker has scanned its groups this often, so
// the scans surely overlap the clients' changes (bounded by kMaxRounds).
constexpr uint64_t kWorkerScans = 5;
constexpr int kMaxRounds = 100000;

std::basic_string<WCHAR> TagName(int i) {
  std::basic_string<WCHAR> name = OLESTR("Plant.Unit.T");
  for (char c : std::to_string(i)) name.push_back(static_cast<WCHAR>(c));
  return name;
}

class GroupsThreaded : public orv::test::ServingTest {
 protected:
  void TearDown() override {
    ServingTest::TearDown();
    orv::LockGuard guard(orv::Library().lock);
    orv::Library().addressSpace.clear();
  }
};

// One client's round: a group with items on random tags, some calls on it,
// then its removal in one of the ways a client may remove it.
void ClientRound(IOPCServer* server, std::mt19937& random, std::atomic<int>& failures) {
  OPCHANDLE groupHandle = 0;
  DWORD revised = 0;
  void* object = nullptr;
  if (FAILED(server->AddGroup(nullptr, TRUE, 10, 1, nullptr, nullptr, 0, &groupHandle, &revised,
                              IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&object)))) {
    ++failures;
    return;
  }
  auto* items = static_cast<IOPCItemMgt*>(object);
  std::vector<std::basic_string<WCHAR>> names;
  std::vector<OPCITEMDEF> defs(6);
  for (OPCITEMDEF& def : defs) {
    names.push_back(TagName(static_cast<int>(random() % kTags)));
    def = OPCITEMDEF{};
  }
  for (size_t i = 0; i < defs.size(); ++i) {
    defs[i].szItemID = const_cast<WCHAR*>(names[i].c_str());
    defs[i].bActive = TRUE;
    defs[i].hClient = static_cast<OPCHANDLE>(i);
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  std::vector<OPCHANDLE> handles;
  if (SUCCEEDED(items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors))) {
    for (size_t i = 0; i < defs.size(); ++i) {
      // A tag may be missing for a moment while a host thread re-creates it.
      if (errors[i] == S_OK) handles.push_back(results[i].hServer);
    }
    orv::FreeTaskMemory(results);
    orv::FreeTaskMemory(errors);
  }
  if (!handles.empty()) {
    if (SUCCEEDED(items->SetActiveState(1, handles.data(), FALSE, &errors))) orv::FreeTaskMemory(errors);
    if (SUCCEEDED(items->RemoveItems(1, handles.data(), &errors))) orv::FreeTaskMemory(errors);
  }
  IOPCGroupStateMgt* state = nullptr;
  if (items->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state)) == S_OK) {
    DWORD rate = 10 * (1 + random() % 3);
    state->SetState(&rate, &revised, nullptr, nullptr, nullptr, nullptr, nullptr);
    IUnknown* clone = nullptr;
    std::basic_string<WCHAR> cloneName = OLESTR("clone ");
    cloneName.push_back(static_cast<WCHAR>('0' + random() % 10));
    if (state->CloneGroup(cloneName.c_str(), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&clone)) == S_OK) {
      clone->Release();  // stays in the server's list until the connection ends
    }
    state->Release();
  }
  IEnumUnknown* groups = nullptr;
  if (server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown, reinterpret_cast<LPUNKNOWN*>(&groups)) ==
      S_OK) {
    IUnknown* group = nullptr;
    while (groups->Next(1, &group, nullptr) == S_OK) group->Release();
    groups->Release();
  }
  switch (random() % 3) {
    case 0:  // removed while held, then released
      server->RemoveGroup(groupHandle, FALSE);
      items->Release();
      break;
    case 1:  // removed by force while held: later calls fail, none reaches freed memory
      server->RemoveGroup(groupHandle, TRUE);
      if (SUCCEEDED(items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors)))
        ++failures;
      items->Release();
      break;
    default:  // released first, removed afterwards
      items->Release();
      if (server->RemoveGroup(groupHandle, FALSE) != S_OK) ++failures;
      break;
  }
}

TEST_F(GroupsThreaded, ClientsChangeGroupsAndItemsWhileTheHostUpdatesTags) {
  for (int i = 0; i < kTags; ++i) CreateTagA(TagName(i).c_str(), Value::R4(0).arg(), 0x00C0, TRUE);
  Init(kFreeModel, 10);
  std::atomic<bool> clientsDone{false};
  std::atomic<int> failures{0};

  std::vector<std::thread> hosts;
  for (int h = 0; h < 2; ++h) {
    hosts.emplace_back([&, h] {
      std::mt19937 random(100 + h);
      float x = 0;
      while (!clientsDone.load()) {
        const std::basic_string<WCHAR> name = TagName(static_cast<int>(random() % kTags));
        switch (random() % 4) {
          case 0:
            UpdateTagByNameA(name.c_str(), Value::R4(x += 1).arg(), 0x00C0);
            break;
          case 1: {
            StartUpdateTags();
            for (int k = 0; k < 5; ++k)
              UpdateTagToList(1 + random() % (kTags + 2), Value::R4(x += 1).arg(), 0x00C0);
            EndUpdateTags();
            break;
          }
          case 2: {
            // Remove a tag and create it again: its items stop following it.
            orv::LockGuard guard(orv::Library().lock);
            if (orv::CProcessTag* tag = orv::Library().addressSpace.lookup(orv::WStringView(name))) {
              orv::Library().addressSpace.removeTag(tag->handle);
            }
            orv::Library().addressSpace.createTag(name, Value::R4(x).get(), 0x00C0, true);
            break;
          }
          default:
            RefreshAllClients();
            break;
        }
      }
    });
  }

  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 random(c);
      void* object = nullptr;
      if (Factory()->CreateInstance(nullptr, IID_IOPCServer, &object) != S_OK) {
        ++failures;
        return;
      }
      auto* server = static_cast<IOPCServer*>(object);
      void* unknown = nullptr;
      server->QueryInterface(IID_IUnknown, &unknown);
      auto* connection = static_cast<COPCServer*>(static_cast<IUnknown*>(unknown));
      for (int round = 0; round < kMaxRounds; ++round) {
        if (round >= kRoundsEach && connection->workerCycles() >= kWorkerScans) break;
        ClientRound(server, random, failures);
      }
      connection->Release();
      server->Release();
    });
  }
  for (std::thread& client : clients) client.join();
  clientsDone = true;
  for (std::thread& host : hosts) host.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_TRUE(WaitUntil(AllServersEnded));
}

}  // namespace
