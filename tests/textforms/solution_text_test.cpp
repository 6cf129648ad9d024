// The Solution text: Base64 of zlib of (version 1, num_variables as 8 bytes little-endian, the
// values packed 8 to a byte, lowest bit first). The layout is checked with a Base64 codec of the
// test's own, and damaged texts must be refused with a reason, never read out of range.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

#include "challenges/satisfiability/text_forms.hpp"

using namespace zun::satisfiability;

namespace {

// A character's index is its six-bit value, 'A' 0 to '/' 63: encode64 indexes by value, decode64
// searches by character.
const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The low count bits of the accumulator are pending; older ones shift out of the top. "A" (0x41)
// gives 'Q' from its upper six bits, 'Q' again from the last two padded with zeros, then "==".
std::string encode64(const std::string& bytes) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  // As unsigned char, a byte above 0x7f does not sign-extend and overwrite the pending bits in the
  // OR.
  for (unsigned char byte : bytes) {
    bits = bits << 8 | byte;
    for (count += 8; count >= 6; count -= 6)
      out.push_back(alphabet[(bits >> (count - 6)) & 63]);
  }
  if (count > 0)
    out.push_back(alphabet[(bits << (6 - count)) & 63]);
  while (out.size() % 4 != 0)
    out.push_back('=');
  return out;
}

// Expects well-formed Base64: a character outside the alphabet is not reported, it just yields
// wrong bytes.
std::string decode64(const std::string& text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // What is pending at the padding is zero fill and is dropped: "QQ==" holds 12 bits, one byte
    // and four spare.
    if (c == '=')
      break;
    bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
    if ((count += 6) >= 8) {
      out.push_back(static_cast<char>((bits >> (count - 8)) & 0xff));
      count -= 8;
    }
  }
  return out;
}

// The buffer starts at zlib's worst-case size; compress then stores the real length in size, which
// the resize needs.
std::string deflate(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// The given size is a capacity and must be at least the inflated length, or uncompress fails.
std::string inflate_all(const std::string& compressed, std::size_t size) {
  std::string out(size, '\0');
  uLongf length = size;
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
            Z_OK);
  out.resize(length);
  return out;
}

// The serialization of a solution of n variables, packed bytes given.
std::string serialized(std::uint64_t n, const std::string& packed, std::uint8_t version = 1) {
  // The count and the packed bytes are not checked against each other, so a case can make them
  // disagree.
  std::string raw(1, static_cast<char>(version));
  for (int k = 0; k < 8; ++k)
    raw.push_back(static_cast<char>((n >> (8 * k)) & 0xff));
  return raw + packed;
}

// The Base64 and zlib layers are valid here, so a refusal has to come from the header or the
// packing.
std::string text_of(const std::string& raw) {
  return encode64(deflate(raw));
}

} // namespace

// Variables 1, 3 and 4 set bits 0, 2 and 3 of the first byte, 0x0d; variables 9 and 10 give 0x03.
// Comparing inflated bytes keeps the test independent of how well zlib compresses.
TEST(SolutionText, PacksVariableOneIntoTheLowestBitBehindTheHeader) {
  const Solution solution{{1, 0, 1, 1, 0, 0, 0, 0, 1, 1}};
  const std::string text = write_solution(solution);
  EXPECT_EQ(inflate_all(decode64(text), 64), serialized(10, std::string("\x0d\x03", 2)));
}

TEST(SolutionText, RoundTripsAtEveryBytePosition) {
  const std::uint32_t seed = 20261222;
  std::mt19937 random(seed);
  // The sizes sit on and beside byte and 64-bit word edges; 0 has a header and no packed bytes.
  for (std::uint64_t n : {0, 1, 7, 8, 9, 63, 64, 65, 1000, 100003}) {
    Solution solution;
    for (std::uint64_t i = 0; i < n; ++i)
      solution.variables.push_back(static_cast<std::uint8_t>(random() & 1));
    const ReadResult<Solution> read = read_solution(write_solution(solution));
    ASSERT_TRUE(read) << "n " << n << " seed " << seed << ": " << read.error;
    EXPECT_EQ(read.value->variables, solution.variables) << "n " << n << " seed " << seed;
  }
}

TEST(SolutionText, WritesAnyNonZeroValueAsTrueAndIgnoresSurroundingSpace) {
  // The five added characters would break the multiple-of-4 length if they were not stripped
  // first.
  const ReadResult<Solution> read =
      read_solution("\n  " + write_solution(Solution{{7, 0, 255}}) + "\r\n");
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read.value->variables, (std::vector<std::uint8_t>{1, 0, 1}));
}

TEST(SolutionText, ALargeAllFalseSolutionStaysShort) {
  const Solution solution{std::vector<std::uint8_t>(1000000, 0)};
  const std::string text = write_solution(solution);
  // Uncompressed, the 125009 bytes would take 166680 Base64 characters.
  EXPECT_LT(text.size(), 2000u);
  const ReadResult<Solution> read = read_solution(text);
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read.value->variables.size(), 1000000u);
}

namespace {

struct DamagedText {
  const char* name;
  std::string text;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamagedText.
void PrintTo(const DamagedText& c, std::ostream* out) {
  *out << c.name;
}

// Twelve true values: the second byte's upper four bits are unused and zero, so the undamaged
// stream is valid.
std::string valid_compressed() {
  return deflate(serialized(12, std::string("\xff\x0f", 2)));
}

} // namespace

class DamagedSolution : public testing::TestWithParam<DamagedText> {};

TEST_P(DamagedSolution, IsRefusedWithAReason) {
  const ReadResult<Solution> read = read_solution(GetParam().text);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error.find("invalid Solution text"), std::string::npos) << read.error;
  EXPECT_NE(read.error.find(GetParam().message), std::string::npos) << read.error;
}

// The cases go inwards from Base64 through zlib to header and packing, each passing the layers
// before its own. In "QR==" the 'R' is 17, whose low four bits are 0001 instead of zero; 100
// variables need 13 bytes, not 2; 0x0f sets bit 3, one past three variables.
INSTANTIATE_TEST_SUITE_P(
    SolutionText, DamagedSolution,
    testing::Values(
        DamagedText{"empty", "", "empty, expected the Base64 encoding"},
        DamagedText{"blank", " \n", "empty"},
        DamagedText{"length", "QUJD=", "Base64 length 5 is not a multiple of 4"},
        DamagedText{"character", "QU!D", "character '!' at offset 2 is not Base64"},
        DamagedText{"inner_padding", "Q=JD", "at offset 1 is not Base64"},
        DamagedText{"all_padding", "====", "at offset 0 is not Base64"},
        DamagedText{"padding_bits", "QR==", "bits after the last Base64 byte are not zero"},
        DamagedText{"not_zlib", encode64("plain bytes, no zlib here"), "corrupt compressed data"},
        DamagedText{"flipped_byte",
                    [] {
                      std::string c = valid_compressed();
                      // The values still inflate correctly, so the checksum alone reveals this
                      // damage.
                      c[c.size() - 2] ^= 0x40; // inside the Adler-32 check
                      return encode64(c);
                    }(),
                    "corrupt compressed data"},
        DamagedText{"truncated",
                    [] {
                      std::string c = valid_compressed();
                      // Five bytes are the four of the checksum and one of the deflate data before
                      // it.
                      return encode64(c.substr(0, c.size() - 5));
                    }(),
                    "the compressed data ends early"},
        DamagedText{"trailing", encode64(valid_compressed() + "junk"),
                    "data after the end of the compressed stream"},
        DamagedText{"no_header", text_of(std::string("\x01\x05", 2)), "shorter than its header"},
        DamagedText{"version", text_of(serialized(8, "\x01", 2)), "unknown format version 2"},
        DamagedText{"short_packing", text_of(serialized(100, "\x01\x02")),
                    "2 packed bytes for 100 variables"},
        DamagedText{"huge_count", text_of(serialized(std::uint64_t(1) << 62, "\x01")),
                    "1 packed bytes for 4611686018427387904 variables"},
        DamagedText{"long_packing", text_of(serialized(8, "\x01\x02")),
                    "more packed values than the header's variable count"},
        DamagedText{"stray_bits", text_of(serialized(3, "\x0f")),
                    "bits past the last variable are set"}),
    [](const testing::TestParamInfo<DamagedText>& info) { return std::string(info.param.name); });
