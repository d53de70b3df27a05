/*
 * Shapes texts for the three output forms and writes records to stdout. Records::Write has Line
 * build the whole line, and Line picks the escaping for each field from the form and the field's
 * kind. The text form's helpers step through UTF-8 with CodePointAt, so quoting, escaping and
 * padding agree on where a character starts. The only state is headerDone_, which keeps the
 * heading from printing twice. UseLfLineEnds has to run before the first output for every line to
 * end in LF.
 */
#include "output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdarg>

namespace client {
namespace {

bool IsContinuationByte(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The code point that starts at `at` (at least one byte is taken), and its
// length; a malformed byte stands for itself.
unsigned CodePointAt(const std::string& text, size_t at, size_t* length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  // The top bits of the first byte give the length: 110 means two bytes, 1110 three, 11110 four.
  // Anything else from 0x80 up is malformed and counts as one.
  size_t count = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 1;
  // A sequence cut off by the end of the text is taken as a single byte, so the loop below does
  // not read past the end.
  if (at + count > text.size()) count = 1;
  // The mask clears the length bits. For the bytes C3 A9, 0xC3 & 0x1F is 3, and the loop makes (3
  // << 6) | 0x29 = 0xE9.
  unsigned point = count == 1 ? lead : lead & (0x7F >> count);
  for (size_t i = 1; i < count; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuationByte(next)) {
      *length = 1;
      // Only the first byte is used up, so the byte that broke the sequence is examined next as a
      // start of its own.
      return lead;
    }
    point = (point << 6) | (next & 0x3F);
  }
  *length = count;
  return point;
}

// A malformed byte from 0x80 to 0x9F counts as a control character too, because CodePointAt
// returns it as its own value.
bool IsControl(unsigned point) {
  return point < 0x20 || point == 0x7F || (point >= 0x80 && point < 0xA0);
}

// C escapes for control characters, and with `escapeQuotes` (inside
// quotes) a backslash before '"' and '\\'.
std::string Escaped(const std::string& text, bool escapeQuotes) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t length = 1;
    const unsigned point = CodePointAt(text, at, &length);
    if (point == '\t') {
      out += "\\t";
    } else if (point == '\n') {
      out += "\\n";
    } else if (point == '\r') {
      out += "\\r";
    } else if (IsControl(point)) {
      char hex[12];
      std::snprintf(hex, sizeof hex, point < 0x100 ? "\\x%02X" : "\\u%04X", point);
      out += hex;
    } else if (escapeQuotes && (point == '"' || point == '\\')) {
      out += '\\';
      out += static_cast<char>(point);
    } else {
      // Copies the bytes rather than the code point, which keeps multi-byte characters intact.
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

bool NeedsQuotes(const std::string& text, bool inTree) {
  // The empty test must come first: front() and back() need at least one character.
  if (text.empty() || text.front() == '.' || text.back() == '.') return true;
  for (size_t at = 0; at < text.size();) {
    size_t length = 1;
    const unsigned point = CodePointAt(text, at, &length);
    if (point == ' ' || point == '"' || point == '\\' || IsControl(point) || (inTree && point == '/'))
      return true;
    at += length;
  }
  return false;
}

}  // namespace

void UseLfLineEnds() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::string DisplayName(const std::string& utf8, bool inTree) {
  if (!NeedsQuotes(utf8, inTree)) return utf8;
  return "\"" + Escaped(utf8, true) + "\"";
}

std::string EscapeControls(const std::string& utf8) {
  return Escaped(utf8, false);
}

size_t CodePoints(const std::string& utf8) {
  size_t count = 0;
  for (size_t at = 0; at < utf8.size(); ++count) {
    size_t length = 1;
    CodePointAt(utf8, at, &length);
    at += length;
  }
  return count;
}

// With width 6, a text of four code points gets two spaces; one of six gets one space and pushes
// the rest of its line one place to the right.
std::string PadTo(const std::string& utf8, size_t width) {
  const size_t points = CodePoints(utf8);
  return utf8 + std::string(points < width ? width - points : 1, ' ');
}

std::string CsvField(const std::string& utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    // A quote within the field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Going byte by byte is enough, since the escaped characters are ASCII and their bytes do not
// occur inside a multi-byte UTF-8 sequence.
std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Records::Records(Format format, std::vector<Column> columns)
    : format_(format), columns_(std::move(columns)) {}

std::string Records::Line(const std::vector<Field>& fields) const {
  std::string line;
  for (size_t i = 0; i < fields.size() && i < columns_.size(); ++i) {
    const Field& field = fields[i];
    // Uses the same two bounds as the loop, so the line is closed properly even when fields and
    // columns differ in number.
    const bool last = i + 1 == fields.size() || i + 1 == columns_.size();
    switch (format_) {
      case Format::kText: {
        const std::string shown =
            field.kind == Field::kName ? DisplayName(field.text) : EscapeControls(field.text);
        line += last || columns_[i].width == 0 ? shown + (last ? "" : " ") : PadTo(shown, columns_[i].width);
        break;
      }
      case Format::kCsv:
        line += CsvField(field.text) + (last ? "" : ",");
        break;
      case Format::kJson:
        // A number is written bare and unchecked, so its text must already be valid JSON; an empty
        // one becomes null, since a key needs a value.
        line += (i == 0 ? "{" : "") + JsonString(columns_[i].name) + ":" +
                (field.kind != Field::kNumber ? JsonString(field.text)
                 : field.text.empty()         ? "null"
                                              : field.text) +
                (last ? "}" : ",");
        break;
    }
  }
  return line;
}

void Records::Heading() {
  if (headerDone_ || format_ == Format::kJson) return;
  headerDone_ = true;
  std::vector<Field> names;
  // Sent through Line as ordinary texts, the names get the same padding or CSV quoting as the
  // records below them.
  for (const Column& column : columns_) names.push_back(Text(column.name));
  std::printf("%s\n", Line(names).c_str());
}

void Records::Write(const std::vector<Field>& fields) {
  if (format_ == Format::kCsv) Heading();
  std::printf("%s\n", Line(fields).c_str());
  std::fflush(stdout);
}

// `text` is a printf format, so text that may hold a percent sign belongs in an argument.
void Note(Format format, const char* text, ...) {
  FILE* to = format == Format::kText ? stdout : stderr;
  va_list arguments;
  va_start(arguments, text);
  std::vfprintf(to, text, arguments);
  va_end(arguments);
  std::fflush(to);
}

}  // namespace client
