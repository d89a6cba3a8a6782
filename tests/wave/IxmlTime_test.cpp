// The time elements of an iXML text moved by a clip's first frame: the values
// between the tags change, every other byte stays, the 64-bit values are split
// into their 32-bit halves, the time stamp is counted at its own rate, and a
// text whose elements cannot be read is left as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "wave/IxmlTime.h"

namespace {

std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}
std::string Reference(const std::string& low, const std::string& high) {
  return Element("BWF_TIME_REFERENCE_LOW", low) + "\n" + Element("BWF_TIME_REFERENCE_HIGH", high);
}
std::string Midnight(const std::string& high, const std::string& low) {
  return Element("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", high) + Element("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", low);
}
std::string Rate(const std::string& rate) { return Element("TIMESTAMP_SAMPLE_RATE", rate); }

// Text around the elements that must come through as it is: a declaration,
// attributes, a comment, CR LF, UTF-8, a NUL, and elements whose names begin
// like those of the time elements.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML>\r\n<!-- take 3 -->\r\n"
    "<PROJECT a=\"1\">Caf\xC3\xA9 &amp; co</PROJECT>\r\n"
    "<BWF_TIME_REFERENCE_LOWER>7</BWF_TIME_REFERENCE_LOWER>\r\n<SPEED>";
const char kTailText[] = "</SPEED>\r\n\t<TIMESTAMP_SAMPLE_RATES>x</TIMESTAMP_SAMPLE_RATES>\r\n</BWFXML>\r\n\0tail";
const std::string kTail(kTailText, sizeof kTailText - 1);

struct MoveCase {
  const char* label;
  std::string xml;  // between kHead and kTail
  std::optional<std::uint64_t> timeReference;
  std::uint64_t firstFrame;
  ULONG fileRate;
  bool read;         // what MoveIxmlTime returns
  std::string want;  // between kHead and kTail afterwards (the same when not read)
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.label; }

class MoveIxmlTimeTable : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveIxmlTimeTable, MovesTheValuesAndKeepsEveryOtherByte) {
  const MoveCase& c = GetParam();
  std::string xml = kHead + c.xml + kTail;
  EXPECT_EQ(MoveIxmlTime(xml, c.timeReference, c.firstFrame, c.fileRate), c.read);
  EXPECT_EQ(xml, kHead + (c.read ? c.want : c.xml) + kTail);
}

INSTANTIATE_TEST_SUITE_P(
    IxmlTime, MoveIxmlTimeTable,
    ::testing::Values(
        // The time reference: bext's new value where one is given, else its own
        // value moved by the first frame.
        MoveCase{"ReferenceTakesTheGivenValue", Reference("1728000000", "0"), 1728012000, 12000, 48000, true,
                 Reference("1728012000", "0")},
        MoveCase{"ReferenceMovesByTheFirstFrame", Reference("1728000000", "0"), std::nullopt, 12000, 48000, true,
                 Reference("1728012000", "0")},
        MoveCase{"GivenValueWinsOverTheElement", Reference("5", "0"), 1000, 12000, 48000, true, Reference("1000", "0")},
        MoveCase{"LowCarriesIntoHigh", Reference("4294967000", "0"), std::nullopt, 1000, 48000, true,
                 Reference("704", "1")},
        MoveCase{"HighIsKeptBelowTheCarry", Reference("4294966295", "3"), std::nullopt, 1000, 48000, true,
                 Reference("4294967295", "3")},
        MoveCase{"GivenValuePastThirtyTwoBits", Reference("1", "0"), (std::uint64_t{5} << 32) + 7, 0, 48000, true,
                 Reference("7", "5")},
        MoveCase{"ElementsInEitherOrder",
                 Element("BWF_TIME_REFERENCE_HIGH", "2") + Element("BWF_TIME_REFERENCE_LOW", "9"), std::nullopt,
                 4294967295u, 48000, true,
                 Element("BWF_TIME_REFERENCE_HIGH", "3") + Element("BWF_TIME_REFERENCE_LOW", "8")},
        MoveCase{"OnlyTheLowHalf", Element("BWF_TIME_REFERENCE_LOW", "10"), std::nullopt, 5, 48000, true,
                 Element("BWF_TIME_REFERENCE_LOW", "15")},
        // The time stamp: at the file's rate where its own is the same or not
        // given, else converted to its rate (rounded down).
        MoveCase{"StampAtTheFileRate", Rate("48000") + Midnight("0", "1728000000"), std::nullopt, 12000, 48000, true,
                 Rate("48000") + Midnight("0", "1728012000")},
        MoveCase{"StampWithoutRate", Midnight("0", "100"), std::nullopt, 12000, 48000, true, Midnight("0", "12100")},
        MoveCase{"StampAtALowerRate", Rate("44100") + Midnight("0", "1587600000"), std::nullopt, 12000, 48000, true,
                 Rate("44100") + Midnight("0", "1587611025")},
        MoveCase{"StampAtAHigherRate", Rate("96000") + Midnight("0", "0"), std::nullopt, 12000, 48000, true,
                 Rate("96000") + Midnight("0", "24000")},
        MoveCase{"StampRateRoundsDown", Rate("44100") + Midnight("0", "0"), std::nullopt, 47999, 48000, true,
                 Rate("44100") + Midnight("0", "44099")},
        MoveCase{"StampLessThanOneOfItsSamples", Rate("44100") + Midnight("0", "0"), std::nullopt, 1, 48000, true,
                 Rate("44100") + Midnight("0", "0")},
        // A product past 64 bits: 2^50 frames at 48 kHz are 2^51 at 96 kHz.
        MoveCase{"StampProductPastSixtyFourBits", Rate("96000") + Midnight("0", "0"), std::nullopt,
                 std::uint64_t{1} << 50, 48000, true, Rate("96000") + Midnight("524288", "0")},
        MoveCase{"StampCarriesIntoHigh", Midnight("2", "4294967295"), std::nullopt, 1, 48000, true, Midnight("3", "0")},
        MoveCase{"RateAfterTheStamp", Midnight("0", "0") + Rate("24000"), std::nullopt, 48000, 48000, true,
                 Midnight("0", "24000") + Rate("24000")},
        // Both at once: the reference follows bext, the stamp its own rate.
        MoveCase{"BothElements", Rate("44100") + Midnight("0", "1587600000") + Reference("1728000000", "0"), 1728012000,
                 12000, 48000, true, Rate("44100") + Midnight("0", "1587611025") + Reference("1728012000", "0")},
        // Nothing there to move, or nothing to move by.
        MoveCase{"NoElements", "<TIMECODE_RATE>25</TIMECODE_RATE>", 99, 12000, 48000, true,
                 "<TIMECODE_RATE>25</TIMECODE_RATE>"},
        MoveCase{"RateAlone", Rate("44100"), 99, 12000, 48000, true, Rate("44100")},
        MoveCase{"SelfClosingElement", "<BWF_TIME_REFERENCE_LOW/>", 99, 12000, 48000, true,
                 "<BWF_TIME_REFERENCE_LOW/>"},
        // An opening tag with attributes is the element all the same; they stay.
        MoveCase{"ElementWithAttributes", "<BWF_TIME_REFERENCE_LOW unit=\"samples\">10</BWF_TIME_REFERENCE_LOW>",
                 std::nullopt, 5, 48000, true, "<BWF_TIME_REFERENCE_LOW unit=\"samples\">15</BWF_TIME_REFERENCE_LOW>"},
        MoveCase{"FirstFrameZero", Reference("1728000000", "0") + Midnight("0", "3"), std::nullopt, 0, 48000, true,
                 Reference("1728000000", "0") + Midnight("0", "3")},
        // Not readable: the text stays as it is, also the elements that could be read.
        MoveCase{"ReferenceNotClosed", Midnight("0", "5") + "<BWF_TIME_REFERENCE_LOW>1728000000", 99, 12000, 48000,
                 false, ""},
        MoveCase{"CloseBeforeOpen", "</BWF_TIME_REFERENCE_HIGH>0<BWF_TIME_REFERENCE_HIGH>", 99, 1, 48000, false, ""},
        MoveCase{"StampNotClosed", Reference("1", "0") + "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0", 99, 1, 48000, false,
                 ""},
        MoveCase{"RateNotClosed", Midnight("0", "5") + "<TIMESTAMP_SAMPLE_RATE>48000", std::nullopt, 1, 48000, false,
                 ""},
        MoveCase{"ReferenceNoNumber", Reference("17280OO000", "0"), 99, 12000, 48000, false, ""},
        MoveCase{"ReferenceNegative", Reference("-5", "0"), std::nullopt, 12000, 48000, false, ""},
        MoveCase{"ReferenceEmpty", Reference("", "0"), 99, 12000, 48000, false, ""},
        MoveCase{"HighNoNumber", Reference("0", "0x1"), 99, 12000, 48000, false, ""},
        MoveCase{"StampPastSixtyFourBits", Midnight("0", "18446744073709551616"), std::nullopt, 1, 48000, false, ""},
        MoveCase{"StampWithAFraction", Midnight("0", "1.5"), std::nullopt, 1, 48000, false, ""},
        MoveCase{"RateZero", Rate("0") + Midnight("0", "5"), std::nullopt, 1, 48000, false, ""},
        MoveCase{"RateNoNumber", Rate("48k") + Midnight("0", "5"), std::nullopt, 1, 48000, false, ""},
        // Comments and CDATA sections hold no elements: they stay as they are,
        // and what they hold does not make the text unreadable.
        MoveCase{"CommentedElementIsLeftAlone", "<!-- " + Reference("1", "0") + " -->" + Reference("10", "0"),
                 std::nullopt, 5, 48000, true, "<!-- " + Reference("1", "0") + " -->" + Reference("15", "0")},
        MoveCase{
            "CdataIsLeftAlone",
            "<![CDATA[" + Element("BWF_TIME_REFERENCE_LOW", "x") + "]]>" + Element("BWF_TIME_REFERENCE_LOW", "10"),
            std::nullopt, 5, 48000, true,
            "<![CDATA[" + Element("BWF_TIME_REFERENCE_LOW", "x") + "]]>" + Element("BWF_TIME_REFERENCE_LOW", "15")},
        MoveCase{"AnUnclosedCommentHidesTheRest", "<!-- " + Reference("zz", "0"), std::nullopt, 5, 48000, true,
                 "<!-- " + Reference("zz", "0")},
        // A moved value that would pass 64 bits leaves the text as it is; a given
        // value needs no room.
        MoveCase{"ReferencePastSixtyFourBits", Reference("4294967295", "4294967295"), std::nullopt, 1, 48000, false,
                 ""},
        MoveCase{"StampMovedPastSixtyFourBits", Midnight("4294967295", "4294967290"), std::nullopt, 6, 48000, false,
                 ""},
        MoveCase{"GivenValueAtTheTop", Reference("4294967295", "4294967295"), 5, 1, 48000, true, Reference("5", "0")}),
    ::testing::PrintToStringParamName());

// An element may be written with blanks around its value.
TEST(MoveIxmlTime, ReadsAValueBetweenBlanks) {
  std::string xml = Element("BWF_TIME_REFERENCE_LOW", " \r\n\t41\t ") + Element("BWF_TIME_REFERENCE_HIGH", "0");
  ASSERT_TRUE(MoveIxmlTime(xml, std::nullopt, 1, 48000));
  EXPECT_NE(xml.find("42"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("41"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>"), std::string::npos) << xml;
}

}  // namespace
