// The percent deadband as a client sees it through OnDataChange: an analog
// tag with engineering-unit limits, a group with a 10 % deadband, and the
// updates that are sent and those that are not. The band is a percentage of
// the last value that was counted as a change; the EU limits, which the host
// publishes as item properties, take no part in it.
#include <gtest/gtest.h>

#include <vector>

#include "support/data_callback_sink.h"
#include "support/opc_client.h"

namespace orv::test {
namespace {

constexpr FLOAT kDeadband = 10.0f;
constexpr DWORD kHighEu = 102;  // the OPC item property IDs of the EU limits
constexpr DWORD kLowEu = 103;

struct Update {
  double value;
  WORD quality = 0x00C0;
};

class DeadbandDataChangeTest : public OpcClientTest {
 protected:
  // A group with the deadband and one item on `tag`, its sink advised.
  void AddDeadbandGroup(const WCHAR* name, const WCHAR* tag, DataCallbackSink& sink) {
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    void* object = nullptr;
    FLOAT deadband = kDeadband;
    ASSERT_EQ(server->AddGroup(name, TRUE, kServerRate, 0, nullptr, &deadband, 0, &handle, &revised,
                               IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
              S_OK);
    auto* items = Keep(static_cast<IOPCItemMgt*>(object));
    ASSERT_NE(AddItem(items, tag, 1), 0u);
    auto* container = Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    Keep(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }

  // The values of the data changes from record `from` on.
  static std::vector<double> SentSince(const DataCallbackSink& sink, size_t from) {
    std::vector<double> sent;
    for (size_t i = from; i < sink.count(); ++i) {
      for (const CallbackItem& item : sink.at(i).items) sent.push_back(item.value.dblVal);
    }
    return sent;
  }

  std::vector<std::unique_ptr<DataCallbackSink>> sinks;  // outlive the groups
};

TEST_F(DeadbandDataChangeTest, OnlyChangesBeyondTheBandAreSent) {
  // EU range 0 to 1000: 10 % of it would be 100 units, 10 % of the last
  // value sent is 10 units at 100 and 50 at 500.
  const struct {
    const char* label;
    double reference;  // the value last sent
    std::vector<Update> updates;
    std::vector<double> sent;  // in order, one scan after each update
  } cases[] = {
      {"within the band", 100, {{105}, {91}}, {}},
      {"at the band's edge", 100, {{110}}, {110}},
      {"beyond it, downwards", 100, {{89}}, {89}},
      {"small steps are measured from the last value sent", 100, {{105}, {108}, {111}}, {111}},
      {"the next band is around the new value", 100, {{110}, {100}, {98}}, {110, 98}},
      {"from zero any other value is beyond", 0, {{0}, {0.001}}, {0.001}},
      {"a percentage of the value, not of the EU span", 500, {{540}, {560}}, {560}},
      {"a quality change within the band", 100, {{101, 0x0040}}, {101}},
  };
  int group = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::basic_string<WCHAR> tagName = OLESTR("Analog") + std::basic_string<WCHAR>(1, 'A' + group);
    const std::basic_string<WCHAR> groupName = OLESTR("g") + std::basic_string<WCHAR>(1, 'A' + group);
    ++group;
    const DWORD tag = MakeTag(tagName.c_str(), Value::R8(c.reference));
    ASSERT_TRUE(SetTagProperties(tag, kHighEu, OLESTR("High EU"), Value::R8(1000).arg()));
    ASSERT_TRUE(SetTagProperties(tag, kLowEu, OLESTR("Low EU"), Value::R8(0).arg()));
    sinks.push_back(std::make_unique<DataCallbackSink>());
    DataCallbackSink& sink = *sinks.back();
    AddDeadbandGroup(groupName.c_str(), tagName.c_str(), sink);
    // A new item has no reference yet: its first update counts, and the
    // value it sends is the reference from then on.
    ASSERT_TRUE(UpdateTag(tag, Value::R8(c.reference).arg(), 0x00C0));
    Tick();
    ASSERT_EQ(SentSince(sink, 0), std::vector<double>{c.reference});
    const size_t from = sink.count();
    for (const Update& update : c.updates) {
      ASSERT_TRUE(UpdateTag(tag, Value::R8(update.value).arg(), update.quality));
      Tick();
    }
    EXPECT_EQ(SentSince(sink, from), c.sent);
  }
}

}  // namespace
}  // namespace orv::test
