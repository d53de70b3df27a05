#include "platform/linux/advapi32/registry_format.h"

#include <array>
#include <cstdio>

#include "platform/linux/kernel32/utf8.h"

namespace orv::platform::registry {
namespace {

constexpr std::string_view kHeader = "orvane-registry ";
constexpr std::string_view kHexPrefix = "hex:";

struct TypeName {
  DWORD type;
  std::string_view name;
};
constexpr std::array<TypeName, 9> kTypeNames = {{{0, "none"},
                                                 {1, "sz"},
                                                 {2, "expand_sz"},
                                                 {3, "binary"},
                                                 {4, "dword"},
                                                 {5, "dword_big_endian"},
                                                 {6, "link"},
                                                 {7, "multi_sz"},
                                                 {11, "qword"}}};

bool IsStringType(DWORD type) {
  return type == 1 || type == 2 || type == 7;
}

// ---------------------------------------------------------------------------
// Writing

void AppendUnitEscape(std::string& out, char16_t unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
  out += buffer;
}

void AppendQuoted(std::string& out, std::u16string_view units) {
  out += '"';
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    switch (c) {
      case u'\\':
        out += "\\\\";
        continue;
      case u'"':
        out += "\\\"";
        continue;
      case u'\0':
        out += "\\0";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      AppendUnitEscape(out, c);
    } else if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      AppendUtf8(out, CombineSurrogates(c, units[i + 1]));
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUnitEscape(out, c);
    } else {
      AppendUtf8(out, c);
    }
  }
  out += '"';
}

void AppendType(std::string& out, DWORD type) {
  for (const auto& entry : kTypeNames) {
    if (entry.type == type) {
      out += entry.name;
      return;
    }
  }
  out += std::to_string(type);
}

void AppendData(std::string& out, const RegValue& value) {
  if (IsStringType(value.type) && value.data.size() % 2 == 0) {
    std::u16string units(value.data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    }
    AppendQuoted(out, units);
    return;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kHexPrefix;
  for (BYTE b : value.data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
}

void AppendKey(std::string& out, Root root, KeyPath& path, const RegKey& key) {
  out += "key ";
  out += RootName(root);
  for (const auto& component : path) {
    out += ' ';
    AppendQuoted(out, component);
  }
  out += '\n';
  for (const auto& value : key.values()) {
    out += "value ";
    AppendQuoted(out, value.name);
    out += ' ';
    AppendType(out, value.type);
    out += ' ';
    AppendData(out, value);
    out += '\n';
  }
  for (const RegKey* subkey : key.Subkeys()) {
    path.push_back(subkey->name());
    AppendKey(out, root, path, *subkey);
    path.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Reading

// A cursor over one line (without its '\n').
class LineCursor {
 public:
  explicit LineCursor(std::string_view line) : line_(line) {}

  bool AtEnd() const { return pos_ == line_.size(); }
  bool Consume(std::string_view literal) {
    if (line_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }
  bool Peek(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
  // Up to the next space or the end of the line.
  std::string_view Word() {
    const size_t end = std::min(line_.find(' ', pos_), line_.size());
    std::string_view word = line_.substr(pos_, end - pos_);
    pos_ = end;
    return word;
  }
  bool Quoted(std::u16string* out);

 private:
  bool Escape(std::u16string* out);
  bool Utf8(std::u16string* out);
  int HexDigit() {
    if (pos_ >= line_.size()) return -1;
    const char c = line_[pos_++];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string_view line_;
  size_t pos_ = 0;
};

bool LineCursor::Quoted(std::u16string* out) {
  out->clear();
  if (!Consume("\"")) return false;
  while (pos_ < line_.size()) {
    const unsigned char c = static_cast<unsigned char>(line_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!Escape(out)) return false;
    } else if (c < 0x20 || c == 0x7F) {
      return false;
    } else if (c < 0x80) {
      out->push_back(c);
      ++pos_;
    } else if (!Utf8(out)) {
      return false;
    }
  }
  return false;  // no closing quote
}

bool LineCursor::Escape(std::u16string* out) {
  if (pos_ >= line_.size()) return false;
  switch (line_[pos_++]) {
    case '\\':
      out->push_back(u'\\');
      return true;
    case '"':
      out->push_back(u'"');
      return true;
    case '0':
      out->push_back(u'\0');
      return true;
    case 't':
      out->push_back(u'\t');
      return true;
    case 'n':
      out->push_back(u'\n');
      return true;
    case 'r':
      out->push_back(u'\r');
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  unsigned unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigit();
    if (digit < 0) return false;
    unit = unit << 4 | static_cast<unsigned>(digit);
  }
  out->push_back(static_cast<char16_t>(unit));
  return true;
}

// One well-formed UTF-8 sequence (no overlong forms, no encoded surrogates,
// nothing above U+10FFFF), appended as one or two UTF-16 units.
bool LineCursor::Utf8(std::u16string* out) {
  const unsigned char lead = static_cast<unsigned char>(line_[pos_]);
  size_t length;
  char32_t cp;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  if (pos_ + length > line_.size()) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(line_[pos_ + i]);
    if ((next & 0xC0) != 0x80) return false;
    cp = cp << 6 | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos_ += length;
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
  return true;
}

bool ParseType(std::string_view word, DWORD* type) {
  for (const auto& entry : kTypeNames) {
    if (entry.name == word) {
      *type = entry.type;
      return true;
    }
  }
  if (word.empty() || word.size() > 10) return false;
  unsigned long long number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 0xFFFFFFFFull) return false;
  *type = static_cast<DWORD>(number);
  return true;
}

bool ParseHex(std::string_view digits, std::vector<BYTE>* data) {
  if (digits.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  data->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = nibble(digits[i]);
    const int lo = nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    data->push_back(static_cast<BYTE>(hi << 4 | lo));
  }
  return true;
}

bool ValidKeyName(const std::u16string& name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength && name.find(u'\\') == std::u16string::npos &&
         name.find(u'\0') == std::u16string::npos;
}

class StoreParser {
 public:
  explicit StoreParser(RegTree* tree) : tree_(tree) {}

  bool KeyLine(LineCursor& cursor) {
    Root root;
    if (!RootFromName(cursor.Word(), &root)) return false;
    KeyPath path;
    std::u16string component;
    while (!cursor.AtEnd()) {
      if (!cursor.Consume(" ") || !cursor.Quoted(&component) || !ValidKeyName(component)) return false;
      path.push_back(component);
    }
    if (path.empty()) {
      if (root_seen_[static_cast<size_t>(root)]) return false;
      root_seen_[static_cast<size_t>(root)] = true;
      current_ = &tree_->root(root);
      return true;
    }
    const std::u16string last = path.back();
    path.pop_back();
    RegKey* parent = tree_->Find(root, path);
    if (parent == nullptr) return false;  // a key before its parent
    bool created = false;
    current_ = parent->AddSubkey(last, &created);
    return created;
  }

  bool ValueLine(LineCursor& cursor) {
    if (current_ == nullptr) return false;
    std::u16string name;
    if (!cursor.Quoted(&name) || name.size() > kMaxValueNameLength ||
        name.find(u'\0') != std::u16string::npos) {
      return false;
    }
    DWORD type;
    if (!cursor.Consume(" ") || !ParseType(cursor.Word(), &type) || !cursor.Consume(" ")) return false;
    std::vector<BYTE> data;
    if (cursor.Peek('"')) {
      std::u16string units;
      if (!cursor.Quoted(&units)) return false;
      for (char16_t unit : units) {
        data.push_back(static_cast<BYTE>(unit & 0xFF));
        data.push_back(static_cast<BYTE>(unit >> 8));
      }
    } else if (!cursor.Consume(kHexPrefix) || !ParseHex(cursor.Word(), &data)) {
      return false;
    }
    return cursor.AtEnd() && current_->AddValue(name, type, std::move(data));
  }

 private:
  RegTree* tree_;
  RegKey* current_ = nullptr;
  bool root_seen_[kRootCount] = {};
};

ParseStatus ParseHeader(std::string_view line) {
  if (line.substr(0, kHeader.size()) != kHeader) return ParseStatus::not_a_store;
  const std::string_view version = line.substr(kHeader.size());
  if (version.empty() || version.size() > 9) return ParseStatus::not_a_store;
  int number = 0;
  for (char c : version) {
    if (c < '0' || c > '9') return ParseStatus::not_a_store;
    number = number * 10 + (c - '0');
  }
  return number == kStoreFormatVersion ? ParseStatus::ok : ParseStatus::unsupported_version;
}

}  // namespace

ParseStatus ParseStore(std::string_view text, RegTree* tree) {
  *tree = RegTree();
  size_t newline = text.find('\n');
  const ParseStatus header = ParseHeader(text.substr(0, newline));
  if (header != ParseStatus::ok) return header;
  if (newline == std::string_view::npos) return ParseStatus::malformed;

  StoreParser parser(tree);
  size_t pos = newline + 1;
  while ((newline = text.find('\n', pos)) != std::string_view::npos) {
    LineCursor cursor(text.substr(pos, newline - pos));
    pos = newline + 1;
    if (cursor.Consume("end") && cursor.AtEnd()) {
      return pos == text.size() ? ParseStatus::ok : ParseStatus::malformed;
    }
    bool ok;
    if (cursor.Consume("key ")) {
      ok = parser.KeyLine(cursor);
    } else if (cursor.Consume("value ")) {
      ok = parser.ValueLine(cursor);
    } else {
      ok = false;
    }
    if (!ok) return ParseStatus::malformed;
  }
  return ParseStatus::malformed;  // no "end": cut short
}

std::string SerialiseStore(const RegTree& tree) {
  std::string out(kHeader);
  out += std::to_string(kStoreFormatVersion);
  out += '\n';
  for (size_t i = 0; i < kRootCount; ++i) {
    const Root root = static_cast<Root>(i);
    const RegKey& key = tree.root(root);
    KeyPath path;
    if (!key.values().empty()) {
      AppendKey(out, root, path, key);
      continue;
    }
    for (const RegKey* subkey : key.Subkeys()) {
      path.push_back(subkey->name());
      AppendKey(out, root, path, *subkey);
      path.pop_back();
    }
  }
  out += "end\n";
  return out;
}

}  // namespace orv::platform::registry
