// How the client prints its results: as aligned text columns for a person,
// or as CSV or JSON Lines for a script. Every line ends in LF alone.
//
// The text form prints a name bare when it cannot be misread, and otherwise
// in double quotes with C escapes (\", \\, \t, \n, \r, \xNN): an empty name,
// one with spaces, quotes, backslashes or control characters, a leading or
// trailing '.', and in a tree a '/' (which marks a branch there). Columns are
// aligned by code points, not bytes, so non-ASCII names line up. CSV and JSON
// give every text exactly as the server sent it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace client {

enum class Format { kText, kCsv, kJson };

// One value of a record. A name is escaped in the text form; a number (or
// true/false, null) stands bare in JSON; any other text is a JSON string.
struct Field {
  enum Kind { kText, kName, kNumber };
  std::string text;
  Kind kind = kText;
};
inline Field Text(std::string text) {
  return Field{std::move(text), Field::kText};
}
inline Field Name(std::string text) {
  return Field{std::move(text), Field::kName};
}
inline Field Number(std::string text) {
  return Field{std::move(text), Field::kNumber};
}

// Makes stdout and stderr write LF line ends (the C run time would write
// CRLF on Windows).
void UseLfLineEnds();

// The text form's view of a name (see above). `inTree` also quotes '/'.
std::string DisplayName(const std::string& utf8, bool inTree = false);
// Control characters as C escapes, everything else as it is.
std::string EscapeControls(const std::string& utf8);
// The number of code points of a UTF-8 text.
size_t CodePoints(const std::string& utf8);
// `utf8` followed by spaces up to `width` code points (at least one space
// follows when it is longer, so columns never run together).
std::string PadTo(const std::string& utf8, size_t width);
// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& utf8);
// A JSON string literal, with the escapes JSON requires.
std::string JsonString(const std::string& utf8);

// A command's records, each one line. The CSV form starts with a line of
// the field names; the JSON form is one object per line (JSON Lines), so a
// script can read records as they come. Each line is flushed as written.
class Records {
 public:
  struct Column {
    const char* name;  // the CSV header and the JSON key
    size_t width;      // the text form's column width (0: as long as it is)
  };
  Records(Format format, std::vector<Column> columns);

  // Prints the record; `fields` follow the columns in order.
  void Write(const std::vector<Field>& fields);
  // The heading line, once: the column names in the text form, the CSV
  // header (which the first record prints too when it was not asked for);
  // nothing in JSON.
  void Heading();
  Format format() const { return format_; }

  // The line of a record, as Write prints it (without the CSV header).
  std::string Line(const std::vector<Field>& fields) const;

 private:
  Format format_;
  std::vector<Column> columns_;
  bool headerDone_ = false;
};

// A remark for the person watching (what is watched, a count, the revised
// rate): on stdout in the text form, on stderr with CSV and JSON so that
// stdout holds the records alone.
void Note(Format format, const char* text, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));

}  // namespace client
