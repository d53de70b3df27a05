// The console client (opc_client.exe) against the demo plant server, each
// run a process of its own: what it prints and the exit code it ends with,
// for its commands and for the failures a user meets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossprocess/plant_server.h"

namespace orv::xproc {
namespace {

// Runs opc_client.exe once with the given command line and returns its exit code and output, with
// kProgramMs as the time limit. Every test below goes through it, so each call is a fresh process
// that connects anew, and anything carried from one call to the next lives in the server. It is a
// free function rather than a fixture member so that ConditionLines can call it too.
RunResult Client(const WString& arguments) {
  return RunProgram(BesideTests(kClientExe), arguments, kProgramMs);
}

// Adds nothing to its base. The tests here use no member of it and name the server on the client's
// command line, by ProgID or class ID.
class ClientProgram : public PlantServerSuite {};

// The class ID expected here is the one the next test connects with, so the listing and the
// connection are held to the same registration.
TEST_F(ClientProgram, ListsTheRegisteredServerWithItsCategories) {
  const RunResult listed = Client(OLESTR("list"));
  ASSERT_EQ(listed.exitCode, 0u) << listed.output;
  EXPECT_NE(listed.output.find("Orvane.DemoPlant.1"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("{A5B0009D-D5C1-46EF-8EDF-8B469DB53CB3}"), std::string::npos) << listed.output;
  // One search for the whole string, so the categories must stand in this order with single spaces
  // between them.
  EXPECT_NE(listed.output.find("DA1.0 DA2.0 AE1.0"), std::string::npos) << listed.output;
}

TEST_F(ClientProgram, StatusBrowseAndReadByProgIdAndByClassId) {
  const RunResult status = Client(OLESTR("Orvane.DemoPlant.1 status"));
  ASSERT_EQ(status.exitCode, 0u) << status.output;
  EXPECT_NE(status.output.find("Orvane demo plant"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("running"), std::string::npos) << status.output;

  // The braces make the first argument a class ID instead of a ProgID; the rest of the command
  // line keeps its form.
  const RunResult browsed = Client(OLESTR("{A5B0009D-D5C1-46EF-8EDF-8B469DB53CB3} browse Boiler1.Pump1"));
  ASSERT_EQ(browsed.exitCode, 0u) << browsed.output;
  EXPECT_NE(browsed.output.find("Boiler1.Pump1.SpeedSetpoint"), std::string::npos) << browsed.output;
  EXPECT_NE(browsed.output.find("12 items"), std::string::npos) << browsed.output;

  // Two items of different types in one run, so that each type name can come from only one of
  // them.
  const RunResult read = Client(OLESTR("Orvane.DemoPlant.1 read Plant.Status Boiler1.Pump1.Running"));
  ASSERT_EQ(read.exitCode, 0u) << read.output;
  EXPECT_NE(read.output.find("BSTR"), std::string::npos) << read.output;
  EXPECT_NE(read.output.find("BOOL"), std::string::npos) << read.output;
}

// Text written to tags of every common type: the server converts it to the
// tag's type, and reading back gives the new value in that type.
TEST_F(ClientProgram, WritesTextToTagsOfEveryTypeAndReadsItBack) {
  // The client pads the value before the type, so readBack pins the column as well: the type
  // starts 17 characters after the value does. "1234.5" takes 6 and is followed by 11 spaces, "17"
  // takes 2 and is followed by 15. A change to the column width breaks every row.
  const struct {
    const WCHAR* arguments;
    const char* readBack;
  } writes[] = {
      {OLESTR("Boiler2.Pump3.SpeedSetpoint 1234.5"), "1234.5           R8"},
      {OLESTR("Boiler2.Valve1.Setpoint 42.25"), "42.25            R4"},
      {OLESTR("Boiler2.Pump3.MaxStarts 17"), "17               I4"},
      {OLESTR("Boiler2.Pump3.AutoStart true"), "true             BOOL"},
      {OLESTR("Boiler2.Pump3.Mode Manual"), "Manual           BSTR"},
  };
  // EXPECT rather than ASSERT inside the loop, so a type that fails does not hide the results of
  // those after it.
  for (const auto& write : writes) {
    const RunResult run = Client(OLESTR("Orvane.DemoPlant.1 write ") + WString(write.arguments));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find(write.readBack), std::string::npos) << run.output;
  }
}

TEST_F(ClientProgram, WatchPrintsTheChangesTheServerSends) {
  // The 100 ms interval is shorter than the plant's 500 ms step, so successive heartbeats can
  // arrive as separate updates instead of being merged into one.
  const RunResult watched = Client(
      OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat Cooling.Tank1.Level --interval 100 --seconds 3"));
  ASSERT_EQ(watched.exitCode, 0u) << watched.output;
  // The heartbeat counts the plant's steps (two a second).
  size_t beats = 0;
  // Counts occurrences by searching again from one character past the last match; restarting at
  // the match itself would find it forever.
  for (size_t at = watched.output.find("Plant.Heartbeat"); at != std::string::npos;
       at = watched.output.find("Plant.Heartbeat", at + 1))
    ++beats;
  // Three seconds at two steps a second give about 6 changes. Half of them is enough, which leaves
  // room for a slow start or a late update.
  EXPECT_GE(beats, 3u) << watched.output;
}

TEST_F(ClientProgram, WatchAsADa10ClientPrintsTheStreamsItReads) {
  const RunResult watched = Client(OLESTR(
      "Orvane.DemoPlant.1 watch Plant.Heartbeat Cooling.Tank1.Level --interval 100 --seconds 3 --da10"));
  ASSERT_EQ(watched.exitCode, 0u) << watched.output;
  EXPECT_EQ(watched.output.find("malformed"), std::string::npos) << watched.output;
  // Shows that a refresh was asked for and completed; the heartbeat count below would pass on
  // ordinary updates alone.
  EXPECT_NE(watched.output.find("(completion of request"), std::string::npos)
      << "the refresh" << watched.output;
  size_t beats = 0;
  for (size_t at = watched.output.find("Plant.Heartbeat"); at != std::string::npos;
       at = watched.output.find("Plant.Heartbeat", at + 1))
    ++beats;
  EXPECT_GE(beats, 3u) << watched.output;
  EXPECT_NE(watched.output.find(" I4 "), std::string::npos) << watched.output;
}

TEST_F(ClientProgram, EventsArePrintedAsTheyArrive) {
  // The run must last long enough for the plant to raise an alarm. A shorter one could end with no
  // event printed.
  const RunResult events = Client(OLESTR("Orvane.DemoPlant.1 events --seconds 4"));
  ASSERT_EQ(events.exitCode, 0u) << events.output;
  EXPECT_NE(events.output.find("condition"), std::string::npos) << events.output;
  EXPECT_NE(events.output.find("Limit Exceeded"), std::string::npos) << events.output;
}

// The area browser behind `areas`: the plant's areas as a tree, each source
// with the name its events carry.
TEST_F(ClientProgram, AreasPrintsTheEventAreasWithTheirSources) {
  const RunResult all = Client(OLESTR("Orvane.DemoPlant.1 areas"));
  ASSERT_EQ(all.exitCode, 0u) << all.output;
  // The two leading spaces before Pump1/ are part of the check: they show it indented below a
  // parent, which a pump listed at the root would not be.
  for (const char* area : {"Boiler1/", "Boiler2/", "Turbine/", "Cooling/", "  Pump1/"})
    EXPECT_NE(all.output.find(area), std::string::npos) << area << all.output;

  const RunResult boiler = Client(OLESTR("Orvane.DemoPlant.1 areas Boiler1.Pump2"));
  ASSERT_EQ(boiler.exitCode, 0u) << boiler.output;
  EXPECT_NE(boiler.output.find("Boiler1.Pump2.Speed"), std::string::npos) << boiler.output;
  // The neighbouring pump must be absent, which shows that the listing starts at the area asked
  // for and not at its parent.
  EXPECT_EQ(boiler.output.find("Boiler1.Pump1"), std::string::npos) << boiler.output;
  EXPECT_NE(boiler.output.find("0 areas, 12 sources"), std::string::npos) << boiler.output;
}

// Every event line of the output (the lines that name the filter, with
// "severity >=", left out).
std::vector<std::string> EventLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    // A last line without a newline still counts: it ends at the end of the text, and the step
    // past it then ends the loop.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    // The second test is needed because a filter line such as "with severity >= 650" also contains
    // " severity " and would pass for an event.
    if (line.find(" severity ") != std::string::npos && line.find("severity >=") == std::string::npos)
      lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The filter of `events`: the server's, or the client's own when the
// server cannot filter; either way only the events asked for are printed.
TEST_F(ClientProgram, EventsPrintsOnlyWhatItsFilterLetsThrough) {
  const RunResult cooling = Client(OLESTR("Orvane.DemoPlant.1 events --area Cooling --seconds 6"));
  ASSERT_EQ(cooling.exitCode, 0u) << cooling.output;
  const std::vector<std::string> lines = EventLines(cooling.output);
  // Without this check the loop below would pass on an empty list and prove nothing about the
  // filter.
  EXPECT_FALSE(lines.empty()) << "the cooling tanks' levels raise alarms every few seconds" << cooling.output;
  for (const std::string& line : lines) EXPECT_NE(line.find("Cooling."), std::string::npos) << line;

  // The levels' alarms have severity 600, their returns to normal 0.
  const RunResult none =
      Client(OLESTR("Orvane.DemoPlant.1 events --severity 650 --source Cooling.Tank1.Level --seconds 3"));
  // A threshold of 650 lies above both severities, 600 and 0, so this source can print nothing
  // however many alarms it raises during the run.
  ASSERT_EQ(none.exitCode, 0u) << none.output;
  EXPECT_TRUE(EventLines(none.output).empty()) << none.output;
  // The newline ties the 0 to the start of its line; without it "10 events" would match as well.
  EXPECT_NE(none.output.find("\n0 events"), std::string::npos) << none.output;
}

// The alarm list (`conditions`), read until the plant's alarms have put a
// condition on it (some alarm comes every few seconds, and an acknowledged
// one stays until it is acknowledged): its lines, the count left out.
std::vector<std::string> ConditionLines() {
  // Up to 15 listings with a second's pause after each empty one, so an alarm has at least 15
  // seconds to appear before the test gives up.
  for (int attempt = 0; attempt < 15; ++attempt) {
    const RunResult listed = Client(OLESTR("Orvane.DemoPlant.1 conditions"));
    EXPECT_EQ(listed.exitCode, 0u) << listed.output;
    // Returns by hand because gtest's ASSERT macros only work in functions returning void. The
    // EXPECT above has recorded the failure, and the caller stops on the empty list.
    if (listed.exitCode != 0) return {};
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < listed.output.size()) {
      size_t end = listed.output.find('\n', at);
      if (end == std::string::npos) end = listed.output.size();
      const std::string line = listed.output.substr(at, end - at);
      // Only the lines of conditions carry " since ", which is what keeps the count line out.
      if (line.find(" since ") != std::string::npos) lines.push_back(line);
      at = end + 1;
    }
    if (!lines.empty()) return lines;
    Sleep(1000);
  }
  ADD_FAILURE() << "no condition on the alarm list";
  return {};
}

TEST_F(ClientProgram, ConditionsListsTheAlarmsAndAckAcknowledgesOne) {
  const std::vector<std::string> lines = ConditionLines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" Level "), std::string::npos) << line;
    // The comma matters: "unacknowledged" contains "acknowledged", so a search for the bare word
    // could not tell the two states apart.
    EXPECT_TRUE(line.find("unacknowledged") != std::string::npos ||
                line.find(", acknowledged") != std::string::npos)
        << line;
  }
  // The first condition's source and name, the line's first two words.
  const std::string& first = lines.front();
  // The line was chosen for containing " since ", so there is a space to find and sourceEnd is a
  // real position.
  const size_t sourceEnd = first.find(' ');
  const std::string source = first.substr(0, sourceEnd);
  const size_t nameStart = first.find_first_not_of(' ', sourceEnd);
  // The gap between the columns may be several spaces wide. With "Cooling.Tank1.Level   Level ..."
  // sourceEnd is 19, nameStart 22 and the next space 27, so the name is the 5 characters "Level".
  const std::string name = first.substr(nameStart, first.find(' ', nameStart) - nameStart);
  WString arguments = OLESTR("Orvane.DemoPlant.1 ack ");
  // Widens character by character, which is enough for the plant's plain ASCII names but would
  // garble any other text.
  for (char c : source + " " + name) arguments.push_back(static_cast<WCHAR>(c));
  // The inner quotes keep the comment together as one argument in spite of its spaces.
  arguments += OLESTR(" --comment \"seen by the test\"");
  const RunResult acked = Client(arguments);
  ASSERT_EQ(acked.exitCode, 0u) << acked.output;
  // The list also holds active conditions that were acknowledged earlier, and the first line may
  // be one of them. The confirmation is expected only when this run did the acknowledging.
  if (acked.output.find("acknowledged already") == std::string::npos) {
    EXPECT_NE(acked.output.find("Acknowledged the condition " + name + " of " + source), std::string::npos)
        << acked.output;
    EXPECT_NE(acked.output.find("acknowledged by opc_client: \"seen by the test\""), std::string::npos)
        << acked.output;
  }
}

// A command line with the exit code and a piece of the message it must give. In the table below, 2
// stands for a command line the client rejects, 1 for a request that fails at the server and 3 for
// a server that is not registered.
struct Failure {
  const WCHAR* arguments;
  DWORD exitCode;
  const char* message;
};

// Every failure ends with a message and its own exit code, never a hang.
TEST_F(ClientProgram, FailuresEndWithAMessageAndTheirExitCode) {
  // Limits are tried just outside their range, such as severity 1001 where 1000 is the highest. A
  // new row needs only a distinctive part of the message, since the output is searched for it.
  const Failure failures[] = {
      {OLESTR(""), 2, "usage:"},
      {OLESTR("--verbose list"), 2, "unknown option --verbose"},
      {OLESTR("Orvane.DemoPlant.1 frobnicate"), 2, "unknown command frobnicate"},
      {OLESTR("Orvane.DemoPlant.1 events Plant.Status"), 2, "events takes no arguments"},
      {OLESTR("Orvane.DemoPlant.1 events --severity 1001"), 2,
       "--severity needs a whole number from 1 to 1000"},
      {OLESTR("Orvane.DemoPlant.1 events --area"), 2, "--area needs a text"},
      {OLESTR("Orvane.DemoPlant.1 ack Cooling.Tank1.Level"), 2, "ack takes a source and a condition"},
      {OLESTR("Orvane.DemoPlant.1 ack No.Such.Source Level"), 1,
       "the server lists no active or unacknowledged condition Level of No.Such.Source"},
      {OLESTR("Orvane.DemoPlant.1 conditions now"), 2, "conditions takes no arguments"},
      {OLESTR("Orvane.DemoPlant.1 areas Boiler1 Boiler2"), 2, "areas takes at most one area"},
      {OLESTR("Orvane.DemoPlant.1 areas No.Such.Area"), 1, "'No.Such.Area': there is no such area"},
      {OLESTR("Orvane.DemoPlant.1 areas Boiler1.Pump1.Speed"), 1, "there is no such area"},
      {OLESTR("Orvane.DemoPlant.1 poll Plant.Status --interval 0"), 2, "--interval needs"},
      {OLESTR("Orvane.NoSuchServer.1 status"), 3, "is not registered"},
      {OLESTR("{6B2B2C1E-0D43-4C55-9A3B-71D1C6F0AA01} status"), 3, "not registered"},
      {OLESTR("Orvane.DemoPlant.1 read Plant.Status Boiler1.Pump9.Speed"), 1,
       "item 'Boiler1.Pump9.Speed': 0xC0040007"},
      {OLESTR("Orvane.DemoPlant.1 properties Nothing.Here"), 1,
       "the item is not in the server's address space"},
      {OLESTR("Orvane.DemoPlant.1 browse No.Such.Branch"), 1, "the branch 'No.Such.Branch': 0xC0040007"},
      {OLESTR("Orvane.DemoPlant.1 write Boiler1.Pump1.Speed 5"), 1, "access denied: the item is read-only"},
      {OLESTR("Orvane.DemoPlant.1 write Boiler1.Pump1.SpeedSetpoint fast"), 1,
       "'fast' cannot be converted to the item's type R8"},
      {OLESTR("Orvane.DemoPlant.1 write Boiler1.Pump9.Speed 5"), 1, "item 'Boiler1.Pump9.Speed': 0xC0040007"},
      {OLESTR("Orvane.DemoPlant.1 write Boiler1.Pump1.SpeedSetpoint"), 2, "write takes an item and a value"},
      {OLESTR("Orvane.DemoPlant.1 watch Nothing.Here --seconds 1"), 1, "item 'Nothing.Here'"},
  };
  // Each row is a separate run and is checked with EXPECT, so one wrong message does not stop the
  // rest. The output is shown on failure to tell which row it was.
  for (const Failure& failure : failures) {
    const RunResult run = Client(failure.arguments);
    const std::string what = std::string(run.output);
    EXPECT_EQ(run.exitCode, failure.exitCode) << what;
    EXPECT_NE(run.output.find(failure.message), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace orv::xproc
