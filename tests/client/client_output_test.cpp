// The console client's formatting, alone: how names, values, qualities and
// records are printed in each output form.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "opc_client/output.h"
#include "opc_client/value_text.h"

namespace client {
namespace {

// Fixed inputs go straight to the formatting functions and the returned strings are compared
// exactly, with no server involved. Non-ASCII text is given as UTF-8 bytes in hex escapes. The
// tests go from single names and padding, through whole records, to values, qualities and times.
// Value tests take a typed VARIANT from one helper and fill in its data themselves; those that
// hold an array clear it when done.
TEST(ClientNames, AreBareOnlyWhenTheyCannotBeMisread) {
  const struct {
    const char* name;
    // A slash forces quotes only when this is true: "A/B" is quoted with it, "A/B.C" stays bare
    // without it.
    bool inTree;
    const char* shown;
  } cases[] = {
      {"Boiler1.Pump1.Speed", false, "Boiler1.Pump1.Speed"},
      {"", false, "\"\""},
      {"Trail.", false, "\"Trail.\""},
      {".Lead", false, "\".Lead\""},
      {"Two words", false, "\"Two words\""},
      {"Tab\tName", false, "\"Tab\\tName\""},
      {"Line\nEnd", false, "\"Line\\nEnd\""},
      {"Bell\x07", false, "\"Bell\\x07\""},
      {"Say \"hi\"", false, "\"Say \\\"hi\\\"\""},
      {"back\\slash", false, "\"back\\\\slash\""},
      {"A/B.C", false, "A/B.C"},
      {"A/B", true, "\"A/B\""},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       false,
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      // A C1 control character (U+0085) is escaped like the C0 ones.
      {"x\xC2\x85y", false, "\"x\\x85y\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayName(c.name, c.inTree), c.shown) << c.name;
}

TEST(ClientColumns, AlignByCodePointsNotBytes) {
  // The literal is split because a hex escape takes in every hex digit after it, and "e" is one.
  // The seven bytes here make five code points.
  EXPECT_EQ(CodePoints("Gr\xC3\xB6\xC3\x9F"
                       "e"),
            5u);
  EXPECT_EQ(CodePoints("\xE2\x80\xA6"), 1u);
  EXPECT_EQ(CodePoints("\xF0\x9F\x94\xA5!"), 2u);
  // A malformed byte counts as one.
  EXPECT_EQ(CodePoints("a\xFF"
                       "b"),
            3u);
  // Five code points need three spaces to reach 8; counting the seven bytes would add only one.
  EXPECT_EQ(PadTo("Gr\xC3\xB6\xC3\x9F"
                  "e",
                  8),
            "Gr\xC3\xB6\xC3\x9F"
            "e   ");
  EXPECT_EQ(PadTo("Low", 8), "Low     ");
  // Never run into the next column.
  EXPECT_EQ(PadTo("LongerThanWidth", 4), "LongerThanWidth ");
}

TEST(ClientCsvAndJson, QuoteWhatTheirSyntaxNeeds) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(JsonString("Tab\tName"), "\"Tab\\tName\"");
  EXPECT_EQ(JsonString("q\"b\\"), "\"q\\\"b\\\\\"");
  EXPECT_EQ(JsonString("\x01"), "\"\\u0001\"");
  EXPECT_EQ(JsonString("Gr\xC3\xB6\xC3\x9F"
                       "e"),
            "\"Gr\xC3\xB6\xC3\x9F"
            "e\"");
}

TEST(ClientRecords, AreOneLineInEachForm) {
  const std::vector<Field> fields = {Name("Odd.Tab\tName"), Number("2.5"), Text("a,b")};
  const std::vector<Records::Column> columns = {{"item", 16}, {"value", 6}, {"note", 0}};
  // The quoted name is 15 characters with its escape, so one space fills the 16; "2.5" gets three
  // to fill 6. The last column, of width 0, gets no trailing space.
  EXPECT_EQ(Records(Format::kText, columns).Line(fields), "\"Odd.Tab\\tName\" 2.5   a,b");
  EXPECT_EQ(Records(Format::kCsv, columns).Line(fields), "Odd.Tab\tName,2.5,\"a,b\"");
  EXPECT_EQ(Records(Format::kJson, columns).Line(fields),
            "{\"item\":\"Odd.Tab\\tName\",\"value\":2.5,\"note\":\"a,b\"}");
  // A number with no text is null in JSON, never an empty value.
  EXPECT_EQ(Records(Format::kJson, {{"n", 0}}).Line({Number("")}), "{\"n\":null}");
}

// Sets only the type tag, so the caller must store the matching member before the value is
// formatted or cleared.
VARIANT Scalar(VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  return v;
}

TEST(ClientValues, AreFormattedByType) {
  VARIANT flag = Scalar(VT_BOOL);
  flag.boolVal = VARIANT_TRUE;
  EXPECT_EQ(ValueText(flag), "true");
  VARIANT when = Scalar(VT_DATE);
  // Day 45292 is 2024-01-01, .25 of a day is 06:00, and 0.5 / 86400 adds half a second.
  when.date = 45292.25 + 0.5 / 86400.0;
  EXPECT_EQ(ValueText(when), "2024-01-01 06:00:00.500");
  when.date = 45292.0 + 86399.9996 / 86400.0;  // the last millisecond of the day stays in it
  EXPECT_EQ(ValueText(when), "2024-01-01 23:59:59.999");
  VARIANT single = Scalar(VT_R4);
  single.fltVal = 42.25f;
  EXPECT_EQ(ValueText(single), "42.25");
  EXPECT_EQ(ValueField(single).kind, Field::kNumber);
  VARIANT error = Scalar(VT_ERROR);
  error.scode = static_cast<SCODE>(0xC0040007);
  EXPECT_EQ(ValueText(error), "0xC0040007");
  // A hex code is not a valid JSON number, so it has to be a text field to come out quoted.
  EXPECT_EQ(ValueField(error).kind, Field::kText);
}

TEST(ClientValues, ArraysShowTheirElementsUpToTen) {
  VARIANT numbers = Scalar(VT_ARRAY | VT_I4);
  numbers.parray = SafeArrayCreateVector(VT_I4, 0, 12);
  for (LONG i = 0; i < 12; ++i) SafeArrayPutElement(numbers.parray, &i, &i);
  EXPECT_EQ(ValueText(numbers), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, \xE2\x80\xA6 (2 more)]");
  VariantClear(&numbers);

  VARIANT texts = Scalar(VT_ARRAY | VT_BSTR);
  texts.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
  const WCHAR* words[] = {L"a,b", L"c"};
  // This array's lower bound is 1, so its indexes are 1 and 2 while the words start at 0.
  // SafeArrayPutElement copies the string, so the loop frees its own.
  for (LONG i = 1; i <= 2; ++i) {
    BSTR word = SysAllocString(words[i - 1]);
    SafeArrayPutElement(texts.parray, &i, word);
    SysFreeString(word);
  }
  EXPECT_EQ(ValueText(texts), "[\"a,b\", \"c\"]");
  EXPECT_EQ(TypeText(texts.vt), "BSTR[]");
  VariantClear(&texts);

  VARIANT empty = Scalar(VT_ARRAY | VT_R8);
  empty.parray = SafeArrayCreateVector(VT_R8, 0, 0);
  EXPECT_EQ(ValueText(empty), "[]");
  VariantClear(&empty);
}

TEST(ClientQualities, ShowStatusLimitAndTheWholeWord) {
  const struct {
    // The low two bits are the limit and the next six the status: 0x0056 is 01 0101 10, uncertain
    // with substatus 5 and limit 2, high.
    WORD quality;
    const char* status;
    const char* limit;
    const char* code;
  } cases[] = {
      {0x00C0, "good", "none", "0x00C0"},
      {0x00C1, "good", "low", "0x00C1"},
      {0x0056, "uncertain, EGU exceeded", "high", "0x0056"},
      {0x001B, "bad, communication failure", "constant", "0x001B"},
      // A substatus the client has no name for keeps the status.
      {0x00E4, "good", "none", "0x00E4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QualityText(c.quality), c.status) << c.code;
    EXPECT_EQ(LimitText(c.quality), c.limit) << c.code;
    EXPECT_EQ(QualityCode(c.quality), c.code);
  }
}

TEST(ClientTimes, HaveMilliseconds) {
  // The third value, 6, is the day of the week, which the conversion ignores; the day is the 2
  // after it.
  SYSTEMTIME t{2027, 1, 6, 2, 19, 32, 8, 7};
  FILETIME time{};
  ASSERT_TRUE(SystemTimeToFileTime(&t, &time));
  EXPECT_EQ(TimeText(time), "2027-01-02 19:32:08.007");
}

}  // namespace
}  // namespace client
