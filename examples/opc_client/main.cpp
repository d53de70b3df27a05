// opc_client: a console OPC client. Lists the OPC servers of the machine,
// connects to one by ProgID or class identifier (COM starts the server in its
// own process), browses, reads, writes, watches and polls its items and
// prints, filters and acknowledges its alarms and events and browses their
// areas. Run without
// arguments for the usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "outcome.h"

namespace {

using client::WString;

const char kUsage[] =
    "usage: opc_client list\n"
    "       opc_client <server> status\n"
    "       opc_client <server> browse [<branch>] [--flat]\n"
    "       opc_client <server> properties <item>\n"
    "       opc_client <server> read <item>...\n"
    "       opc_client <server> write <item> <value>\n"
    "       opc_client <server> watch <item>... [--interval <ms>] [--seconds <n>] [--da10]\n"
    "       opc_client <server> poll <item>... [--interval <ms>] [--seconds <n>]\n"
    "       opc_client <server> events [--severity <n>] [--area <area>]... [--source <source>]...\n"
    "                                  [--seconds <n>]\n"
    "       opc_client <server> conditions\n"
    "       opc_client <server> ack <source> <condition> [--comment <text>]\n"
    "       opc_client <server> areas [<area>]\n"
    "\n"
    "  list        the OPC servers registered on this machine\n"
    "  status      the server's state, start time, vendor and version\n"
    "  browse      the address space as a tree, from <branch> on (--flat: every item ID)\n"
    "  properties  every property of an item with its value\n"
    "  read        value, type, quality and timestamp of each item\n"
    "  write       writes the value (the server converts it to the item's type), reads it back\n"
    "  watch       prints each change the server sends (update rate <ms>, default 1000), for\n"
    "              <n> seconds or until Ctrl+C or the server's request to disconnect\n"
    "              (--da10: as a DA 1.0 client, through the group's data streams)\n"
    "  poll        reads the items' properties every <ms> (default 1000) and prints each\n"
    "              change (for servers without groups), for <n> seconds or until Ctrl+C or\n"
    "              the server's request to disconnect\n"
    "  events      prints every alarm and event notification as it arrives, for <n>\n"
    "              seconds or until Ctrl+C or the server's request to disconnect; only\n"
    "              those of severity <n> (1 to 1000) or more, of the areas and sources\n"
    "              given, when asked (the server filters them, or else the client)\n"
    "  conditions  the alarm list: every active or unacknowledged condition, with its state\n"
    "  ack         acknowledges a condition of the alarm list, with the comment given\n"
    "  areas       the event areas as a tree, from <area> on, with every source\n"
    "\n"
    "<server> is a ProgID (Orvane.DemoPlant.1) or a class identifier in braces.\n"
    "Exit codes: 0 done (also when the server asked the client to disconnect),\n"
    "1 a request failed (unknown item, access denied, ...), 2 usage,\n"
    "3 the server is not registered or could not be started, 4 the server went away.\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "opc_client: %s\n", problem.c_str());
  std::fprintf(stderr, "%s", kUsage);
  return client::kExitUsage;
}

struct Request {
  WString server;
  std::string command;
  std::vector<WString> arguments;
  client::Options options;
};

// A count of milliseconds or seconds: digits only, not 0.
bool ParseCount(const WString& text, DWORD* count) {
  if (text.empty() || text.size() > 9) return false;
  DWORD value = 0;
  for (WCHAR c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<DWORD>(c - '0');
  }
  if (value == 0) return false;
  *count = value;
  return true;
}

// Options may stand anywhere after the program name; everything else is, in
// order, the server, the command and its arguments. Returns "" or the problem.
std::string Parse(int argc, WCHAR** argv, Request* request) {
  std::vector<WString> words;
  for (int i = 1; i < argc; ++i) {
    const WString arg = argv[i];
    if (arg.size() < 2 || arg.compare(0, 2, OLESTR("--")) != 0) {
      words.push_back(arg);
      continue;
    }
    const std::string option = client::Narrow(arg);
    if (option == "--flat") {
      request->options.flat = true;
      continue;
    }
    if (option == "--da10") {
      request->options.da10 = true;
      continue;
    }
    if (option == "--area" || option == "--source" || option == "--comment") {
      if (i + 1 >= argc) return option + " needs a text";
      const WString text = argv[++i];
      if (option == "--area") request->options.areas.push_back(text);
      if (option == "--source") request->options.sources.push_back(text);
      if (option == "--comment") request->options.comment = text;
      continue;
    }
    if (option == "--severity") {
      DWORD& severity = request->options.severity;
      if (i + 1 >= argc || !ParseCount(argv[i + 1], &severity) || severity > 1000)
        return "--severity needs a whole number from 1 to 1000";
      ++i;
      continue;
    }
    DWORD* count = option == "--seconds"    ? &request->options.seconds
                   : option == "--interval" ? &request->options.intervalMs
                                            : nullptr;
    if (count == nullptr) return "unknown option " + option;
    if (i + 1 >= argc || !ParseCount(argv[i + 1], count)) return option + " needs a positive whole number";
    ++i;
  }
  if (words.empty()) return "no command given";
  if (client::Narrow(words[0]) == "list") {
    request->command = "list";
    return words.size() == 1 ? "" : "list takes no arguments";
  }
  if (words.size() < 2) return "no command given for the server " + client::Narrow(words[0]);
  request->server = words[0];
  request->command = client::Narrow(words[1]);
  request->arguments.assign(words.begin() + 2, words.end());
  const std::string& c = request->command;
  const size_t n = request->arguments.size();
  if (c == "status") return n == 0 ? "" : "status takes no arguments";
  if (c == "browse") return n <= 1 ? "" : "browse takes at most one branch";
  if (c == "properties") return n == 1 ? "" : "properties takes one item";
  if (c == "read" || c == "poll" || c == "watch") return n >= 1 ? "" : c + " needs at least one item";
  if (c == "write") return n == 2 ? "" : "write takes an item and a value";
  if (c == "events") return n == 0 ? "" : "events takes no arguments";
  if (c == "conditions") return n == 0 ? "" : "conditions takes no arguments";
  if (c == "ack") return n == 2 ? "" : "ack takes a source and a condition";
  if (c == "areas") return n <= 1 ? "" : "areas takes at most one area";
  return "unknown command " + c;
}

int RunCommand(client::Connection& connection, const Request& request) {
  const std::string& c = request.command;
  if (c == "status") return client::ShowStatus(connection);
  if (c == "browse")
    return client::Browse(connection, request.arguments.empty() ? WString() : request.arguments[0],
                          request.options);
  if (c == "properties") return client::ShowProperties(connection, request.arguments[0]);
  if (c == "read")
    return client::ServerHasGroups(connection) ? client::ReadThroughGroup(connection, request.arguments)
                                               : client::Read(connection, request.arguments);
  if (c == "write") return client::Write(connection, request.arguments[0], request.arguments[1]);
  if (c == "watch")
    return request.options.da10 ? client::WatchDa10(connection, request.arguments, request.options)
                                : client::Watch(connection, request.arguments, request.options);
  if (c == "events") return client::Events(connection, request.options);
  if (c == "conditions") return client::Conditions(connection);
  if (c == "ack")
    return client::Acknowledge(connection, request.arguments[0], request.arguments[1], request.options);
  if (c == "areas")
    return client::Areas(connection, request.arguments.empty() ? WString() : request.arguments[0]);
  return client::Poll(connection, request.arguments, request.options);
}

int Run(const Request& request) {
  if (request.command == "list") return client::ListServers();
  client::Connection connection;
  const int opened = connection.Open(request.server);
  if (opened != client::kExitOk) return opened;
  client::StopOnCtrlC();
  const int result = RunCommand(connection, request);
  if (connection.shutdownRequested()) {
    const std::string reason = connection.shutdownReason();
    std::printf("The server asked the client to disconnect%s%s\n", reason.empty() ? "" : ": ",
                reason.c_str());
  }
  return result;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  Request request;
  const std::string problem = Parse(argc, argv, &request);
  if (!problem.empty() || argc < 2) return Usage(argc < 2 ? std::string() : problem);

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fprintf(stderr, "opc_client: COM could not be initialised\n");
    return client::kExitFailed;
  }
  // Servers call back (shutdown requests, data changes) without the
  // client's credentials being checked: identify-level, no authentication.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                       nullptr, EOAC_NONE, nullptr);
  int result = client::kExitFailed;
  try {
    result = Run(request);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "opc_client: out of memory\n");
  }
  std::fflush(stdout);
  CoUninitialize();
  return result;
}
