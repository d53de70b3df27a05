// en-US date and time text for the automation conversions.
#include "platform/linux/oleaut32/date_text.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "platform/linux/kernel32/civil_date.h"

namespace orv::platform {

namespace {

constexpr long kEpochDays = -25569;  // 30 December 1899, in days since 1 January 1970

std::u16string Number(long n, int width = 1) {
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return std::u16string(s.begin(), s.end());
}

// Two-digit years fall in 1950..2049, the default window of current Windows.
long ExpandYear(long number, int digits) {
  if (digits > 2) return number;
  return number < 50 ? 2000 + number : 1900 + number;
}

// ---------------------------------------------------------------------------
// Parsing: the text is split into numbers, words and separators.

struct Token {
  enum Kind { kNumber, kWord, kSeparator };
  explicit Token(Kind k) : kind(k) {}
  Kind kind;
  long number = 0;
  int length = 0;  // digits of a number
  std::string word;
  char separator = 0;
};

bool Tokenise(const OLECHAR* p, const OLECHAR* end, std::vector<Token>* tokens) {
  while (p != end) {
    OLECHAR c = *p;
    if (c == ' ' || c == '\t') {
      ++p;
    } else if (c >= '0' && c <= '9') {
      Token t(Token::kNumber);
      for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (t.length++ < 9) t.number = t.number * 10 + (*p - '0');
      }
      tokens->push_back(t);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      Token t(Token::kWord);
      for (; p != end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')); ++p)
        t.word += static_cast<char>(*p | 0x20);
      tokens->push_back(t);
    } else if (c == '/' || c == '-' || c == ':' || c == ',') {
      Token t(Token::kSeparator);
      t.separator = static_cast<char>(c);
      tokens->push_back(t);
      ++p;
    } else {
      return false;
    }
  }
  return true;
}

// January..December by full name or by their first three letters.
int MonthFromWord(const std::string& word) {
  static const char* const kMonths[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    std::string name = kMonths[i];
    if (word == name || word == name.substr(0, 3) || (i == 8 && word == "sept")) return i + 1;
  }
  return 0;
}

bool IsWeekday(const std::string& word) {
  static const char* const kDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                      "thursday", "friday", "saturday"};
  for (const char* day : kDays) {
    std::string name = day;
    if (word == name || word == name.substr(0, 3)) return true;
  }
  return false;
}

struct Parsed {
  bool haveTime = false;
  long hour = 0, minute = 0, second = 0;
  int meridiem = 0;  // 0 none, 1 AM, 2 PM
  std::vector<Token> dateNumbers;
  int month = 0;        // from a month name
  bool dashes = false;  // the date numbers were joined by '-'
};

// Splits tokens into a time (h:mm[:ss] with AM/PM) and the date's parts.
bool Classify(const std::vector<Token>& tokens, Parsed* out) {
  bool afterDateNumber = false;  // the previous token went into dateNumbers
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const bool hourBeforeMeridiem = afterDateNumber && !out->haveTime;
    afterDateNumber = false;
    if (t.kind == Token::kNumber && i + 2 < tokens.size() && tokens[i + 1].kind == Token::kSeparator &&
        tokens[i + 1].separator == ':' && tokens[i + 2].kind == Token::kNumber) {
      if (out->haveTime) return false;
      out->haveTime = true;
      out->hour = t.number;
      out->minute = tokens[i + 2].number;
      i += 2;
      if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::kSeparator &&
          tokens[i + 1].separator == ':' && tokens[i + 2].kind == Token::kNumber) {
        out->second = tokens[i + 2].number;
        i += 2;
      }
    } else if (t.kind == Token::kWord) {
      const bool am = t.word == "am" || t.word == "a";
      if (am || t.word == "pm" || t.word == "p") {
        if (out->meridiem) return false;
        out->meridiem = am ? 1 : 2;
        // "6 PM", "1/1/2000 6 PM": the number just before AM/PM is the hour.
        if (hourBeforeMeridiem) {
          out->haveTime = true;
          out->hour = out->dateNumbers.back().number;
          out->dateNumbers.pop_back();
        }
      } else if (int month = MonthFromWord(t.word)) {
        if (out->month) return false;
        out->month = month;
      } else if (!IsWeekday(t.word)) {
        return false;
      }
    } else if (t.kind == Token::kNumber) {
      out->dateNumbers.push_back(t);
      afterDateNumber = true;
    } else if (t.separator == '-') {
      out->dashes = true;
    } else if (t.separator == ':') {
      return false;
    }
  }
  return true;
}

long ExpandYear(const Token& t) {
  return ExpandYear(t.number, t.length);
}

long CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Works out year, month and day from the date parts (en-US order M/D/Y,
// or Y-M-D when the first number has four digits).
bool ResolveDate(const Parsed& p, long* year, unsigned* month, unsigned* day) {
  const auto& n = p.dateNumbers;
  long y = 0, m = 0, d = 0;
  if (p.month) {
    m = p.month;
    if (n.size() == 1 && n[0].number > 31) {
      d = 1;  // "January 2000"
      y = ExpandYear(n[0]);
    } else if (n.size() == 1) {
      d = n[0].number;
      y = CurrentYear();
    } else if (n.size() == 2) {
      d = n[0].number;  // "January 1, 2000", "1 January 2000"
      y = ExpandYear(n[1]);
    } else {
      return false;
    }
  } else if (n.size() == 3) {
    if (n[0].length >= 3) {
      y = n[0].number;
      m = n[1].number;
      d = n[2].number;
    } else {
      m = n[0].number;
      d = n[1].number;
      y = ExpandYear(n[2]);
    }
  } else if (n.size() == 2) {
    m = n[0].number;
    d = n[1].number;
    y = CurrentYear();
  } else {
    return false;
  }
  if (m > 12 && d <= 12) std::swap(m, d);  // a day-first date
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > static_cast<long>(DaysInMonth(y, m)))
    return false;
  *year = y;
  *month = static_cast<unsigned>(m);
  *day = static_cast<unsigned>(d);
  return true;
}

bool ResolveTime(Parsed* p) {
  if (p->meridiem) {
    if (!p->haveTime) return false;  // AM or PM with no hour before it
    // A 24-hour time keeps its hour whatever AM or PM says; 0:30 PM is 12:30 PM.
    if (p->hour <= 12) p->hour = p->hour % 12 + (p->meridiem == 2 ? 12 : 0);
  }
  return p->hour <= 23 && p->minute <= 59 && p->second <= 59;
}

}  // namespace

std::u16string FormatDateText(DATE date) {
  double whole = std::trunc(date);
  double fraction = std::fabs(date - whole);
  long days = static_cast<long>(whole);
  // The date is written when the day number is not 0, decided before the time
  // rounds: 0.99999999 is "12:00:00 AM", as the system writes it.
  const bool writeDate = days != 0;
  long seconds = std::lround(fraction * 86400.0);
  if (seconds >= 86400) {  // rounds up into the next calendar day
    seconds -= 86400;
    ++days;
  }
  std::u16string dateText;
  if (writeDate) {
    const CivilDate civil = CivilFromDays(days + kEpochDays);
    dateText = Number(civil.month) + u"/" + Number(civil.day) + u"/" + Number(static_cast<long>(civil.year));
  }
  // The time is left out only at exact midnight, not when it rounds to it.
  if (fraction == 0 && writeDate) return dateText;
  long hour = seconds / 3600;
  std::u16string timeText = Number(hour % 12 == 0 ? 12 : hour % 12) + u":" + Number(seconds / 60 % 60, 2) +
                            u":" + Number(seconds % 60, 2) + (hour < 12 ? u" AM" : u" PM");
  return dateText.empty() ? timeText : dateText + u" " + timeText;
}

bool ParseDateText(const OLECHAR* text, size_t length, DATE* out) {
  std::vector<Token> tokens;
  if (!Tokenise(text, text + length, &tokens) || tokens.empty()) return false;
  Parsed parsed;
  if (!Classify(tokens, &parsed) || !ResolveTime(&parsed)) return false;
  double days = 0;
  if (!parsed.dateNumbers.empty() || parsed.month) {
    long y;
    unsigned m, d;
    if (!ResolveDate(parsed, &y, &m, &d)) return false;
    days = static_cast<double>(DaysFromCivil(y, m, d) - kEpochDays);
  } else if (!parsed.haveTime) {
    return false;
  }
  // The parts are added to the day one at a time, as the system's own
  // conversion does, so that both give the same double. Before 30 December
  // 1899 the time counts away from zero.
  const double sign = days < 0 ? -1.0 : 1.0;
  double value = days;
  value += sign * (parsed.hour / 24.0);
  value += sign * (parsed.minute / 1440.0);
  value += sign * (parsed.second / 86400.0);
  *out = value;
  return true;
}

}  // namespace orv::platform
