// The console client as a Data Access 3.0 client of the demo plant: browse
// through IOPCBrowse in pages with the same output as the older interface
// gives, reads by age through the group's IOPCSyncIO2, and writes with a
// quality and timestamp, which the demo plant's host does not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "crossprocess/plant_server.h"
#include "crossprocess/record_parsing.h"

namespace orv::xproc {
namespace {

// RunProgram's last argument keeps its default here, so the output also holds what the client
// writes to standard error. Tests that look for a remark or an error message use this one; tests
// that parse or compare records use ClientOutput.
RunResult Client(const WString& arguments) {
  return RunProgram(BesideTests(kClientExe), arguments, kProgramMs);
}

// The client's standard output alone (remarks and page notes go to
// standard error).
RunResult ClientOutput(const WString& arguments) {
  // The false leaves standard error out. The comparisons below need that: the remark naming the
  // browse interface differs between the two runs even when the listings are the same.
  return RunProgram(BesideTests(kClientExe), arguments, kProgramMs, false);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Adds nothing to PlantServerSuite; it only gives these tests a suite name of their own.
class ClientDa3 : public PlantServerSuite {};

// Whichever interface lists it, the tree and its records are the same.
TEST_F(ClientDa3, BrowseThroughIOPCBrowsePrintsWhatTheOlderInterfacePrints) {
  // Each option starts with its own space because it is appended straight to the command, with or
  // without --da2 before it.
  const WCHAR* forms[] = {OLESTR(""), OLESTR(" Boiler1"), OLESTR(" --csv"), OLESTR(" Turbine --json")};
  for (const WCHAR* form : forms) {
    const RunResult da3 = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse") + WString(form));
    const RunResult da2 = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --da2") + WString(form));
    ASSERT_EQ(da3.exitCode, 0u) << da3.output;
    ASSERT_EQ(da2.exitCode, 0u) << da2.output;
    // Guards the comparison below: two listings that were both empty would be equal as well.
    EXPECT_GT(LinesOf(da3.output).size(), 2u) << da3.output;
    EXPECT_EQ(da3.output, da2.output);
  }
  // The runs in the loop drop standard error, so they cannot show which interface was used.
  // Without these two runs the test would also pass if --da2 had no effect and both listings came
  // from the same interface.
  const RunResult said = Client(OLESTR("Orvane.DemoPlant.1 browse Boiler1"));
  EXPECT_TRUE(Has(said.output, "(browsing through IOPCBrowse)")) << said.output;
  const RunResult old = Client(OLESTR("Orvane.DemoPlant.1 browse Boiler1 --da2"));
  EXPECT_TRUE(Has(old.output, "(browsing through IOPCBrowseServerAddressSpace)")) << old.output;
}

// The flat list holds the same item IDs; the older interface's order is
// its own.
TEST_F(ClientDa3, FlatListThroughIOPCBrowseHoldsEveryItem) {
  const RunResult da3 = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --flat"));
  const RunResult da2 = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --flat --da2"));
  ASSERT_EQ(da3.exitCode, 0u) << da3.output;
  ASSERT_EQ(da2.exitCode, 0u) << da2.output;
  std::vector<std::string> items3 = LinesOf(da3.output), items2 = LinesOf(da2.output);
  // Both lists are sorted because only their content has to agree. Duplicates still count: an item
  // that one interface lists twice makes the vectors differ.
  std::sort(items3.begin(), items3.end());
  std::sort(items2.begin(), items2.end());
  EXPECT_GT(items3.size(), 10u);
  EXPECT_EQ(items3, items2);
}

// Small pages: every page announced, the continuation points followed to
// the end, and the listing whole.
TEST_F(ClientDa3, PagesFollowTheContinuationPointsToTheEnd) {
  // The listing without --page-size is the reference. Page notes go to standard error, so the
  // paged listing has to match it byte for byte.
  const RunResult whole = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse Boiler1"));
  const RunResult paged = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse Boiler1 --page-size 2"));
  ASSERT_EQ(paged.exitCode, 0u) << paged.output;
  EXPECT_EQ(paged.output, whole.output);
  const RunResult announced = Client(OLESTR("Orvane.DemoPlant.1 browse Boiler1 --page-size 2"));
  EXPECT_TRUE(Has(announced.output, "page 1 of 'Boiler1': 2 elements, more follow")) << announced.output;
  EXPECT_TRUE(Has(announced.output, "page 2 of 'Boiler1'")) << announced.output;
  // Each listing's last page says no more follow.
  const std::regex page(R"(page (\d+) of ([^:]+): (\d+) elements(, more follow)?)");
  // Keyed by the listing's name as the note prints it. "page 1 of 'Boiler1': 2 elements, more
  // follow" stores false under 'Boiler1', quotes included; a later note without "more follow"
  // overwrites that with true. After the loop each entry therefore tells how the last page of its
  // listing ended.
  std::map<std::string, bool> finished;
  for (const std::string& line : LinesOf(announced.output)) {
    std::smatch m;
    // The whole line has to match, so the listing's own lines, mixed into this output, are passed
    // over.
    if (!std::regex_match(line, m, page)) continue;
    EXPECT_LE(std::stoul(m[3].str()), 2ul) << line;
    finished[m[2].str()] = !m[4].matched;
  }
  // More than one name shows that branches below Boiler1 are paged too, not just the branch that
  // was asked for.
  EXPECT_GT(finished.size(), 1u) << announced.output;
  for (const auto& listing : finished) EXPECT_TRUE(listing.second) << listing.first;
  const RunResult unpaged = Client(OLESTR("Orvane.DemoPlant.1 browse Boiler1"));
  EXPECT_FALSE(Has(unpaged.output, "page 1 of")) << unpaged.output;
}

TEST_F(ClientDa3, ReadByAgeSaysHowItRead) {
  // The expected remark stops before the number, so one text fits both ages.
  for (const WCHAR* age : {OLESTR("0"), OLESTR("60000")}) {
    const RunResult read =
        Client(OLESTR("Orvane.DemoPlant.1 read Plant.Status Boiler1.Pump1.Speed --max-age ") + WString(age));
    ASSERT_EQ(read.exitCode, 0u) << read.output;
    EXPECT_TRUE(Has(read.output, "(through IOPCSyncIO2::ReadMaxAge: values at most ")) << read.output;
    EXPECT_TRUE(Has(read.output, "Boiler1.Pump1.Speed")) << read.output;
  }
  const RunResult csv = ClientOutput(OLESTR("Orvane.DemoPlant.1 read Plant.Status --max-age 1000 --csv"));
  ASSERT_EQ(csv.exitCode, 0u) << csv.output;
  const std::vector<std::string> lines = LinesOf(csv.output);
  // One header and one record, since a single item is asked for.
  ASSERT_EQ(lines.size(), 2u) << csv.output;
  EXPECT_EQ(lines[0], "item,value,type,quality,limit,quality_code,timestamp");
  std::vector<std::string> fields;
  ASSERT_TRUE(ParseCsvLine(lines[1], &fields)) << lines[1];
  ASSERT_EQ(fields.size(), 7u);
  EXPECT_EQ(fields[0], "Plant.Status");
  EXPECT_EQ(fields[2], "BSTR");
  // One unknown item turns the exit code to 1, but the known item beside it still has to appear in
  // the output.
  const RunResult unknown = Client(OLESTR("Orvane.DemoPlant.1 read Plant.Status Plant.Nothing --max-age 0"));
  EXPECT_EQ(unknown.exitCode, 1u) << unknown.output;
  EXPECT_TRUE(Has(unknown.output, "Plant.Status")) << unknown.output;
}

// The demo plant's host takes values only: a quality or a timestamp is
// refused for the item, and the value stays as it was.
TEST_F(ClientDa3, WriteWithQualityOrTimestampPrintsTheItemsResult) {
  const WCHAR* const item = OLESTR("Boiler1.Pump1.SpeedSetpoint");
  const WCHAR* extras[] = {
      OLESTR(" --quality good"),
      OLESTR(" --timestamp 2027-01-02T10:30:00.250Z"),
      OLESTR(" --quality 0x40 --timestamp 2027-01-02T10:30:00"),
  };
  // Read before any write, as the value to compare with at the end.
  const RunResult before = ClientOutput(OLESTR("Orvane.DemoPlant.1 read --csv ") + WString(item));
  for (const WCHAR* extra : extras) {
    const RunResult written =
        Client(OLESTR("Orvane.DemoPlant.1 write ") + WString(item) + OLESTR(" 1234") + WString(extra));
    // Exit code 1 tells a refusal by the server from a mistake in the arguments, which gives 2 in
    // the test below.
    EXPECT_EQ(written.exitCode, 1u) << written.output;
    EXPECT_TRUE(Has(written.output, "Boiler1.Pump1.SpeedSetpoint: 0xC0040406")) << written.output;
  }
  const RunResult after = ClientOutput(OLESTR("Orvane.DemoPlant.1 read --csv ") + WString(item));
  ASSERT_EQ(LinesOf(after.output).size(), 2u) << after.output;
  std::vector<std::string> was, is;
  ASSERT_TRUE(ParseCsvLine(LinesOf(before.output)[1], &was));
  ASSERT_TRUE(ParseCsvLine(LinesOf(after.output)[1], &is));
  EXPECT_EQ(is[1], was[1]);
}

// Each case must be stopped with exit code 2. Some options are known to the client but belong to
// another command, such as --page-size with read; others have a value that does not parse, such as
// month 13 or the UTC offset +01.
TEST_F(ClientDa3, TheNewOptionsRefuseWhatTheyCannotUse) {
  const struct {
    const WCHAR* arguments;
    const char* message;
  } mistakes[] = {
      {OLESTR("Orvane.DemoPlant.1 read Plant.Status --max-age 10 --cache"), "--max-age excludes --cache"},
      {OLESTR("Orvane.DemoPlant.1 read Plant.Status --max-age -1"), "--max-age needs a number"},
      {OLESTR("Orvane.DemoPlant.1 read Plant.Status --page-size 5"), "--page-size is not an option of read"},
      {OLESTR("Orvane.DemoPlant.1 browse --page-size 0"), "--page-size needs a positive whole number"},
      {OLESTR("Orvane.DemoPlant.1 write Plant.Status x --da2"), "--da2 is not an option of write"},
      {OLESTR("Orvane.DemoPlant.1 write Boiler1.Pump1.SpeedSetpoint 1 --quality fine"), "--quality needs"},
      {OLESTR("Orvane.DemoPlant.1 write Boiler1.Pump1.SpeedSetpoint 1 --timestamp 2027-13-01T00:00:00"),
       "--timestamp needs"},
      {OLESTR("Orvane.DemoPlant.1 write Boiler1.Pump1.SpeedSetpoint 1 --timestamp 2027-01-02T10:30:00+01"),
       "--timestamp needs"},
      {OLESTR("Orvane.DemoPlant.1 read Plant.Status --quality good"), "--quality is not an option of read"},
  };
  // Each message is a fragment to be found anywhere in the output, so the wording after it may
  // change without breaking the test.
  for (const auto& mistake : mistakes) {
    const RunResult run = Client(mistake.arguments);
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_TRUE(Has(run.output, mistake.message)) << run.output;
  }
}

}  // namespace
}  // namespace orv::xproc
