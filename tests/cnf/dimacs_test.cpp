// The DIMACS reader: the layouts real files have, and the first fault of a malformed one named
// with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "compressed.hpp"
#include "io/dimacs.hpp"
#include "io/escape.hpp"

namespace zun::host {
namespace {

using satisfiability::Clause;

// CNF_FILES has to be a string supplied by the build. Tests also use this function to build the
// expected messages, because a message starts with the path exactly as it was passed in.
std::string fixture(const char* name) {
  return std::string(CNF_FILES) + "/" + name;
}

// The failure's message, empty for a formula read.
std::string error_of(const DimacsResult& read) {
  return read ? std::string() : read.failure().message;
}

// One file on disk and the formula it must give. Clauses are compared in file order, and an empty
// inner list stands for a real empty clause, not for a missing one.
struct FileCase {
  const char* file;
  std::uint64_t num_variables;
  std::vector<Clause> clauses;
};

class WellFormedFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(WellFormedFileTest, ReadsTheFormula) {
  const FileCase& c = GetParam();
  const DimacsResult read = read_dimacs_file(fixture(c.file));
  ASSERT_TRUE(read) << read.failure().message;
  EXPECT_EQ(read->num_variables, c.num_variables);
  EXPECT_EQ(read->clauses, c.clauses);
  EXPECT_EQ(read->seed, satisfiability::Seed{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, WellFormedFileTest,
    ::testing::Values(
        // The stray 0 after '%' would otherwise be a fourth, empty clause: unsatisfiable.
        FileCase{"benchmark_trailer.cnf", 5, {{1, -5, 4}, {-1, 5, 3, 4}, {-3, -4}}},
        FileCase{"irregular_blanks.cnf", 4, {{1, -2, 3}, {-1, 4}, {2, -3}}},
        FileCase{"empty_clause.cnf", 2, {{1, 2}, {}}}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in a parameter name, so the suffix
      // is cut at the first dot: "empty_clause.cnf" becomes "empty_clause".
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(ReadDimacsFile, NamesTheFileAndLineOfAFault) {
  const DimacsResult read = read_dimacs_file(fixture("missing_final_zero.cnf"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().exit_status, exit_bad_input);
  EXPECT_EQ(read.failure().message, fixture("missing_final_zero.cnf") +
                                        ":3: the clause that starts on line 3 does not end with 0");
}

TEST(ReadDimacsFile, MissingFile) {
  const DimacsResult read = read_dimacs_file("/nonexistent/formula.cnf");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().exit_status, exit_bad_input);
  EXPECT_EQ(read.failure().message,
            "/nonexistent/formula.cnf: cannot open: No such file or directory");
}

using testing::bzip2_bytes;
using testing::gzip_bytes;
using testing::xz_bytes;
using testing::zstd_bytes;

// Writes the bytes to a temporary file and returns its path. Nothing deletes the file, and a
// second call with the same name in one process replaces the first content, so a test must finish
// reading before it reuses a name.
std::string write_bytes(const std::string& name, const std::string& bytes) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // Compressed data holds zero bytes, so the length comes from the string and not from a
  // terminator; the binary mode above likewise keeps line-end bytes unchanged.
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// Irregular enough that the compressed data is long and a cut leaves a valid-looking prefix.
std::string irregular_formula() {
  // The declared counts must agree with the loop below: 2000 passes give 2000 clauses, and the
  // remainders modulo 1000 plus 1 stay within 1 to 1000.
  std::string text = "c compressed\np cnf 1000 2000\n";
  std::uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and every run
    // produces the same text. The first step gives 3554416254.
    x = x * 1103515245 + 12345;
    // Adding 1 keeps a literal from being 0, which would end the clause early. With x = 3554416254
    // the first number is 254 + 1 = 255 and the second is 54236 % 1000 + 1 = 237, so the first
    // clause is "255 -237 0".
    text += std::to_string(x % 1000 + 1) + " -" + std::to_string((x >> 16) % 1000 + 1) + " 0\n";
  }
  return text;
}

// The label does more than name the test: it goes into file names and into the expected "trailing
// data after the ... data" message, so it must be spelled as the reader spells the format.
struct CompressedCase {
  const char* label;
  std::string (*compress)(std::string_view);
};

class CompressedFileTest : public ::testing::TestWithParam<CompressedCase> {};

// Told apart by content: the file names carry no suffix.
TEST_P(CompressedFileTest, ReadsTheFormula) {
  const std::string text = irregular_formula();
  const std::string path =
      write_bytes(std::string(GetParam().label) + "_whole", GetParam().compress(text));
  const DimacsResult read = read_dimacs_file(path);
  ASSERT_TRUE(read) << read.failure().message;
  ASSERT_EQ(read->clauses.size(), 2000u);
  const DimacsResult plain = parse_dimacs(text, "plain");
  EXPECT_EQ(read->clauses, plain->clauses);
}

TEST_P(CompressedFileTest, TruncatedIsAnErrorNotAShorterFormula) {
  const std::string bytes = GetParam().compress(irregular_formula());
  ASSERT_GT(bytes.size(), 2000u);
  const std::string path =
      write_bytes(std::string(GetParam().label) + "_cut", bytes.substr(0, 2000));
  const DimacsResult read = read_dimacs_file(path);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.failure().message, path + ": cannot read: the compressed data ends early");
}

TEST_P(CompressedFileTest, DamagedIsAnError) {
  std::string bytes = GetParam().compress(irregular_formula());
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  const std::string path = write_bytes(std::string(GetParam().label) + "_damaged", bytes);
  const DimacsResult read = read_dimacs_file(path);
  EXPECT_FALSE(read);
  EXPECT_NE(read.failure().message.find(path + ": cannot read: damaged "), std::string::npos)
      << read.failure().message;
}

// Every member (stream, frame) is read; what follows the last must be another of the same format
// or nothing: garbage, or another format, is refused rather than ignored.
TEST_P(CompressedFileTest, EveryMemberAndNothingElse) {
  const CompressedCase& c = GetParam();
  const std::string two = c.compress("p cnf 3 2\n1 -2 0\n") + c.compress("2 3 0\n");
  const DimacsResult read = read_dimacs_file(write_bytes(std::string(c.label) + "_two", two));
  ASSERT_TRUE(read) << read.failure().message;
  EXPECT_EQ(read->clauses, (std::vector<Clause>{{1, -2}, {2, 3}}));

  const std::string other = std::string(c.label) == "gzip" ? xz_bytes("c\n") : gzip_bytes("c\n");
  std::vector<std::string> trailing{"trailing bytes\n", other};
  if (std::string(c.label) != "xz") // where zero bytes are stream padding
    trailing.emplace_back(4, '\0');
  for (const std::string& after : trailing) {
    const std::string path = write_bytes(std::string(c.label) + "_trailing", two + after);
    const DimacsResult refused = read_dimacs_file(path);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.failure().message,
              path + ": cannot read: trailing data after the " + c.label + " data");
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedFileTest,
                         ::testing::Values(CompressedCase{"gzip", gzip_bytes},
                                           CompressedCase{"xz", xz_bytes},
                                           CompressedCase{"bzip2", bzip2_bytes},
                                           CompressedCase{"zstd", zstd_bytes}),
                         [](const auto& info) { return std::string(info.param.label); });

// zlib's account of damaged gzip bytes, as its own inflate gives it.
std::string zlib_reason(const std::string& bytes) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<unsigned int>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<unsigned int>(out.size());
  const int code = inflate(&stream, Z_FINISH);
  std::string reason = code == Z_DATA_ERROR && stream.msg != nullptr ? stream.msg : "no error";
  inflateEnd(&stream);
  return reason;
}

// Damage in a gzip file is told in zlib's words (the Python module's reader gives the same): a
// member's trailer holds the CRC-32 and the length of its text, and a text that matches neither
// is damaged, not read; damage inside the deflate data is named as zlib names it.
TEST(ReadDimacsFile, GzipDamageIsToldInZlibsWords) {
  const std::string member = gzip_bytes(irregular_formula());
  struct Damage {
    std::size_t at;     // the byte whose low bit is flipped
    std::string reason; // "" : zlib's own, computed
  };
  const Damage damages[] = {
      {member.size() - 8, "incorrect data check"},   // the CRC's first byte
      {member.size() - 1, "incorrect length check"}, // the length's last byte
      {2, "unknown compression method"},
      {member.size() / 3, ""},
      {member.size() / 2, ""},
      {20, ""},
  };
  for (const Damage& damage : damages) {
    std::string bytes = member;
    bytes[damage.at] = static_cast<char>(bytes[damage.at] ^ 1);
    const std::string reason = damage.reason.empty() ? zlib_reason(bytes) : damage.reason;
    ASSERT_NE(reason, "no error") << damage.at;
    const std::string path = write_bytes("damaged_member", bytes);
    const DimacsResult read = read_dimacs_file(path);
    EXPECT_FALSE(read) << damage.at;
    EXPECT_EQ(read.failure().message, path + ": cannot read: damaged gzip data (" + reason + ")")
        << damage.at;
  }
}

// From a pipe the file cannot be read again: the damage is still refused, with the decoder's own
// reason.
TEST(ReadDimacsFile, GzipDamageFromAPipeIsRefused) {
  std::string bytes = gzip_bytes(irregular_formula());
  bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 1); // the CRC
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_damaged_fifo";
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  });
  const DimacsResult read = read_dimacs_file(path);
  writer.join();
  std::remove(path.c_str());
  EXPECT_FALSE(read);
  EXPECT_EQ(read.failure().message,
            path + ": cannot read: damaged gzip data (incorrect data check)");
}

// xz streams may be followed by stream padding, zero bytes four at a time.
TEST(ReadDimacsFile, XzStreamPadding) {
  const std::string stream = xz_bytes("p cnf 1 1\n1 0\n");
  const DimacsResult padded =
      read_dimacs_file(write_bytes("padded", stream + std::string(8, '\0')));
  EXPECT_TRUE(padded) << padded.failure().message;
  const std::string path = write_bytes("odd_padding", stream + std::string(3, '\0'));
  EXPECT_EQ(error_of(read_dimacs_file(path)),
            path + ": cannot read: damaged xz data (stream padding not a multiple of 4 bytes)");
}

// The text after decompression is bounded, whatever its form; the limit is named with the line
// it was reached on (here the last byte, on line 4), not the line of the piece it fell in.
TEST(ReadDimacsFile, TextBeyondTheLimitIsRefused) {
  const std::string text = "p cnf 2 3\n1 2 0\n-1 2 0\n1 -2 0\n";
  for (const auto& [label, bytes] : {std::pair{"plain", text}, std::pair{"gzip", gzip_bytes(text)},
                                     std::pair{"zstd", zstd_bytes(text)}}) {
    const std::string path = write_bytes(std::string("limit_") + label, bytes);
    EXPECT_TRUE(read_dimacs_file(path, {text.size()})) << label;
    EXPECT_EQ(error_of(read_dimacs_file(path, {text.size() - 1})),
              path + ":4: the text goes on past " + std::to_string(text.size() - 1) +
                  " bytes, the most --max-input-bytes allows")
        << label;
  }
}

// A UTF-8 byte-order mark before the text is dropped, compressed or not.
TEST(ReadDimacsFile, ByteOrderMark) {
  const std::string text = "\xef\xbb\xbfp cnf 2 1\n1 -2 0\n";
  for (const std::string& bytes : {text, xz_bytes(text)}) {
    const DimacsResult read = read_dimacs_file(write_bytes("bom", bytes));
    ASSERT_TRUE(read) << read.failure().message;
    EXPECT_EQ(read->clauses, (std::vector<Clause>{{1, -2}}));
  }
}

struct TextCase {
  const char* label;
  // Held as a C string, so a case ends at its first zero byte and cannot contain one.
  const char* text;
  const char* error; // the whole message after "f.cnf:"
};

class MalformedTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MalformedTextTest, FirstFaultWithItsLine) {
  const TextCase& c = GetParam();
  const DimacsResult read = parse_dimacs(c.text, "f.cnf");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().message, std::string("f.cnf:") + c.error);
  EXPECT_EQ(read.failure().exit_status, exit_bad_input);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedTextTest,
    ::testing::Values(
        TextCase{"empty", "", "1: no 'p cnf' header"},
        TextCase{"only_comments", "c one\nc two\n", "2: no 'p cnf' header"},
        TextCase{"clause_before_header", "c x\n1 2 0\np cnf 2 1\n",
                 "2: clause before the 'p cnf' header"},
        TextCase{"not_cnf", "p dnf 2 1\n1 2 0\n",
                 "1: malformed header: expected 'p cnf VARIABLES CLAUSES'"},
        TextCase{"header_missing_count", "p cnf 2\n1 2 0\n",
                 "1: malformed header: expected 'p cnf VARIABLES CLAUSES'"},
        TextCase{"header_extra_word", "p cnf 2 1 7\n1 2 0\n",
                 "1: malformed header: expected 'p cnf VARIABLES CLAUSES'"},
        TextCase{"header_glued", "pcnf 2 1\n1 2 0\n",
                 "1: malformed header: expected 'p cnf VARIABLES CLAUSES'"},
        TextCase{"header_negative", "p cnf -2 1\n1 2 0\n",
                 "1: the variable count '-2' is not a non-negative integer"},
        TextCase{"header_not_a_number", "p cnf 2 x\n1 2 0\n",
                 "1: the clause count 'x' is not a non-negative integer"},
        TextCase{"too_many_variables", "p cnf 2147483648 0\n",
                 "1: the variable count 2147483648 is above 2147483647, the largest variable a "
                 "32-bit literal can name"},
        TextCase{"too_many_variables_for_64_bits", "p cnf 99999999999999999999 0\n",
                 "1: the variable count 99999999999999999999 is above 2147483647, the largest "
                 "variable a 32-bit literal can name"},
        TextCase{"too_many_clauses_for_64_bits", "p cnf 2 99999999999999999999\n",
                 "1: the clause count '99999999999999999999' is not a 64-bit non-negative "
                 "integer"},
        TextCase{"second_header", "p cnf 2 1\np cnf 2 1\n1 2 0\n",
                 "2: a second 'p' header (the first is on line 1)"},
        TextCase{"more_clauses", "p cnf 2 1\n1 2 0\n-1 0\n",
                 "3: more clauses than the 1 declared in the header"},
        TextCase{"more_clauses_empty", "p cnf 2 1\n1 2 0 0\n",
                 "2: more clauses than the 1 declared in the header"},
        TextCase{"fewer_clauses", "p cnf 2 3\n1 2 0\n-1 0\n",
                 "3: the header declares 3 clauses but 2 are present"},
        // Nothing near that many clauses is reserved for a header the text cannot back.
        TextCase{"huge_declared_count", "p cnf 5 1000000000000000\n1 0\n",
                 "2: the header declares 1000000000000000 clauses but 1 is present"},
        TextCase{"literal_above_range", "p cnf 2 1\n1 3 0\n",
                 "2: literal 3 is out of range: the header declares 2 variables"},
        TextCase{"negative_above_range", "p cnf 1 1\n-2 0\n",
                 "2: literal -2 is out of range: the header declares 1 variable"},
        TextCase{"literal_overflow", "p cnf 5 1\n99999999999999999999999 0\n",
                 "2: literal 99999999999999999999999 is out of range: the header declares 5 "
                 "variables"},
        TextCase{"int_min", "p cnf 5 1\n-2147483648 0\n",
                 "2: literal -2147483648 is out of range: the header declares 5 variables"},
        TextCase{"missing_final_zero", "p cnf 2 2\n1 2 0\n\n-1\nc end\n",
                 "5: the clause that starts on line 4 does not end with 0"},
        TextCase{"word", "p cnf 2 1\n1 two 0\n",
                 "2: 'two' is not a literal (a signed decimal integer)"},
        TextCase{"plus_sign", "p cnf 2 1\n+1 0\n",
                 "2: '+1' is not a literal (a signed decimal integer)"},
        TextCase{"lone_minus", "p cnf 2 1\n1 - 2 0\n",
                 "2: '-' is not a literal (a signed decimal integer)"},
        TextCase{"decimal_point", "p cnf 2 1\n1.5 0\n",
                 "2: '1.5' is not a literal (a signed decimal integer)"},
        TextCase{"header_inside_clause", "p cnf 2 2\n1 2 0\n1\np cnf 2 2\n",
                 "4: a second 'p' header (the first is on line 1)"},
        // 0 ends a clause; with a sign it is no literal (it used to end the clause all the same).
        TextCase{"minus_zero", "p cnf 2 1\n1 -0 2 0\n",
                 "2: '-0' is not a literal: 0 ends a clause and takes no sign"},
        TextCase{"minus_zeros", "p cnf 2 1\n1 -000\n",
                 "2: '-000' is not a literal: 0 ends a clause and takes no sign"},
        TextCase{"leading_zeros_above_range", "p cnf 2 1\n00000000000000000003 0\n",
                 "2: literal 00000000000000000003 is out of range: the header declares 2 "
                 "variables"},
        // Control characters in a word are shown escaped, not sent to the terminal as they are.
        TextCase{"nul_in_a_word", "p cnf 2 1\n1\x01\x1b[2J 0\n",
                 "2: '1\\x01\\x1b[2J' is not a literal (a signed decimal integer)"},
        TextCase{"cr_ends_lines", "p cnf 2 2\r1 2 0\r\r3 0\r",
                 "4: literal 3 is out of range: the header declares 2 variables"},
        TextCase{"crlf_is_one_line_end", "p cnf 2 2\r\n1 2 0\r\n\r\n3 0\r\n",
                 "4: literal 3 is out of range: the header declares 2 variables"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParseDimacs, NoNewlineAtTheEnd) {
  const DimacsResult read = parse_dimacs("p cnf 2 2\n1 -2 0 2 0", "f.cnf");
  ASSERT_TRUE(read) << read.failure().message;
  EXPECT_EQ(read->clauses, (std::vector<Clause>{{1, -2}, {2}}));
}

TEST(ParseDimacs, ZeroVariablesAndClausesIsAFileTheHostThenRefuses) {
  const DimacsResult read = parse_dimacs("p cnf 0 0\n", "f.cnf");
  ASSERT_TRUE(read) << read.failure().message;
  EXPECT_EQ(read->num_variables, 0u);
  EXPECT_TRUE(read->clauses.empty());
}

TEST(ParseDimacs, LargestLiteralIsAccepted) {
  const DimacsResult read = parse_dimacs("p cnf 2147483647 1\n2147483647 -2147483647 0\n", "f");
  ASSERT_TRUE(read) << read.failure().message;
  EXPECT_EQ(read->clauses[0], (Clause{2147483647, -2147483647}));
}

} // namespace
} // namespace zun::host

namespace zun::host {
namespace {

// What real files hold beside the plain form, read as other DIMACS readers read it.
TEST(ParseDimacs, LeadingZerosAndLineEnds) {
  const DimacsResult read =
      parse_dimacs("p cnf 0003 2\r1 -0000000000002 0\r0000000000003 00\r\n", "f.cnf");
  ASSERT_TRUE(read) << read.failure().message;
  EXPECT_EQ(read->num_variables, 3u);
  EXPECT_EQ(read->clauses, (std::vector<Clause>{{1, -2}, {3}}));
}

// Comment, blank and header lines and single words are bounded; a long clause line is not.
TEST(ParseDimacs, LinesThatHoldNoClauseAreBounded) {
  const std::string over(max_line_bytes + 1, 'x');
  struct Case {
    const char* label;
    std::string text;
    std::string error; // "" : accepted
  };
  std::string long_clause = "p cnf 2 1\n";
  for (std::size_t i = 0; long_clause.size() <= 2 * max_line_bytes; ++i)
    long_clause += i % 2 == 0 ? "1 " : "-2 ";
  long_clause += "0\n";
  const Case cases[] = {
      {"comment", "p cnf 1 1\nc" + over + "\n1 0\n",
       "f.cnf:2: a comment line of more than 1048576 bytes"},
      {"comment_at_the_limit", "p cnf 1 1\nc" + over.substr(2) + "\n1 0\n", ""},
      {"blank", "p cnf 1 1\n" + std::string(max_line_bytes + 1, ' ') + "\n1 0\n",
       "f.cnf:2: a blank line of more than 1048576 bytes"},
      {"header", "p cnf 1 1 " + over + "\n", "f.cnf:1: a header line of more than 1048576 bytes"},
      {"word", "p cnf 1 1\n" + std::string(max_line_bytes + 1, '1') + " 0\n",
       "f.cnf:2: a word of more than 1048576 bytes ('" + std::string(40, '1') + "...')"},
      {"long_clause_line", long_clause, ""},
  };
  for (const Case& c : cases) {
    // In pieces of 64 KiB, as a stream hands them over, and whole.
    DimacsReader reader("f.cnf");
    for (std::size_t at = 0;
         at < c.text.size() && reader.feed(std::string_view(c.text).substr(at, 1 << 16));)
      at += 1 << 16;
    const DimacsResult pieces = reader.finish();
    const DimacsResult whole = parse_dimacs(c.text, "f.cnf");
    EXPECT_EQ(error_of(pieces), c.error) << c.label;
    EXPECT_EQ(error_of(whole), c.error) << c.label;
    EXPECT_EQ(pieces.has_value(), c.error.empty()) << c.label;
  }
}

// However the text is cut into pieces, the reader gives what it gives for the whole text.
TEST(DimacsReader, PiecesOfEverySizeReadAsTheWhole) {
  const char* texts[] = {
      "c a comment\r\np cnf 4 3\n1 -2 0 3\n4 0 -00001\r2 0\n%\n0\n",
      "p cnf 3 2\r\n  1 2 3 0 c\n-3 0",
      "p cnf 3 2\n1 2 0\n-0 3 0\n",
      "p cnf 3 1\n1 2 0 0\n",
      "p cnf 3 1\n1 12345678901234567890 0\n",
      "p cnf 3\n",
  };
  for (const char* text : texts) {
    const DimacsResult whole = parse_dimacs(text, "f.cnf");
    const std::string_view all(text);
    for (std::size_t size = 1; size <= 8; ++size) {
      DimacsReader reader("f.cnf");
      for (std::size_t at = 0; at < all.size() && reader.feed(all.substr(at, size)); at += size) {
      }
      const DimacsResult pieces = reader.finish();
      EXPECT_EQ(error_of(pieces), error_of(whole)) << text << " in pieces of " << size;
      ASSERT_EQ(pieces.has_value(), whole.has_value()) << text;
      if (whole)
        EXPECT_EQ(pieces->clauses, whole->clauses) << text << " / " << size;
    }
  }
}

} // namespace
} // namespace zun::host

namespace zun::host {
namespace {

// The text with every LF made CRLF: such files are read word by word, without the run over
// whole clause lines that LF files get, so the two readings check each other.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// The words of the text that are 0 written with one or more digits: the clauses a valid text
// holds.
std::size_t zero_words(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find_first_of(" \t\f\v\n", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    count += !word.empty() && word.find_first_not_of('0') == std::string_view::npos;
    at = end + 1;
  }
  return count;
}

// A word anywhere on a clause line, with text enough around it for the run over clause lines to
// take or refuse it, reads as it does word by word: the same literals or the same first fault,
// in the same line, whole or in pieces.
TEST(ParseDimacs, ClauseLinesReadAsWordByWord) {
  const char* words[] = {
      "7",
      "0007",
      "-3",
      "1234567",
      "-1234567",
      "12345678",
      "99999999",
      "-9999999",
      "123456789",
      "100000000",
      "00000001",
      "0",
      "00",
      "-0",
      "-00",
      "12a",
      "1\xfa",
      ("1\xff"
       "2"),
      "--1",
      "-",
      "1-",
      "+1",
      "1\f2",
      "1\v",
      "\t5",
  };
  // Every digit in every place, numbers of one to eight digits.
  std::string many;
  std::uint64_t power = 1;
  for (std::uint64_t k = 0, value = 1; k < 400; ++k, value = (value * 7919 + 104729) % 99999999) {
    power = k % 8 == 0 ? 10 : power * 10;
    many += std::to_string(value % power + 1) + (k % 3 == 2 ? " 0 " : " ");
  }
  many += "0";
  const std::string padding = "c " + std::string(40, 'x') + "\n";
  std::size_t read_whole = 0;
  for (const char* word : words) {
    const std::string lines[] = {
        std::string(word) + " 2 3 0",      // first on its line
        "1 " + std::string(word) + " 3 0", // inside
        "1 2 " + std::string(word),        // last before the line end
        "1 2 " + std::string(word) + "\n0",
    };
    for (const std::string& line : lines) {
      const std::string clauses = "1 2 3 0\n" + many + "\n" + line + "\n4 5 6 0\n";
      const std::string text =
          fmt::format("p cnf 99999999 {}\n", zero_words(clauses)) + clauses + padding;
      const DimacsResult lf = parse_dimacs(text, "f.cnf");
      const DimacsResult crlf = parse_dimacs(with_crlf(text), "f.cnf");
      const std::string label = "line '" + escaped(line) + "'";
      EXPECT_EQ(error_of(lf), error_of(crlf)) << label;
      ASSERT_EQ(lf.has_value(), crlf.has_value()) << label;
      if (lf) {
        EXPECT_EQ(lf->clauses, crlf->clauses) << label;
        ++read_whole;
      }
      for (const std::size_t size : {1, 7, 9, 13, 64}) {
        DimacsReader reader("f.cnf");
        for (std::size_t at = 0;
             at < text.size() && reader.feed(std::string_view(text).substr(at, size));)
          at += size;
        const DimacsResult pieces = reader.finish();
        EXPECT_EQ(error_of(pieces), error_of(lf)) << label << " in pieces of " << size;
        if (lf && pieces)
          EXPECT_EQ(pieces->clauses, lf->clauses) << label << " / " << size;
      }
    }
  }
  EXPECT_GE(read_whole, 40u); // most words on most lines make a valid formula
  // And some of them as they must read.
  const DimacsResult seven = parse_dimacs("p cnf 99999999 2\n0007 -1234567 99999999 0\n" +
                                              std::string("-12345678 00000001 0\n") + padding,
                                          "f.cnf");
  ASSERT_TRUE(seven) << error_of(seven);
  EXPECT_EQ(seven->clauses, (std::vector<Clause>{{7, -1234567, 99999999}, {-12345678, 1}}));
  EXPECT_EQ(error_of(parse_dimacs("p cnf 9 1\n1 2 3 12a 0\n" + padding, "f.cnf")),
            "f.cnf:2: '12a' is not a literal (a signed decimal integer)");
  EXPECT_EQ(error_of(parse_dimacs("p cnf 9 2\n1 2 0\n4 5 -0 6 0\n" + padding, "f.cnf")),
            "f.cnf:3: '-0' is not a literal: 0 ends a clause and takes no sign");
  EXPECT_EQ(error_of(parse_dimacs("p cnf 9 2\n1 2 0\n4 5 10 0\n" + padding, "f.cnf")),
            "f.cnf:3: literal 10 is out of range: the header declares 9 variables");
}

} // namespace
} // namespace zun::host
