// Reading back what the console client prints for scripts: its lines, CSV
// records and JSON Lines objects, each parsed as a script's reader would
// and refused when it does not hold to its syntax.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orv::xproc {

// The lines of `text`, split at LF (a CR stays part of its line).
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// One CSV record of one line (quoted fields with doubled quotes); false
// when a quote is not closed or stray text follows it.
inline bool ParseCsvLine(const std::string& line, std::vector<std::string>* fields) {
  fields->clear();
  size_t at = 0;
  for (;;) {
    std::string field;
    if (at < line.size() && line[at] == '"') {
      for (++at;; ++at) {
        if (at >= line.size()) return false;
        if (line[at] == '"') {
          if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        field += line[at];
      }
      if (at < line.size() && line[at] != ',') return false;
    } else {
      const size_t end = line.find(',', at);
      field = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (field.find('"') != std::string::npos) return false;
      at = end == std::string::npos ? line.size() : end;
    }
    fields->push_back(field);
    if (at >= line.size()) return true;
    ++at;  // the comma
  }
}

// A JSON value as the client's objects hold them: a string (unescaped), or
// a bare token (number, true, false, null) with `bare` set.
struct JsonValue {
  std::string text;
  bool bare = false;
};

// One flat JSON object on one line, {"key":value,...}; false on any
// syntax error. \uXXXX escapes below 0x80 only (the client writes no other).
inline bool ParseJsonLine(const std::string& line, std::map<std::string, JsonValue>* object) {
  object->clear();
  size_t at = 0;
  auto string = [&](std::string* out) {
    if (at >= line.size() || line[at] != '"') return false;
    for (++at; at < line.size(); ++at) {
      const char c = line[at];
      if (c == '"') {
        ++at;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (++at >= line.size()) return false;
      const char e = line[at];
      if (e == 'n')
        *out += '\n';
      else if (e == 't')
        *out += '\t';
      else if (e == 'r')
        *out += '\r';
      else if (e == '"' || e == '\\' || e == '/')
        *out += e;
      else if (e == 'u' && at + 4 < line.size()) {
        const unsigned long code = std::stoul(line.substr(at + 1, 4), nullptr, 16);
        if (code >= 0x80) return false;
        *out += static_cast<char>(code);
        at += 4;
      } else {
        return false;
      }
    }
    return false;
  };
  if (line.empty() || line[at++] != '{') return false;
  for (;;) {
    std::string key;
    JsonValue value;
    if (!string(&key) || at >= line.size() || line[at++] != ':') return false;
    if (at < line.size() && line[at] == '"') {
      if (!string(&value.text)) return false;
    } else {
      const size_t end = line.find_first_of(",}", at);
      if (end == std::string::npos || end == at) return false;
      value.text = line.substr(at, end - at);
      value.bare = true;
      at = end;
      const bool keyword = value.text == "true" || value.text == "false" || value.text == "null";
      if (!keyword && value.text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    }
    (*object)[key] = value;
    if (at >= line.size()) return false;
    const char next = line[at++];
    if (next == '}') return at == line.size();
    if (next != ',') return false;
  }
}

}  // namespace orv::xproc
