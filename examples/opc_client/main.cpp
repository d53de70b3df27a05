// opc_client: a console OPC client. Lists the OPC servers of the machine,
// connects to one by ProgID or class identifier (COM starts the server in its
// own process), browses, reads, writes, watches and polls its items and
// prints, filters and acknowledges its alarms and events and browses their
// areas, as text or as CSV or JSON Lines for scripts. --help prints the
// usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "call_timer.h"
#include "commands.h"
#include "connection.h"
#include "outcome.h"
#include "value_text.h"

namespace {

using client::WString;

// Turns the command line into one Request and runs that command, against one server unless it is
// list. Parse sorts the words from the options, and the small Parse functions below it convert
// single values; a problem travels back as a text, with "" meaning none. wmain deals with mistakes
// and --help before it touches COM, then Run opens the connection and RunCommand picks the
// command's function. The exit code is passed back up the same way and becomes the program's.
// RunCommand does no checks of its own and relies on Parse having refused unknown commands and
// wrong argument counts.
const char kUsage[] =
    "usage: opc_client list\n"
    "       opc_client <server> status\n"
    "       opc_client <server> browse [<branch>] [--flat] [--filter <pattern>] [--type <VT>]\n"
    "                                  [--rights r|w|rw] [--page-size <n>] [--da2]\n"
    "       opc_client <server> properties <item>\n"
    "       opc_client <server> read <item>... [--cache|--device|--max-age <ms>]\n"
    "       opc_client <server> write <item> <value> [--quality <q>] [--timestamp <time>]\n"
    "       opc_client <server> watch <item>... [--interval <ms>] [--deadband <percent>] [--seconds <n>]\n"
    "                                  [--da10]\n"
    "       opc_client <server> poll <item>... [--interval <ms>] [--seconds <n>]\n"
    "       opc_client <server> events [--severity <n>] [--category <id>]... [--area <area>]...\n"
    "                                  [--source <source>]... [--seconds <n>]\n"
    "       opc_client <server> conditions\n"
    "       opc_client <server> ack <source> <condition> [--comment <text>]\n"
    "       opc_client <server> areas [<area>]\n"
    "  every command also takes --timeout <seconds>; list, browse, properties, read, watch,\n"
    "  poll and events take --csv or --json\n"
    "\n"
    "  list        the OPC servers registered on this machine\n"
    "  status      the server's state, start time, vendor and version\n"
    "  browse      the address space as a tree, from <branch> on (--flat: every item ID); the\n"
    "              server lists only the item IDs that match <pattern> (* and ?), of type <VT>\n"
    "              (I4, R8, BSTR, BOOL, ...) or with the rights given; a name that is an item,\n"
    "              not a branch, is said so (exit code 1); through IOPCBrowse when the server\n"
    "              has it, <n> elements a page (each page announced on stderr), else, with a\n"
    "              filter or --da2, through IOPCBrowseServerAddressSpace (stderr says which)\n"
    "  properties  every property of an item with its value (the timestamp property is the\n"
    "              tag's own, in the server's local time)\n"
    "  read        value, type, quality and timestamp of each item; through a group from the\n"
    "              device (the default: the timestamp is the time of the read) or from the\n"
    "              server's cache (--cache: the time the value last changed); a server without\n"
    "              groups: through the item's properties (the tag's own timestamp);\n"
    "              --max-age: values at most <ms> old (0: from the device), through the\n"
    "              group's IOPCSyncIO2::ReadMaxAge or the server's IOPCItemIO::Read (said which)\n"
    "  write       writes the value (the server converts it to the item's type), reads it back;\n"
    "              with the quality <q> (good, uncertain, bad, or a number such as 0xC0) or the\n"
    "              timestamp <time> (2027-01-02T10:30:00[.000], local time, or UTC with a Z)\n"
    "              through IOPCSyncIO2::WriteVQT (or IOPCItemIO::WriteVQT), printing the item's\n"
    "              result (a server that does not take them: OPC_E_NOTSUPPORTED, exit code 1)\n"
    "  watch       prints each change the server sends (asks for the update rate <ms>, default\n"
    "              1000, and prints the rate the server revised it to; --deadband: changes of\n"
    "              analog items smaller than <percent> of their range are not sent), for <n>\n"
    "              seconds or until Ctrl+C or the server's request to disconnect; the timestamp\n"
    "              is the value's (the first one: the time the item was added, or its last\n"
    "              change) (--da10: as a DA 1.0 client, through the group's data streams)\n"
    "  poll        reads the items' properties every <ms> (default 1000) and prints each\n"
    "              change (for servers without groups), for <n> seconds or until Ctrl+C or\n"
    "              the server's request to disconnect\n"
    "  events      prints every alarm and event notification as it arrives, for <n>\n"
    "              seconds or until Ctrl+C or the server's request to disconnect; only\n"
    "              those of severity <n> (1 to 1000) or more, of the categories, areas and\n"
    "              sources given, when asked (the server filters them, or else the client);\n"
    "              the time is the event's own\n"
    "  conditions  the alarm list: every active or unacknowledged condition, with its state\n"
    "  ack         acknowledges a condition of the alarm list, with the comment given\n"
    "  areas       the event areas as a tree, from <area> on, with every source\n"
    "\n"
    "<server> is a ProgID (Orvane.DemoPlant.1) or a class identifier in braces.\n"
    "--timeout: how long the server may take to answer each call (default 15 s); a call that\n"
    "does not answer in time ends the client with a message saying which (exit code 5).\n"
    "\n"
    "Output: text columns, every line ending in LF; a name is shown in double quotes with C\n"
    "escapes (\\\" \\\\ \\t \\n \\xNN) when it would be ambiguous bare (empty, spaces, quotes,\n"
    "control characters, a leading or trailing '.', in the tree a '/'). --csv: a header line,\n"
    "then a record a line; --json: one JSON object a line (JSON Lines), as the records come.\n"
    "Both give names as the server sent them, and send remarks (counts, what is watched) to\n"
    "stderr. Timestamps are UTC, \"YYYY-MM-DD hh:mm:ss.mmm\", except the properties' (the\n"
    "server's local time). The fields:\n"
    "  list        progid, clsid, categories, description\n"
    "  browse      item, name (the leaf's name; the item ID again with --flat)\n"
    "  properties  id, description, type, value\n"
    "  read, watch, poll\n"
    "              item, value, type, quality (good, bad, uncertain and its substatus),\n"
    "              limit (none, low, high, constant), quality_code (\"0x00C0\"), timestamp\n"
    "  events      time, type (simple, tracking, condition), source, severity, category,\n"
    "              message, condition, subcondition, state (active/inactive, acknowledged),\n"
    "              refresh (true for events a refresh sent)\n"
    "Values: numbers as C prints them, BOOL true/false, DATE as a date-time, arrays as\n"
    "[1, 2, 3] (past ten elements \"... (n more)\").\n"
    "\n"
    "Exit codes: 0 done (also when the server asked the client to disconnect),\n"
    "1 a request failed (unknown item, access denied, ...), 2 usage,\n"
    "3 the server is not registered or could not be started, 4 the server went away,\n"
    "5 a call to the server did not answer within the timeout.\n";

// A usage mistake: what is wrong, and where the usage is.
int UsageError(const std::string& problem) {
  // Goes to stderr, so that a script reading stdout gets no stray text; the full usage goes to
  // stdout, and only when --help asks for it.
  std::fprintf(stderr, "opc_client: %s\n", problem.c_str());
  std::fprintf(stderr, "try 'opc_client --help' for the commands and options\n");
  return client::kExitUsage;
}

// The arguments a command takes: "" when `n` fits, else the problem.
std::string ArgumentProblem(const std::string& c, size_t n) {
  // RunCommand depends on these counts: it reads arguments[1] for write and ack without looking at
  // the size, so loosening either of those two lines would let it index past the end.
  if (c == "status") return n == 0 ? "" : "status takes no arguments";
  if (c == "browse") return n <= 1 ? "" : "browse takes at most one branch";
  if (c == "properties") return n == 1 ? "" : "properties takes one item";
  if (c == "read" || c == "poll" || c == "watch") return n >= 1 ? "" : c + " needs at least one item";
  if (c == "write") return n == 2 ? "" : "write takes an item and a value";
  if (c == "events") return n == 0 ? "" : "events takes no arguments";
  if (c == "conditions") return n == 0 ? "" : "conditions takes no arguments";
  if (c == "ack") return n == 2 ? "" : "ack takes a source and a condition";
  if (c == "areas") return n <= 1 ? "" : "areas takes at most one area";
  // The one place where an unknown command is refused. The command list is not here because Parse
  // handles it before calling this.
  return "unknown command " + c;
}

// What Parse hands to Run. The server and the arguments stay empty for list, and with --help the
// options hold only what stood before it.
struct Request {
  WString server;
  std::string command;
  std::vector<WString> arguments;
  client::Options options;
};

// A count of milliseconds or seconds: digits only, not 0.
bool ParseCount(const WString& text, DWORD* count) {
  // Nine digits at most give 999999999, which fits a DWORD, so the loop below needs no overflow
  // check; a ten-digit number could exceed 4294967295. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  DWORD value = 0;
  for (WCHAR c : text) {
    if (c < '0' || c > '9') return false;
    // "250" runs through 2, 25 and 250.
    value = value * 10 + static_cast<DWORD>(c - '0');
  }
  // Zero is refused for every caller; ParseMilliseconds lets it in by testing for it first. On
  // each refusal *count keeps its old value.
  if (value == 0) return false;
  *count = value;
  return true;
}

// A type name as TypeText gives it ("R8", "I4[]"), or one with "VT_" before it.
bool ParseType(const std::string& text, VARTYPE* type) {
  // "VT_R8" and "R8" both become "R8". The match further down is exact, so "r8" is not found.
  const std::string name = text.compare(0, 3, "VT_") == 0 ? text.substr(3) : text;
  // Asks TypeText for the name of each base type in turn instead of keeping a second table, so the
  // names accepted here follow the names printed. "R8" gives VT_R8, and "I4[]" gives VT_I4 |
  // VT_ARRAY, which is 0x2003.
  for (VARTYPE base = VT_EMPTY; base <= VT_UINT; ++base) {
    const std::string known = client::TypeText(base);
    // A type whose name from TypeText itself starts with "VT_" cannot be asked for, as the prefix
    // has been cut from the text given.
    if (known.compare(0, 3, "VT_") == 0) continue;
    if (name == known) *type = base;
    if (name == known + "[]") *type = static_cast<VARTYPE>(base | VT_ARRAY);
    if (name == known || name == known + "[]") return true;
  }
  return false;
}

// A percent from 0 to 100, with a fraction if need be.
bool ParsePercent(const WString& text, float* percent) {
  // wcstod reads nothing from an empty text and returns 0 with end at the terminator, which the
  // check below would accept as 0 percent.
  if (text.empty()) return false;
  WCHAR* end = nullptr;
  const double value = wcstod(text.c_str(), &end);
  // Anything left after the number is refused, so "10%" fails. The range is written as a negated
  // condition because wcstod also reads "nan", for which both comparisons are false; testing value
  // < 0 || value > 100 would let it through.
  if (end == nullptr || *end != 0 || !(value >= 0 && value <= 100)) return false;
  *percent = static_cast<float>(value);
  return true;
}

// A count of milliseconds that may be 0 (a max age of 0: from the device).
bool ParseMilliseconds(const WString& text, DWORD* ms) {
  // Only the single digit passes as zero; "00" goes on to ParseCount and is refused there.
  if (text == OLESTR("0")) {
    *ms = 0;
    return true;
  }
  return ParseCount(text, ms);
}

// A quality as a word (good, uncertain, bad) or a number (192, 0xC0).
bool ParseQuality(const std::string& text, WORD* quality) {
  if (text == "good" || text == "uncertain" || text == "bad") {
    *quality = text == "good"        ? OPC_QUALITY_GOOD
               : text == "uncertain" ? OPC_QUALITY_UNCERTAIN
                                     : OPC_QUALITY_BAD;
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "192", "0xC0" and the octal "0300" all give 192.
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // The minus is refused separately because strtoul negates in unsigned arithmetic: with a 32-bit
  // long "-4294967295" would come out as 1 and pass the range check. 0xFFFF is the most a WORD
  // holds.
  if (end == nullptr || *end != 0 || value > 0xFFFF || text[0] == '-') return false;
  *quality = static_cast<WORD>(value);
  return true;
}

// An ISO 8601 date and time, "2027-01-02T10:30:00", optionally with
// milliseconds (".250"): the client's local time, or UTC with a "Z" after it.
bool ParseTimestamp(const std::string& text, FILETIME* time) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  char separator = 0;
  int used = 0;
  // Seven conversions must succeed; %n is not counted among them, but stores how many characters
  // were used. For "2027-01-02T10:30:00.250Z" that is 19, leaving ".250Z" for the steps below.
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c%2u:%2u:%2u%n", &year, &month, &day, &separator, &hour, &minute,
                  &second, &used) != 7 ||
      (separator != 'T' && separator != ' '))
    return false;
  std::string rest = text.substr(static_cast<size_t>(used));
  if (rest.size() >= 4 && rest[0] == '.') {
    int digits = 0;
    // Exactly three digits are required, because %3u would read ".25" as 25 ms instead of 250.
    // With ".25Z" the count is 3 rather than 4 and the text is refused; ".5" is too short to enter
    // this branch and fails the check on the rest.
    if (std::sscanf(rest.c_str(), ".%3u%n", &ms, &digits) != 1 || digits != 4) return false;
    rest = rest.substr(4);
  }
  const bool utc = rest == "Z";
  // After the seconds and the milliseconds only a "Z" or nothing may follow, so an offset such as
  // "+01:00" is refused rather than ignored.
  if (!utc && !rest.empty()) return false;
  // The fields are copied without a range check; a month 13 is refused by the conversion calls at
  // the end. The day of the week stays 0, which SystemTimeToFileTime ignores.
  SYSTEMTIME given = {};
  given.wYear = static_cast<WORD>(year);
  given.wMonth = static_cast<WORD>(month);
  given.wDay = static_cast<WORD>(day);
  given.wHour = static_cast<WORD>(hour);
  given.wMinute = static_cast<WORD>(minute);
  given.wSecond = static_cast<WORD>(second);
  given.wMilliseconds = static_cast<WORD>(ms);
  SYSTEMTIME universal = given;
  // The null zone means the machine's current time zone: at one hour ahead of UTC, 10:30 becomes
  // 09:30. With a "Z" the conversion is skipped, as universal already holds the given time.
  if (!utc && !TzSpecificLocalTimeToSystemTime(nullptr, &given, &universal)) return false;
  return SystemTimeToFileTime(&universal, time) != FALSE;
}

// The option's value, the next word; false when there is none.
bool TakeValue(int argc, WCHAR** argv, int* i, WString* value) {
  // On success *i moves on to the value, so that the loop in Parse does not take it for a word or
  // an option. The value may look like anything: after --comment, "--csv" is the comment and is
  // not recorded as an option.
  if (*i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
}

// An option that takes a value. Returns "" or the problem; `known` tells
// whether `option` is one of these.
std::string ParseValueOption(const std::string& option, int argc, WCHAR** argv, int* i,
                             client::Options* options, bool* known) {
  *known = true;
  WString value;
  // --area and --source add to a list each time they are given, while a repeated --comment or
  // --filter replaces the earlier text.
  if (option == "--area" || option == "--source" || option == "--comment" || option == "--filter") {
    if (!TakeValue(argc, argv, i, &value)) return option + " needs a text";
    if (option == "--area") options->areas.push_back(value);
    if (option == "--source") options->sources.push_back(value);
    if (option == "--comment") options->comment = value;
    if (option == "--filter") options->pattern = value;
    return "";
  }
  if (option == "--severity") {
    DWORD& severity = options->severity;
    // The order of the tests matters: ParseCount writes straight into the options, and the upper
    // limit is then checked on what it wrote. It refuses 0 itself, which makes 1 the lowest
    // severity.
    if (!TakeValue(argc, argv, i, &value) || !ParseCount(value, &severity) || severity > 1000)
      return "--severity needs a whole number from 1 to 1000";
    return "";
  }
  if (option == "--category") {
    DWORD category = 0;
    if (!TakeValue(argc, argv, i, &value) || !ParseCount(value, &category))
      return "--category needs a category ID, a positive whole number";
    options->categories.push_back(category);
    return "";
  }
  if (option == "--deadband") {
    if (!TakeValue(argc, argv, i, &value) || !ParsePercent(value, &options->deadband))
      return "--deadband needs a percent from 0 to 100";
    // 0 is a valid percent, so a flag of its own records that a deadband was given.
    options->deadbandGiven = true;
    return "";
  }
  if (option == "--type") {
    if (!TakeValue(argc, argv, i, &value) || !ParseType(client::Narrow(value), &options->type))
      return "--type needs a type name: I1, I2, I4, I8, UI1, UI2, UI4, UI8, R4, R8, CY, DATE, BSTR, BOOL, "
             "...";
    return "";
  }
  if (option == "--rights") {
    // A missing value becomes an empty text, which matches none of the three names and so ends in
    // the same message as a wrong one. The result 0 stands for that failure; "rw" sets both bits.
    const std::string rights = TakeValue(argc, argv, i, &value) ? client::Narrow(value) : std::string();
    options->rights = rights == "r"    ? OPC_READABLE
                      : rights == "w"  ? OPC_WRITEABLE
                      : rights == "rw" ? OPC_READABLE | OPC_WRITEABLE
                                       : 0;
    return options->rights != 0 ? "" : "--rights needs r, w or rw";
  }
  if (option == "--max-age") {
    if (!TakeValue(argc, argv, i, &value) || !ParseMilliseconds(value, &options->maxAgeMs))
      return "--max-age needs a number of milliseconds (0: from the device)";
    // ReadItems goes by this flag and not by the number, since a max age of 0 is a real request.
    options->maxAgeGiven = true;
    return "";
  }
  if (option == "--quality") {
    if (!TakeValue(argc, argv, i, &value) || !ParseQuality(client::Narrow(value), &options->quality))
      return "--quality needs good, uncertain, bad or a quality word (192, 0xC0)";
    options->qualityGiven = true;
    return "";
  }
  if (option == "--timestamp") {
    if (!TakeValue(argc, argv, i, &value) || !ParseTimestamp(client::Narrow(value), &options->timestamp))
      return "--timestamp needs a date and time, 2027-01-02T10:30:00[.000] (local) or with Z (UTC)";
    options->timestampGiven = true;
    return "";
  }
  // The four options left each take a positive count and differ only in where it is stored, so a
  // pointer picks the field and one check serves them all.
  DWORD* count = option == "--seconds"     ? &options->seconds
                 : option == "--interval"  ? &options->intervalMs
                 : option == "--timeout"   ? &options->timeoutSeconds
                 : option == "--page-size" ? &options->pageSize
                                           : nullptr;
  // Not a problem text but *known tells Parse that the option does not exist, and Parse words the
  // message.
  if (count == nullptr) {
    *known = false;
    return "";
  }
  // ParseCount refuses 0, so none of these can be set to zero; to run without a time limit,
  // --seconds is left out.
  if (!TakeValue(argc, argv, i, &value) || !ParseCount(value, count))
    return option + " needs a positive whole number";
  return "";
}

// The options given, by name, for the checks of which command takes which.
bool Given(const std::vector<std::string>& given, const char* option) {
  for (const std::string& g : given) {
    if (g == option) return true;
  }
  return false;
}

// An option given to a command it means nothing to; "" when none is.
std::string MisplacedOption(const std::string& command, const std::vector<std::string>& given) {
  // Each option that Parse accepts needs a row here: one without a row would pass with every
  // command. --help has none because Parse returns as soon as it meets it.
  static const struct {
    const char* option;
    const char* commands;  // the commands it is for, each between spaces
  } kFor[] = {
      {"--csv", " list browse properties read watch poll events "},
      {"--json", " list browse properties read watch poll events "},
      {"--flat", " browse "},
      {"--filter", " browse "},
      {"--type", " browse "},
      {"--rights", " browse "},
      {"--da2", " browse "},
      {"--page-size", " browse "},
      {"--max-age", " read "},
      {"--quality", " write "},
      {"--timestamp", " write "},
      {"--cache", " read "},
      {"--device", " read "},
      {"--deadband", " watch "},
      {"--da10", " watch "},
      {"--interval", " watch poll "},
      {"--seconds", " watch poll events "},
      {"--severity", " events "},
      {"--category", " events "},
      {"--area", " events "},
      {"--source", " events "},
      {"--comment", " ack "},
      {"--timeout", " list status browse properties read write watch poll events conditions ack areas "},
  };
  // The spaces round the command make the search match whole names only. With "--cache" and the
  // command watch, " watch " is not found in " read " and the text becomes "--cache is not an
  // option of watch". With several misplaced options the first in the table is named, not the
  // first typed.
  for (const auto& entry : kFor) {
    if (Given(given, entry.option) &&
        std::string(entry.commands).find(" " + command + " ") == std::string::npos)
      return std::string(entry.option) + " is not an option of " + command;
  }
  return "";
}

// Options may stand anywhere after the program name; everything else is, in
// order, the server, the command and its arguments. Returns "" or the problem.
std::string Parse(int argc, WCHAR** argv, Request* request) {
  // words collects what is not an option, and given the option names as typed, without their
  // values. The checks after the loop need the names, because the options themselves no longer
  // show what was given twice or replaced.
  std::vector<WString> words;
  std::vector<std::string> given;
  client::Options& options = request->options;
  for (int i = 1; i < argc; ++i) {
    const WString arg = argv[i];
    // Only two dashes start an option, so a negative number such as -5 stays a word and can be the
    // value of write.
    if (arg.size() < 2 || arg.compare(0, 2, OLESTR("--")) != 0) {
      words.push_back(arg);
      continue;
    }
    const std::string option = client::Narrow(arg);
    given.push_back(option);
    if (option == "--help") {
      // Ends the parsing at once, so nothing after --help is looked at and none of the later
      // checks run. A mistake before it is still reported first.
      request->command = "help";
      return "";
    }
    // The options without a value differ only in the field they set; a null pointer means that the
    // option is not one of them and the tests below go on.
    bool* flag = option == "--flat"    ? &options.flat
                 : option == "--da10"  ? &options.da10
                 : option == "--da2"   ? &options.da2
                 : option == "--cache" ? &options.fromCache
                                       : nullptr;
    if (flag != nullptr) {
      *flag = true;
      continue;
    }
    if (option == "--device") {
      // Leaves the same state as giving neither option; that --device was typed is known only from
      // given, which the check against --cache and --max-age uses.
      options.fromCache = false;
      continue;
    }
    if (option == "--csv" || option == "--json") {
      options.format = option == "--csv" ? client::Format::kCsv : client::Format::kJson;
      continue;
    }
    bool known = false;
    const std::string problem = ParseValueOption(option, argc, argv, &i, &options, &known);
    // The problem is looked at before known: an option that exists but has a bad value returns its
    // own text, while an unknown one returns "" with known false.
    if (!problem.empty()) return problem;
    if (!known) return "unknown option " + option;
  }
  // Tested on the names, since the format holds only the last one: "--csv --json" would otherwise
  // quietly print JSON.
  if (Given(given, "--csv") && Given(given, "--json")) return "--csv and --json exclude each other";
  if (Given(given, "--cache") && Given(given, "--device")) return "--cache and --device exclude each other";
  if (Given(given, "--max-age") && (Given(given, "--cache") || Given(given, "--device")))
    return "--max-age excludes --cache and --device";
  if (Given(given, "--page-size") && Given(given, "--da2")) return "--page-size and --da2 exclude each other";
  if (words.empty())
    return "usage: opc_client list | opc_client <server> <command> [<arguments>] [<options>]";
  // Tested before the server is looked for, so a first word "list" is the command and not a server
  // name.
  if (client::Narrow(words[0]) == "list") {
    request->command = "list";
    if (words.size() != 1) return "list takes no arguments";
    return MisplacedOption("list", given);
  }
  if (words.size() < 2) return "no command given for the server " + client::Narrow(words[0]);
  request->server = words[0];
  request->command = client::Narrow(words[1]);
  // The size check above makes the step past two words valid. "S write A 5" gives the server S,
  // the command write and the arguments A and 5.
  request->arguments.assign(words.begin() + 2, words.end());
  const std::string problem = ArgumentProblem(request->command, request->arguments.size());
  // The argument problem comes first, so an unknown command is reported as such and not as a
  // misplaced option.
  return problem.empty() ? MisplacedOption(request->command, given) : problem;
}

// `read` takes the richest path the server offers.
int ReadItems(client::Connection& connection, const Request& request) {
  // A max age is asked for explicitly and has its own path, so it is decided before the server is
  // tested for groups. Without one, a group is preferred, and the item's properties serve a server
  // that has none.
  if (request.options.maxAgeGiven) return client::ReadMaxAge(connection, request.arguments, request.options);
  if (client::ServerHasGroups(connection))
    return client::ReadThroughGroup(connection, request.arguments, request.options);
  return client::Read(connection, request.arguments, request.options);
}

int RunCommand(client::Connection& connection, const Request& request) {
  const std::string& c = request.command;
  // Browse and Areas may get an empty text here, when no branch or area was given. For the
  // commands that need an item or a source, ArgumentProblem has made sure that the first argument
  // exists.
  const WString first = request.arguments.empty() ? WString() : request.arguments[0];
  if (c == "status") return client::ShowStatus(connection);
  if (c == "browse") return client::Browse(connection, first, request.options);
  if (c == "properties") return client::ShowProperties(connection, first, request.options);
  if (c == "read") return ReadItems(connection, request);
  if (c == "write") return client::Write(connection, first, request.arguments[1], request.options);
  if (c == "watch")
    return request.options.da10 ? client::WatchDa10(connection, request.arguments, request.options)
                                : client::Watch(connection, request.arguments, request.options);
  if (c == "events") return client::Events(connection, request.options);
  if (c == "conditions") return client::Conditions(connection);
  if (c == "ack") return client::Acknowledge(connection, first, request.arguments[1], request.options);
  if (c == "areas") return client::Areas(connection, first);
  // Reached by poll alone, as the other commands returned above and ArgumentProblem let no further
  // name through. A new command needs a line in both places; with one only in ArgumentProblem it
  // would end up polling.
  return client::Poll(connection, request.arguments, request.options);
}

int Run(const Request& request) {
  if (request.command == "list") return client::ListServers(request.options);
  // A local object on purpose of order: it is destroyed when this function ends, also by an
  // exception, and so before wmain calls CoUninitialize. Moving it into wmain would need a scope
  // of its own.
  client::Connection connection;
  const int opened = connection.Open(request.server);
  if (opened != client::kExitOk) return opened;
  client::StopOnCtrlC();
  const int result = RunCommand(connection, request);
  // Reported here once for all commands: a loop such as the one in Poll simply returns when the
  // server asks. The request does not alter the result, so a command that was otherwise successful
  // still exits with 0.
  if (connection.shutdownRequested()) {
    const std::string reason = connection.shutdownReason();
    client::Note(request.options.format, "The server asked the client to disconnect%s%s\n",
                 reason.empty() ? "" : ": ", reason.c_str());
  }
  return result;
}

}  // namespace

// The order of the steps counts: line ends are set before anything is printed, the command line is
// checked before COM is started, and the call timer runs before Run makes its first call to a
// server.
int wmain(int argc, WCHAR** argv) {
  client::UseLfLineEnds();
  Request request;
  const std::string problem = Parse(argc, argv, &request);
  if (!problem.empty()) return UsageError(problem);
  if (request.command == "help") {
    std::printf("%s", kUsage);
    return client::kExitOk;
  }

  // A failure returns without CoUninitialize, which may only balance a successful start. In a
  // single-threaded apartment calls from the server arrive through the message queue, so this
  // thread has to handle messages while it waits if callbacks are to get through.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fprintf(stderr, "opc_client: COM could not be initialised\n");
    return client::kExitFailed;
  }
  // Servers call back (shutdown requests, data changes) without the
  // client's credentials being checked: identify-level, no authentication.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                       nullptr, EOAC_NONE, nullptr);
  client::StartCallTimer(request.options.timeoutSeconds);
  // Stays the exit code when Run is left by an exception.
  int result = client::kExitFailed;
  try {
    result = Run(request);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "opc_client: out of memory\n");
  }
  // Puts the results out before COM is closed, a step that can involve the server and may take
  // long.
  std::fflush(stdout);
  // Covers CoUninitialize like any other call to a server, and so has to be created before it.
  client::PendingCall call("closing COM (CoUninitialize)");
  CoUninitialize();
  return result;
}
