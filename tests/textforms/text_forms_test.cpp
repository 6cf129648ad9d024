// The JSON forms of Challenge and SolutionData and the key=value form of Track: round trips and
// the message of every way a text can be refused.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/text_forms.hpp"

using namespace zun::satisfiability;

namespace {

// Byte i of the seed has the value i, so a swapped or shifted byte shows. The digits are lower
// case because the written text is compared with them exactly.
constexpr const char* counting_seed =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The seed is valid and comes first, so the outcome depends on the fields given. They are pasted
// in unescaped, which lets a case close the object early: the one named "trailing" ends in "} [}".
std::string challenge_text(const std::string& fields) {
  return std::string("{\"seed\": \"") + counting_seed + "\", " + fields + "}";
}

// The name becomes part of the test's name, so it must be unique within its suite and consist of
// letters, digits and '_'.
struct RefusedText {
  const char* name;
  std::string text;
  const char* message; // a part of the error that says what is wrong
};

// Prints the case's name in listings and failures, in place of a dump of the struct. It is found
// by argument-dependent lookup and so belongs beside RefusedText.
void PrintTo(const RefusedText& c, std::ostream* out) {
  *out << c.name;
}

// Shared by the three suites of refused texts; without it GoogleTest would number the cases.
std::string case_name(const testing::TestParamInfo<RefusedText>& info) {
  return info.param.name;
}

// A template, so that one check serves Challenge, SolutionData and Track. A failed ASSERT_FALSE
// leaves this helper but not the calling test, which goes on to its next statement.
template <class T> void expect_refused(const ReadResult<T>& read, const char* message) {
  ASSERT_FALSE(read);
  EXPECT_NE(read.error.find(message), std::string::npos) << read.error;
}

} // namespace

TEST(ChallengeText, RoundTripsEveryField) {
  Challenge challenge;
  for (std::size_t i = 0; i < challenge.seed.size(); ++i)
    challenge.seed[i] = static_cast<std::uint8_t>(i);
  // 2^31 does not fit a signed 32-bit integer, so the count has to be carried in a wider type than
  // the literals. It also admits variable 2147483647, the largest a literal can name.
  challenge.num_variables = std::uint64_t(1) << 31;
  // The empty clause and the repeated literal have to come back as they are: the text form stores
  // clauses and does not clean them.
  challenge.clauses = {{1, -2, 3}, {}, {-2147483647, 2147483647}, {-1, -1}};

  const std::string text = write_challenge(challenge);
  // The exact text pins the field order and the absence of spaces, which reading it back would not
  // reveal.
  EXPECT_EQ(text, std::string("{\"seed\":\"") + counting_seed +
                      "\",\"num_variables\":2147483648,\"clauses\":[[1,-2,3],[],[-2147483647,"
                      "2147483647],[-1,-1]]}");
  // Exactly a JSON library's compact text of the same object.
  EXPECT_EQ(text, nlohmann::ordered_json({{"seed", counting_seed},
                                          {"num_variables", challenge.num_variables},
                                          {"clauses", std::vector<Clause>(challenge.clauses)}})
                      .dump());
  const ReadResult<Challenge> read = read_challenge(text);
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read.value->seed, challenge.seed);
  EXPECT_EQ(read.value->num_variables, challenge.num_variables);
  EXPECT_EQ(read.value->clauses, challenge.clauses);
}

TEST(ChallengeText, ReadsUpperCaseSeedsAndAnyFieldOrder) {
  // The clauses precede num_variables here, so literal 2 cannot be judged against the count until
  // the later field is known. The bound is inclusive: variable 2 of 2 is accepted.
  const ReadResult<Challenge> read = read_challenge(
      R"({"clauses": [[2]], "num_variables": 2, "seed": "FF00000000000000000000000000000000000000000000000000000000000001"})");
  ASSERT_TRUE(read) << read.error;
  // The first two digits are byte 0 and the last two byte 31, so a reversed seed would fail here.
  EXPECT_EQ(read.value->seed[0], 0xff);
  EXPECT_EQ(read.value->seed[31], 0x01);
  EXPECT_EQ(read.value->clauses, std::vector<Clause>{{2}});
}

// An empty list differs from an absent one: leaving out "clauses" is refused as a missing field.
TEST(ChallengeText, AnEmptyClauseListIsAValidRecord) {
  const ReadResult<Challenge> read =
      read_challenge(challenge_text(R"("num_variables": 5, "clauses": [])"));
  ASSERT_TRUE(read) << read.error;
  EXPECT_TRUE(read.value->clauses.empty());
}

// Adds nothing to the fixture; it gives these cases a suite of their own, apart from the other
// users of RefusedText.
class RefusedChallenge : public testing::TestWithParam<RefusedText> {};

TEST_P(RefusedChallenge, SaysWhatIsWrong) {
  expect_refused(read_challenge(GetParam().text), GetParam().message);
}

// Clauses and literals are counted from 1 in the messages: in [[1], [2, -4]] the fault is at
// clause 2, literal 2. Numeric cases sit just past a limit: 18446744073709551616 is 2^64, and
// 2147483648 and -2147483649 are one outside the signed 32-bit range. -2147483648 does fit but has
// no positive counterpart in that type; its num_variables of 2^32 rules out the upper bound as the
// reason. 1.0 is refused although its value is whole, and 1e999 already fails as JSON because it
// overflows a double.
INSTANTIATE_TEST_SUITE_P(
    ChallengeText, RefusedChallenge,
    testing::Values(
        RefusedText{"array", "[1, 2]", "invalid type: array, expected struct Challenge"},
        RefusedText{"string", "\"seed\"", "invalid type: string, expected struct Challenge"},
        RefusedText{"syntax", "{\"seed\": ", "invalid JSON, expected struct Challenge"},
        RefusedText{"trailing", challenge_text(R"("num_variables": 1, "clauses": []} [)"),
                    "invalid JSON, expected struct Challenge"},
        RefusedText{"numeric_key", challenge_text(R"("num_variables": 1, "clauses": [], "7": 0)"),
                    "invalid type: key \"7\" in struct Challenge, expected field identifier"},
        RefusedText{"spaced_key", challenge_text(R"("num variables": 1, "clauses": [])"),
                    "expected field identifier"},
        RefusedText{"unknown", challenge_text(R"("num_variables": 1, "clauses": [], "colour": 1)"),
                    "unknown field \"colour\" in struct Challenge, expected one of \"seed\", "
                    "\"num_variables\", \"clauses\""},
        RefusedText{"missing", challenge_text(R"("num_variables": 1)"),
                    "missing field \"clauses\" in struct Challenge"},
        RefusedText{"duplicate",
                    challenge_text(R"("num_variables": 1, "num_variables": 9, "clauses": [])"),
                    "duplicate field \"num_variables\" in struct Challenge"},
        RefusedText{"short_seed", R"({"seed": "00ff", "num_variables": 1, "clauses": []})",
                    "field \"seed\" in struct Challenge: expected a string of 64 hex digits"},
        RefusedText{
            "hex_seed",
            R"({"seed": "g00102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1", "num_variables": 1, "clauses": []})",
            "field \"seed\""},
        RefusedText{"number_seed", R"({"seed": 7, "num_variables": 1, "clauses": []})",
                    "field \"seed\""},
        RefusedText{"negative_n", challenge_text(R"("num_variables": -1, "clauses": [])"),
                    "field \"num_variables\" in struct Challenge: expected an unsigned 64-bit "
                    "integer, found -1"},
        RefusedText{"fraction_n", challenge_text(R"("num_variables": 1.5, "clauses": [])"),
                    "expected an unsigned 64-bit integer, found 1.5"},
        RefusedText{"huge_n",
                    challenge_text(R"("num_variables": 18446744073709551616, "clauses": [])"),
                    "expected an unsigned 64-bit integer"},
        RefusedText{
            "clauses_object", challenge_text(R"("num_variables": 1, "clauses": {})"),
            "field \"clauses\" in struct Challenge: expected an array of clauses, found object"},
        RefusedText{"clause_number", challenge_text(R"("num_variables": 1, "clauses": [[1], 1])"),
                    "clause 2 of struct Challenge: expected an array of literals, found 1"},
        RefusedText{"literal_zero", challenge_text(R"("num_variables": 3, "clauses": [[1, 0]])"),
                    "clause 1 of struct Challenge, literal 2: literal 0 does not name a variable"},
        RefusedText{"above_n", challenge_text(R"("num_variables": 3, "clauses": [[1], [2, -4]])"),
                    "clause 2 of struct Challenge, literal 2: variable 4 is above num_variables 3"},
        RefusedText{"no_variables", challenge_text(R"("num_variables": 0, "clauses": [[1]])"),
                    "variable 1 is above num_variables 0"},
        RefusedText{"wide_literal",
                    challenge_text(R"("num_variables": 3, "clauses": [[2147483648]])"),
                    "expected a signed 32-bit integer, found 2147483648"},
        RefusedText{"wide_negative",
                    challenge_text(R"("num_variables": 3, "clauses": [[-2147483649]])"),
                    "expected a signed 32-bit integer, found -2147483649"},
        RefusedText{"lowest_literal",
                    challenge_text(R"("num_variables": 4294967296, "clauses": [[-2147483648]])"),
                    "literal 1: literal -2147483648 does not name a variable"},
        RefusedText{"text_literal", challenge_text(R"("num_variables": 3, "clauses": [["1"]])"),
                    "expected a signed 32-bit integer, found string"},
        RefusedText{"overflowing_literal",
                    challenge_text(R"("num_variables": 3, "clauses": [[1e999]])"),
                    "invalid JSON, expected struct Challenge: "},
        RefusedText{"float_literal", challenge_text(R"("num_variables": 3, "clauses": [[1.0]])"),
                    "expected a signed 32-bit integer, found 1.0"}),
    case_name);

namespace {

// The values are chosen to expose narrowing: fuel_used needs more than 32 bits, fuel_remaining is
// negative, and the two maxima would lose digits if they passed through a double, which is exact
// for whole numbers up to 2^53.
SolutionData sample_data() {
  SolutionData data;
  data.solution = Solution{{1, 0, 0, 1, 1}};
  data.saves = 2;
  data.fuel_used = 123456789012ULL;
  data.fuel_remaining = -5;
  data.signature = std::numeric_limits<std::uint64_t>::max();
  data.memory = {0, 4096, std::numeric_limits<std::int64_t>::max()};
  return data;
}

// The other fields are valid, so the memory object decides the result. It is inserted as raw JSON,
// which lets a case pass an array instead.
std::string data_text(const std::string& memory) {
  return R"({"solution": null, "saves": 1, "fuel_used": 2, "fuel_remaining": 3, "signature": 4, "memory": )" +
         memory + "}";
}

} // namespace

// The same record goes through twice, first with a solution and then without, so the two results
// differ in that optional field alone.
TEST(SolutionDataText, RoundTripsWithAndWithoutASolution) {
  SolutionData data = sample_data();
  ReadResult<SolutionData> read = read_solution_data(write_solution_data(data));
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(*read.value, data);

  data.solution.reset();
  const std::string text = write_solution_data(data);
  // An absent solution is written as an explicit null; the field is not dropped from the object.
  EXPECT_NE(text.find("\"solution\":null"), std::string::npos) << text;
  read = read_solution_data(text);
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(*read.value, data);
}

// A separate suite, because these texts go to read_solution_data and not to read_challenge.
class RefusedSolutionData : public testing::TestWithParam<RefusedText> {};

TEST_P(RefusedSolutionData, SaysWhatIsWrong) {
  expect_refused(read_solution_data(GetParam().text), GetParam().message);
}

// Several texts lack most fields yet are refused for something else, so an unknown or duplicate
// field is reported ahead of a missing one. With only "solution" present, the first absent field,
// "saves", is named. A damaged solution keeps its own message behind the field's name, and errors
// inside "memory" name MemoryCounters instead of the outer struct. 9223372036854775808 is 2^63,
// one above the signed 64-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    SolutionDataText, RefusedSolutionData,
    testing::Values(
        RefusedText{"number", "42", "invalid type: number, expected struct SolutionData"},
        RefusedText{"syntax", "{", "invalid JSON, expected struct SolutionData"},
        RefusedText{"bad_key", R"({"": 1})",
                    "invalid type: key \"\" in struct SolutionData, expected field identifier"},
        RefusedText{"unknown", R"({"outcome": "solved"})",
                    "unknown field \"outcome\" in struct SolutionData"},
        RefusedText{"missing", R"({"solution": null})",
                    "missing field \"saves\" in struct SolutionData"},
        RefusedText{"duplicate", R"({"saves": 1, "saves": 1})",
                    "duplicate field \"saves\" in struct SolutionData"},
        RefusedText{
            "solution_kind",
            R"({"solution": [1, 0], "saves": 1, "fuel_used": 2, "fuel_remaining": 3, "signature": 4, "memory": {}})",
            "field \"solution\" in struct SolutionData: expected a Solution text or null, found "
            "array"},
        RefusedText{
            "solution_text",
            R"({"solution": "not base64!", "saves": 1, "fuel_used": 2, "fuel_remaining": 3, "signature": 4, "memory": {}})",
            "field \"solution\" in struct SolutionData: invalid Solution text"},
        RefusedText{
            "negative_signature",
            R"({"solution": null, "saves": 1, "fuel_used": 2, "fuel_remaining": 3, "signature": -4, "memory": {}})",
            "field \"signature\" in struct SolutionData: expected an unsigned 64-bit integer, "
            "found -4"},
        RefusedText{
            "wide_remaining",
            R"({"solution": null, "saves": 1, "fuel_used": 2, "fuel_remaining": 9223372036854775808, "signature": 4, "memory": {}})",
            "field \"fuel_remaining\" in struct SolutionData: expected a signed 64-bit integer, "
            "found 9223372036854775808"},
        RefusedText{"overflowing_number", R"({"saves": 1e999})",
                    "invalid JSON, expected struct SolutionData: "},
        RefusedText{"memory_kind", data_text("[0, 0, 0]"),
                    "invalid type: array, expected struct MemoryCounters"},
        RefusedText{"memory_field", data_text(R"({"current": 0, "total": 0})"),
                    "missing field \"max\" in struct MemoryCounters"},
        RefusedText{"memory_key", data_text(R"({"current": 0, "total": 0, "max": 0, "peak": 0})"),
                    "unknown field \"peak\" in struct MemoryCounters"}),
    case_name);

TEST(TrackText, KeepsThePairsInTheirOrder) {
  // Values stay text: "1..8" and "100" are neither expanded nor turned into numbers, which is what
  // lets the track be written back unchanged.
  const ReadResult<Track> read = read_track("seeds=1..8,variables=100,mode=fast");
  ASSERT_TRUE(read) << read.error;
  using Entry = std::pair<std::string, std::string>;
  EXPECT_EQ(read.value->entries,
            (std::vector<Entry>{{"seeds", "1..8"}, {"variables", "100"}, {"mode", "fast"}}));
  EXPECT_EQ(read.value->find("variables"), "100");
  // A key that is not there gives nullopt, which a caller can tell apart from a value.
  EXPECT_EQ(read.value->find("missing"), std::nullopt);
  EXPECT_EQ(write_track(*read.value), "seeds=1..8,variables=100,mode=fast");
}

// No text means no pairs, not one pair without '='. This holds for the whole text only: in "a=1,"
// the empty piece after the comma counts as pair 2 and is refused.
TEST(TrackText, AnEmptyTextIsAnEmptyTrack) {
  const ReadResult<Track> read = read_track("");
  ASSERT_TRUE(read) << read.error;
  EXPECT_TRUE(read.value->entries.empty());
  EXPECT_EQ(write_track(*read.value), "");
}

class RefusedTrack : public testing::TestWithParam<RefusedText> {};

// Each error carries both the general form and the particular reason, so the same result is
// checked twice.
TEST_P(RefusedTrack, NamesTheExpectedForm) {
  const ReadResult<Track> read = read_track(GetParam().text);
  expect_refused(read, "expected a string of the form 'key=value,key=value'");
  expect_refused(read, GetParam().message);
}

// Pairs are counted from 1, and empty pieces count: ",a=1" fails at pair 1. In "a=1,b=2,a=3" the
// later occurrence, pair 3, is the one reported. A second '=' is not taken as part of the value,
// so values cannot contain one.
INSTANTIATE_TEST_SUITE_P(
    TrackText, RefusedTrack,
    testing::Values(RefusedText{"no_equals", "mode", "pair 1 has no '='"},
                    RefusedText{"trailing_comma", "a=1,", "pair 2 has no '='"},
                    RefusedText{"leading_comma", ",a=1", "pair 1 has no '='"},
                    RefusedText{"empty_key", "a=1,=2", "pair 2 has an empty key"},
                    RefusedText{"empty_value", "a=", "pair 1 has an empty value"},
                    RefusedText{"second_equals", "a=1=2", "pair 1 has a second '='"},
                    RefusedText{"repeated", "a=1,b=2,a=3", "pair 3 repeats the key \"a\""}),
    case_name);

TEST(TrackText, RefusesToWriteAPairItCouldNotReadBack) {
  // Written out, this would be "a,b=1", which reads as a pair "a" without '=' followed by b=1. The
  // writer has no result to carry an error, so it throws.
  EXPECT_THROW(write_track(Track{{{"a,b", "1"}}}), std::invalid_argument);
  // This would become "a=", which read_track refuses for its empty value.
  EXPECT_THROW(write_track(Track{{{"a", ""}}}), std::invalid_argument);
}
