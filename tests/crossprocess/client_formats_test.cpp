// The console client's output as scripts and people read it: LF line ends,
// CSV and JSON Lines that parse back, names that cannot be misread, values
// formatted by type, the options of read, watch, browse and events, and the
// short usage error. Against the demo plant, and against a host of the
// tests' own whose tags have awkward names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "crossprocess/plant_server.h"
#include "crossprocess/record_parsing.h"
#include "crossprocess/test_host_classes.h"

namespace orv::xproc {
namespace {

// Standard error is included, because most messages looked for through this function are remarks
// or usage errors. For records that are parsed line by line use ClientOutput.
RunResult Client(const WString& arguments) {
  return RunProgram(BesideTests(kClientExe), arguments, kProgramMs);
}

// The client's standard output alone (remarks go to standard error).
RunResult ClientOutput(const WString& arguments) {
  // A remark mixed in here would be taken for a record and fail the CSV or JSON parsing.
  return RunProgram(BesideTests(kClientExe), arguments, kProgramMs, false);
}

// Turns the client's UTF-8 output into the UTF-16 its command line takes, so that a name from one
// run can be an argument of the next. The first call only measures. Because the length is given as
// -1, the count includes the terminating null: four ASCII letters give 5, and the last resize
// brings that back to 4. If measuring fails and gives 0, the one-character buffer shrinks to an
// empty string.
WString Wide(const std::string& text) {
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  WString wide(static_cast<size_t>(chars > 0 ? chars : 1), 0);
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], chars);
  wide.resize(wide.size() - 1);
  return wide;
}

// The whole text has to match, so a time without milliseconds fails, as does one with a T or a
// zone: 2024-01-01 06:00:00.500 passes, 2024-01-01T06:00:00.500Z does not.
bool HasMilliseconds(const std::string& time) {
  return std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"));
}

class ClientFormats : public PlantServerSuite {};

TEST_F(ClientFormats, EveryLineEndsInLfAlone) {
  // A mix of output paths: plain text, help, CSV, JSON, a running watch and a usage error, so that
  // no path brings back CR LF on its own.
  const WCHAR* commands[] = {
      OLESTR("list"),
      OLESTR("--help"),
      OLESTR("Orvane.DemoPlant.1 status"),
      OLESTR("Orvane.DemoPlant.1 browse Boiler1.Pump1"),
      OLESTR("Orvane.DemoPlant.1 browse --flat --csv"),
      OLESTR("Orvane.DemoPlant.1 read Plant.Status Boiler1.Pump9.Speed"),
      OLESTR("Orvane.DemoPlant.1 properties Plant.Status --json"),
      OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100 --seconds 2"),
      OLESTR("Orvane.DemoPlant.1 frobnicate"),
  };
  for (const WCHAR* command : commands) {
    const RunResult run = Client(command);
    EXPECT_FALSE(run.output.empty());
    // Both streams are searched, so remarks and error messages are held to the same rule as the
    // records.
    EXPECT_EQ(run.output.find('\r'), std::string::npos) << run.output;
  }
}

// The case that broke scripts: the first item of the flat list, read.
TEST_F(ClientFormats, AFlatListLineIsAnItemIdAScriptCanRead) {
  const RunResult listed = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --flat"));
  ASSERT_EQ(listed.exitCode, 0u) << listed.output;
  const std::vector<std::string> lines = LinesOf(listed.output);
  ASSERT_FALSE(lines.empty());
  // The line goes into the command unchanged and without quotes, the way a simple script would
  // pass it on.
  const RunResult read = Client(OLESTR("Orvane.DemoPlant.1 read ") + Wide(lines.front()));
  EXPECT_EQ(read.exitCode, 0u) << read.output;
}

TEST_F(ClientFormats, CsvHasAHeaderAndOneRecordALine) {
  const RunResult read =
      ClientOutput(OLESTR("Orvane.DemoPlant.1 read Plant.Status Boiler1.Pump1.Running --csv"));
  ASSERT_EQ(read.exitCode, 0u) << read.output;
  const std::vector<std::string> lines = LinesOf(read.output);
  // The header and one record for each of the two items, in the order they were asked for.
  ASSERT_EQ(lines.size(), 3u) << read.output;
  EXPECT_EQ(lines[0], "item,value,type,quality,limit,quality_code,timestamp");
  std::vector<std::string> fields;
  ASSERT_TRUE(ParseCsvLine(lines[1], &fields)) << lines[1];
  ASSERT_EQ(fields.size(), 7u) << lines[1];
  EXPECT_EQ(fields[0], "Plant.Status");
  EXPECT_EQ(fields[2], "BSTR");
  EXPECT_TRUE(HasMilliseconds(fields[6])) << fields[6];
  ASSERT_TRUE(ParseCsvLine(lines[2], &fields)) << lines[2];
  EXPECT_EQ(fields[0], "Boiler1.Pump1.Running");
  // Either state will do, but it has to be spelled as a word, not as 0 or -1, the numbers a
  // VARIANT_BOOL holds.
  EXPECT_TRUE(fields[1] == "true" || fields[1] == "false") << fields[1];

  const RunResult servers = ClientOutput(OLESTR("list --csv"));
  ASSERT_EQ(servers.exitCode, 0u) << servers.output;
  const std::vector<std::string> rows = LinesOf(servers.output);
  // At least one server besides the header; the machine may have others registered, so the number
  // is left open.
  ASSERT_GE(rows.size(), 2u) << servers.output;
  EXPECT_EQ(rows[0], "progid,clsid,categories,description");
  bool plantListed = false;
  // Starts after the header. Every row has to parse into four fields, not just the plant's own.
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_TRUE(ParseCsvLine(rows[i], &fields)) << rows[i];
    ASSERT_EQ(fields.size(), 4u) << rows[i];
    // Becomes true only if the plant's row exists and its categories are these three in this
    // order. A missing row and a wrong category list both fail the check after the loop.
    if (fields[0] == "Orvane.DemoPlant.1") plantListed = fields[2] == "DA1.0 DA2.0 AE1.0";
  }
  EXPECT_TRUE(plantListed) << servers.output;
}

// Each record one JSON object a line, parsed as it comes: also while
// `watch` and `events` run.
TEST_F(ClientFormats, JsonLinesParseBackRecordByRecord) {
  const RunResult read =
      ClientOutput(OLESTR("Orvane.DemoPlant.1 read Boiler1.Pump1.Running Plant.Heartbeat --json --cache"));
  ASSERT_EQ(read.exitCode, 0u) << read.output;
  const std::vector<std::string> lines = LinesOf(read.output);
  // Two records and no header, unlike CSV, where the same request gives three lines.
  ASSERT_EQ(lines.size(), 2u) << read.output;
  std::map<std::string, JsonValue> record;
  ASSERT_TRUE(ParseJsonLine(lines[0], &record)) << lines[0];
  // JsonValue keeps the text of a value and, in bare, whether it stood without quotes. That is how
  // the checks below tell a JSON true or number from a string with the same characters.
  EXPECT_EQ(record["item"].text, "Boiler1.Pump1.Running");
  EXPECT_TRUE(record["value"].bare) << "a BOOL is true or false, not a text";
  EXPECT_EQ(record["type"].text, "BOOL");
  // JSON has no hexadecimal numbers, so the code is looked at as text with its prefix, such as
  // 0x00C0.
  EXPECT_EQ(record["quality_code"].text.substr(0, 2), "0x");
  ASSERT_TRUE(ParseJsonLine(lines[1], &record)) << lines[1];
  EXPECT_TRUE(record["value"].bare) << "an I4 is a JSON number";

  const RunResult watched =
      ClientOutput(OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100 --seconds 3 --json"));
  ASSERT_EQ(watched.exitCode, 0u) << watched.output;
  const std::vector<std::string> changes = LinesOf(watched.output);
  // A loose bound: 3 s at 100 ms leave room for some 30 updates, so a slow start or a slower
  // revised rate does not fail the test.
  EXPECT_GE(changes.size(), 3u) << watched.output;
  for (const std::string& line : changes) {
    ASSERT_TRUE(ParseJsonLine(line, &record)) << line;
    EXPECT_EQ(record["item"].text, "Plant.Heartbeat");
    EXPECT_TRUE(HasMilliseconds(record["timestamp"].text)) << line;
  }

  const RunResult events = ClientOutput(OLESTR("Orvane.DemoPlant.1 events --seconds 5 --json"));
  ASSERT_EQ(events.exitCode, 0u) << events.output;
  const std::vector<std::string> notifications = LinesOf(events.output);
  // Five seconds are long enough for an alarm to come; with no notification the loop below would
  // check nothing.
  EXPECT_FALSE(notifications.empty()) << "the plant's alarms come every few seconds";
  for (const std::string& line : notifications) {
    ASSERT_TRUE(ParseJsonLine(line, &record)) << line;
    EXPECT_TRUE(record["severity"].bare) << line;
    EXPECT_FALSE(record["source"].text.empty()) << line;
  }

  const RunResult properties = ClientOutput(OLESTR("Orvane.DemoPlant.1 properties Plant.Status --json"));
  ASSERT_EQ(properties.exitCode, 0u) << properties.output;
  for (const std::string& line : LinesOf(properties.output)) {
    ASSERT_TRUE(ParseJsonLine(line, &record)) << line;
    EXPECT_TRUE(record["id"].bare) << line;
  }
}

TEST_F(ClientFormats, ReadSaysWhereTheValueAndItsTimestampComeFrom) {
  // No option is given, so this also pins down that reading from the device is the default.
  const RunResult device = Client(OLESTR("Orvane.DemoPlant.1 read Plant.Status"));
  ASSERT_EQ(device.exitCode, 0u) << device.output;
  EXPECT_NE(device.output.find("from the device; timestamp: the time of the read"), std::string::npos)
      << device.output;
  const RunResult cache = Client(OLESTR("Orvane.DemoPlant.1 read Plant.Status --cache"));
  ASSERT_EQ(cache.exitCode, 0u) << cache.output;
  EXPECT_NE(cache.output.find("from the server's cache"), std::string::npos) << cache.output;
}

TEST_F(ClientFormats, WatchShowsTheRevisedRateAndTheDeadband) {
  // The demo server's rate is its fastest: 1 ms is revised up.
  const RunResult watched =
      Client(OLESTR("Orvane.DemoPlant.1 watch Cooling.Tank1.Level --interval 1 --deadband 5 --seconds 1"));
  ASSERT_EQ(watched.exitCode, 0u) << watched.output;
  // The match holds iterators into watched.output rather than copies of the text. That string
  // outlives it, so returning the match from the lambda is fine; matching against a string local
  // to the lambda would leave it dangling.
  const std::smatch found = [&] {
    std::smatch m;
    std::regex_search(watched.output, m, std::regex(R"(at an update rate of (\d+) ms \(asked for 1 ms\))"));
    return m;
  }();
  ASSERT_FALSE(found.empty()) << watched.output;
  // The rate asked for was 1 ms, so any larger number shows that the printed rate is the server's
  // answer and not an echo of the option.
  EXPECT_GT(std::stoul(found[1].str()), 1ul) << watched.output;
  EXPECT_NE(watched.output.find(", deadband 5%"), std::string::npos) << watched.output;
  EXPECT_NE(watched.output.find("timestamp: the value's"), std::string::npos) << watched.output;
}

// The item IDs of a flat list's text form, its count line left out.
std::vector<std::string> FlatItems(const std::string& output) {
  std::vector<std::string> lines = LinesOf(output);
  // Removed only if the last line is a number followed by "items". Left in, it would raise the
  // counts by one and fail the check that every line holds "Setpoint".
  if (!lines.empty() && std::regex_match(lines.back(), std::regex(R"(\d+ items)"))) lines.pop_back();
  return lines;
}

// The server applies browse's filters: each kind keeps a part of the items.
TEST_F(ClientFormats, BrowseFiltersByPatternTypeAndRights) {
  const RunResult all = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --flat"));
  ASSERT_EQ(all.exitCode, 0u) << all.output;
  // The unfiltered count is the upper bound for each filter below.
  const size_t total = FlatItems(all.output).size();
  // An item ID does not show its type or access rights, so only the pattern filter is checked on
  // each line. The other two are checked here by their counts, and after the loop through an
  // item's type and two known items.
  const struct {
    const WCHAR* filter;
    const char* everyLineHas;
  } filters[] = {
      {OLESTR("--filter *Setpoint"), "Setpoint"},
      {OLESTR("--rights w"), ""},
      {OLESTR("--type BOOL"), ""},
  };
  for (const auto& f : filters) {
    const RunResult some = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --flat ") + WString(f.filter));
    ASSERT_EQ(some.exitCode, 0u) << some.output;
    const std::vector<std::string> lines = FlatItems(some.output);
    // The count has to lie strictly between none and all: a filter that is ignored gives the
    // total, one that matches nothing gives 0.
    EXPECT_GT(lines.size(), 0u) << some.output;
    EXPECT_LT(lines.size(), total) << some.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(f.everyLineHas), std::string::npos) << line;
  }
  const RunResult booleans = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --flat --type BOOL"));
  // Reads back one item the type filter kept, to see that the server itself gives its type as
  // BOOL. The commas in the search text keep it to a whole CSV field.
  const std::string first = FlatItems(booleans.output).front();
  const RunResult read = ClientOutput(OLESTR("Orvane.DemoPlant.1 read --csv ") + Wide(first));
  EXPECT_NE(read.output.find(",BOOL,"), std::string::npos) << read.output;
  const RunResult writable = ClientOutput(OLESTR("Orvane.DemoPlant.1 browse --flat --rights w"));
  // The line end belongs to the search text. Without it, Boiler1.Pump1.Speed would also be found
  // at the start of Boiler1.Pump1.SpeedSetpoint, and the check that the read-only item is absent
  // would fail.
  EXPECT_NE(writable.output.find("Boiler1.Pump1.SpeedSetpoint\n"), std::string::npos) << writable.output;
  EXPECT_EQ(writable.output.find("Boiler1.Pump1.Speed\n"), std::string::npos) << writable.output;
}

TEST_F(ClientFormats, BrowseOfAnItemSaysItIsNoBranch) {
  const RunResult leaf = Client(OLESTR("Orvane.DemoPlant.1 browse Boiler1.Pump1.Speed"));
  // An item has no children, but the answer has to be an error with exit code 1, not an empty
  // listing that looks like success.
  EXPECT_EQ(leaf.exitCode, 1u) << leaf.output;
  EXPECT_NE(leaf.output.find("'Boiler1.Pump1.Speed' is an item, not a branch"), std::string::npos)
      << leaf.output;
}

// The level alarms are of category 2; a category the server does not have
// is refused.
TEST_F(ClientFormats, EventsFilterByCategory) {
  const RunResult levels = ClientOutput(OLESTR("Orvane.DemoPlant.1 events --category 2 --seconds 5 --json"));
  ASSERT_EQ(levels.exitCode, 0u) << levels.output;
  const std::vector<std::string> lines = LinesOf(levels.output);
  // Needed because the loop below proves nothing about the filter if no event arrived.
  EXPECT_FALSE(lines.empty()) << levels.output;
  std::map<std::string, JsonValue> record;
  for (const std::string& line : lines) {
    ASSERT_TRUE(ParseJsonLine(line, &record)) << line;
    EXPECT_EQ(record["category"].text, "2") << line;
  }
  // The refusal has to end the run with exit code 1 and name the category, rather than wait out
  // the time with no events and report success.
  const RunResult unknown = Client(OLESTR("Orvane.DemoPlant.1 events --category 999 --seconds 3"));
  EXPECT_EQ(unknown.exitCode, 1u) << unknown.output;
  EXPECT_NE(unknown.output.find("setting the filter category 999: the server knows no such category"),
            std::string::npos)
      << unknown.output;
}

// A mistake gets two lines, never the whole usage; --help gets it all.
TEST_F(ClientFormats, AUsageErrorIsShortAndHelpIsWhole) {
  // The cases cover an unknown command, an option of another command, options that exclude each
  // other, values out of range such as a deadband of 101 percent, and an option whose value is
  // missing.
  const struct {
    const WCHAR* arguments;
    const char* message;
  } mistakes[] = {
      {OLESTR(""), "usage: opc_client list | opc_client <server> <command>"},
      {OLESTR("Orvane.DemoPlant.1 frobnicate"), "unknown command frobnicate"},
      {OLESTR("Orvane.DemoPlant.1 status --csv"), "--csv is not an option of status"},
      {OLESTR("Orvane.DemoPlant.1 read Plant.Status --csv --json"), "--csv and --json exclude each other"},
      {OLESTR("Orvane.DemoPlant.1 read Plant.Status --cache --device"), "exclude each other"},
      {OLESTR("Orvane.DemoPlant.1 watch Plant.Status --deadband 101"), "--deadband needs a percent"},
      {OLESTR("Orvane.DemoPlant.1 browse --type Q8"), "--type needs a type name"},
      {OLESTR("Orvane.DemoPlant.1 browse --rights x"), "--rights needs r, w or rw"},
      {OLESTR("Orvane.DemoPlant.1 status --timeout 0"), "--timeout needs a positive whole number"},
      {OLESTR("Orvane.DemoPlant.1 events --category"), "--category needs"},
  };
  for (const auto& mistake : mistakes) {
    const RunResult run = Client(mistake.arguments);
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_NE(run.output.find(mistake.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("try 'opc_client --help'"), std::string::npos) << run.output;
    // Exactly the message and the hint to --help; a third line would mean that more of the usage
    // is printed again.
    EXPECT_EQ(LinesOf(run.output).size(), 2u) << run.output;
  }
  const RunResult help = Client(OLESTR("--help"));
  EXPECT_EQ(help.exitCode, 0u) << help.output;
  for (const char* part : {"usage: opc_client list", "--timeout", "JSON Lines", "quality_code", "Exit codes"})
    EXPECT_NE(help.output.find(part), std::string::npos) << part;
}

// Ends in 01, while the identifiers in client_activation_test.cpp run from 02 to 07, so the two
// suites do not register over each other. A new test host class needs a number of its own.
inline const WCHAR* const kNamesHost = OLESTR("{6F1C2A40-9E3B-4D7A-8C15-2B7E0D9A4C01}");

// The test host's tags: awkward names, and values of each kind.
class ClientNames : public ::testing::Test {
 protected:
  // No test here starts the host itself: the client asks for the class identifier, and COM starts
  // the command registered for it.
  static void SetUpTestSuite() {
    RegisterTestHost(kNamesHost, TestHostCommand(BesideTests(kTestHostExe), OLESTR("serve"), kNamesHost));
  }
  static void TearDownTestSuite() {
    // The host is ended by program name, so a host another suite has running at that moment would
    // end as well. Suites that use it should not run side by side.
    KillProcessesNamed(kTestHostExe);
    UnregisterTestHost(kNamesHost);
  }
  // The class identifier stands where other tests give a ProgID. Pass false for errorsToo when the
  // output is parsed, so that remarks do not mix with the records.
  static RunResult Run(const WString& command, bool errorsToo = true) {
    return RunProgram(BesideTests(kClientExe), WString(kNamesHost) + OLESTR(" ") + command, kProgramMs,
                      errorsToo);
  }
};

// The code-point column at which `text` starts in `line`, or npos.
size_t ColumnOf(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return at;
  size_t column = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so each character counts
  // once. "Größe" takes 7 bytes but 5 columns. This counts code points, not display width.
  for (size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return column;
}

TEST_F(ClientNames, TheTreeShowsEveryNameUnambiguously) {
  const RunResult tree = Run(OLESTR("browse"));
  ASSERT_EQ(tree.exitCode, 0u) << tree.output;
  const std::vector<std::string> lines = LinesOf(tree.output);
  std::string umlauts, plain;
  for (const std::string& line : lines) {
    // Catches both an empty line and one of spaces alone, which is how a name left without quotes
    // could vanish from the tree.
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "a blank line in\n" << tree.output;
    // A raw tab would shift the columns and hide what the name is; it has to appear as a backslash
    // and a t.
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    // The search text stops before the first non-ASCII letter, so it finds the line however the
    // rest of the name is encoded.
    if (line.find("Odd.Gr") != std::string::npos) umlauts = line;
    if (line.find("Odd.Low") != std::string::npos) plain = line;
  }
  // The quotes show that the inner slash is part of the name, while the slash after them marks a
  // branch.
  EXPECT_NE(tree.output.find("\"A/B\"/\n"), std::string::npos) << "a branch with a slash\n" << tree.output;
  EXPECT_NE(tree.output.find("  C "), std::string::npos) << tree.output;
  // The tab has to be escaped in both places where it shows: in the name and in the item ID beside
  // it.
  EXPECT_NE(tree.output.find("\"Tab\\tName\""), std::string::npos) << tree.output;
  EXPECT_NE(tree.output.find("\"Odd.Tab\\tName\""), std::string::npos) << tree.output;
  ASSERT_FALSE(umlauts.empty() || plain.empty()) << tree.output;
  // Both item IDs have to start in the same column. Padding counted in bytes would put the umlaut
  // line two columns off, since its two non-ASCII letters take two bytes each.
  EXPECT_EQ(ColumnOf(umlauts, "Odd."), ColumnOf(plain, "Odd.")) << umlauts << "\n" << plain;

  const RunResult flat = Run(OLESTR("browse --flat"), false);
  // A trailing dot is easily read as punctuation, so that ID is quoted. The one with a slash is
  // not: the line end before it in the next check leaves no room for a quote.
  EXPECT_NE(flat.output.find("\"Odd.Trail.\"\n"), std::string::npos) << flat.output;
  EXPECT_NE(flat.output.find("\nOdd.A/B.C\n"), std::string::npos) << flat.output;
}

// CSV and JSON give the names exactly, for a script to use as they are.
TEST_F(ClientNames, CsvAndJsonGiveTheNamesAsTheyAre) {
  // The last name is written as two literals because a hexadecimal escape takes in every hex digit
  // that follows: in one piece, the final e would be read as part of \x9F.
  const std::vector<std::string> expected = {"Odd.Trail.", "Odd.A/B.C", "Odd.Tab\tName",
                                             "Odd.Gr\xC3\xB6\xC3\x9F"
                                             "e"};
  const RunResult json = Run(OLESTR("browse --flat --json"), false);
  ASSERT_EQ(json.exitCode, 0u) << json.output;
  std::vector<std::string> fromJson;
  std::map<std::string, JsonValue> record;
  for (const std::string& line : LinesOf(json.output)) {
    ASSERT_TRUE(ParseJsonLine(line, &record)) << line;
    // The parser has already undone the JSON escapes, so the name is compared in its raw form, tab
    // included.
    fromJson.push_back(record["item"].text);
  }
  const RunResult csv = Run(OLESTR("browse --flat --csv"), false);
  ASSERT_EQ(csv.exitCode, 0u) << csv.output;
  std::vector<std::string> fromCsv, fields;
  const std::vector<std::string> rows = LinesOf(csv.output);
  // Row 0 is the header, which the JSON output does not have.
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_TRUE(ParseCsvLine(rows[i], &fields)) << rows[i];
    fromCsv.push_back(fields.at(0));
  }
  // The names are looked up one by one because the host has other tags too, such as Odd.Numbers,
  // and the order is left open.
  for (const std::string& name : expected) {
    EXPECT_NE(std::find(fromJson.begin(), fromJson.end(), name), fromJson.end()) << name << json.output;
    EXPECT_NE(std::find(fromCsv.begin(), fromCsv.end(), name), fromCsv.end()) << name << csv.output;
  }
  // A name read back from JSON is one the server knows.
  const RunResult read = Run(OLESTR("read \"Odd.Tab\tName\" --json"), false);
  // The item ID was passed with a real tab, inside quotes so that the tab did not split it into
  // two arguments.
  ASSERT_EQ(read.exitCode, 0u) << read.output;
  ASSERT_TRUE(ParseJsonLine(LinesOf(read.output).at(0), &record)) << read.output;
  // The value holds a tab as well, so this checks that values, like names, survive the JSON
  // escaping.
  EXPECT_EQ(record["value"].text, "tab\there");
}

TEST_F(ClientNames, ValuesAreFormattedByType) {
  const RunResult read = Run(OLESTR("read Odd.Numbers Odd.When Odd.Flag Odd.Low --csv"), false);
  ASSERT_EQ(read.exitCode, 0u) << read.output;
  const std::vector<std::string> lines = LinesOf(read.output);
  // The header and four records; the rows below are matched to the items by position, so both
  // lists have to stay in the same order.
  ASSERT_EQ(lines.size(), 5u) << read.output;
  // The first row shows a long array cut short: ten elements, then an ellipsis and the number left
  // out, so 10 + 2 stands for 12. The last row differs in its limit: low turns the quality code
  // from 0x00C0 into 0x00C1 while the quality stays good.
  const struct {
    const char* value;
    const char* type;
    const char* quality;
    const char* limit;
    const char* code;
  } expected[] = {
      {"[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, \xE2\x80\xA6 (2 more)]", "I4[]", "good", "none", "0x00C0"},
      {"2024-01-01 06:00:00.500", "DATE", "good", "none", "0x00C0"},
      {"true", "BOOL", "good", "none", "0x00C0"},
      {"0", "R8", "good", "low", "0x00C1"},
  };
  for (size_t i = 0; i < 4; ++i) {
    std::vector<std::string> fields;
    ASSERT_TRUE(ParseCsvLine(lines[i + 1], &fields)) << lines[i + 1];
    // Seven fields also show that the array's text was quoted; its commas would otherwise split it
    // into many more.
    ASSERT_EQ(fields.size(), 7u) << lines[i + 1];
    EXPECT_EQ(fields[1], expected[i].value);
    EXPECT_EQ(fields[2], expected[i].type);
    EXPECT_EQ(fields[3], expected[i].quality);
    EXPECT_EQ(fields[4], expected[i].limit);
    EXPECT_EQ(fields[5], expected[i].code);
  }
}

}  // namespace
}  // namespace orv::xproc
