// The DIMACS reader: the layouts real files have, and the first fault of a malformed one named
// with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include "io/dimacs.hpp"

namespace zun::host {
namespace {

using satisfiability::Clause;

std::string fixture(const char* name) {
  return std::string(CNF_FILES) + "/" + name;
}

struct FileCase {
  const char* file;
  std::uint64_t num_variables;
  std::vector<Clause> clauses;
};

class WellFormedFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(WellFormedFileTest, ReadsTheFormula) {
  const FileCase& c = GetParam();
  const DimacsResult read = read_dimacs_file(fixture(c.file));
  ASSERT_TRUE(read.challenge) << read.error;
  EXPECT_EQ(read.challenge->num_variables, c.num_variables);
  EXPECT_EQ(read.challenge->clauses, c.clauses);
  EXPECT_EQ(read.challenge->seed, satisfiability::Seed{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, WellFormedFileTest,
    ::testing::Values(
        // The stray 0 after '%' would otherwise be a fourth, empty clause: unsatisfiable.
        FileCase{"benchmark_trailer.cnf", 5, {{1, -5, 4}, {-1, 5, 3, 4}, {-3, -4}}},
        FileCase{"irregular_blanks.cnf", 4, {{1, -2, 3}, {-1, 4}, {2, -3}}},
        FileCase{"empty_clause.cnf", 2, {{1, 2}, {}}}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(ReadDimacsFile, NamesTheFileAndLineOfAFault) {
  const DimacsResult read = read_dimacs_file(fixture("missing_final_zero.cnf"));
  EXPECT_FALSE(read.challenge);
  EXPECT_EQ(read.error, fixture("missing_final_zero.cnf") +
                            ":3: the clause that starts on line 3 does not end with 0");
}

TEST(ReadDimacsFile, MissingFile) {
  const DimacsResult read = read_dimacs_file("/nonexistent/formula.cnf");
  EXPECT_FALSE(read.challenge);
  EXPECT_EQ(read.error, "/nonexistent/formula.cnf: cannot open: No such file or directory");
}

std::string gzip_bytes(std::string_view text) {
  std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string xz_bytes(std::string_view text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                    reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

std::string write_bytes(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// Irregular enough that the compressed data is long and a cut leaves a valid-looking prefix.
std::string irregular_formula() {
  std::string text = "c compressed\np cnf 1000 2000\n";
  std::uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245 + 12345;
    text += std::to_string(x % 1000 + 1) + " -" + std::to_string((x >> 16) % 1000 + 1) + " 0\n";
  }
  return text;
}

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
  ASSERT_TRUE(read.challenge) << read.error;
  ASSERT_EQ(read.challenge->clauses.size(), 2000u);
  const DimacsResult plain = parse_dimacs(text, "plain");
  EXPECT_EQ(read.challenge->clauses, plain.challenge->clauses);
}

TEST_P(CompressedFileTest, TruncatedIsAnErrorNotAShorterFormula) {
  const std::string bytes = GetParam().compress(irregular_formula());
  ASSERT_GT(bytes.size(), 2000u);
  const std::string path =
      write_bytes(std::string(GetParam().label) + "_cut", bytes.substr(0, 2000));
  const DimacsResult read = read_dimacs_file(path);
  EXPECT_FALSE(read.challenge);
  EXPECT_EQ(read.error, path + ": cannot read: the compressed data ends early");
}

TEST_P(CompressedFileTest, DamagedIsAnError) {
  std::string bytes = GetParam().compress(irregular_formula());
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  const std::string path = write_bytes(std::string(GetParam().label) + "_damaged", bytes);
  const DimacsResult read = read_dimacs_file(path);
  EXPECT_FALSE(read.challenge);
  EXPECT_NE(read.error.find(path + ": cannot read: damaged "), std::string::npos) << read.error;
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedFileTest,
                         ::testing::Values(CompressedCase{"gzip", gzip_bytes},
                                           CompressedCase{"xz", xz_bytes}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReadDimacsFile, EveryMemberOfAMultiMemberGzipFile) {
  const std::string path = write_bytes("members", gzip_bytes("p cnf 3 2\n1 -2 0\n") +
                                                      gzip_bytes("2 3 0\n"));
  const DimacsResult read = read_dimacs_file(path);
  ASSERT_TRUE(read.challenge) << read.error;
  EXPECT_EQ(read.challenge->clauses, (std::vector<Clause>{{1, -2}, {2, 3}}));
}

struct TextCase {
  const char* label;
  const char* text;
  const char* error; // the whole message after "f.cnf:"
};

class MalformedTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MalformedTextTest, FirstFaultWithItsLine) {
  const TextCase& c = GetParam();
  const DimacsResult read = parse_dimacs(c.text, "f.cnf");
  EXPECT_FALSE(read.challenge);
  EXPECT_EQ(read.error, std::string("f.cnf:") + c.error);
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
                 "4: a second 'p' header (the first is on line 1)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParseDimacs, NoNewlineAtTheEnd) {
  const DimacsResult read = parse_dimacs("p cnf 2 2\n1 -2 0 2 0", "f.cnf");
  ASSERT_TRUE(read.challenge) << read.error;
  EXPECT_EQ(read.challenge->clauses, (std::vector<Clause>{{1, -2}, {2}}));
}

TEST(ParseDimacs, ZeroVariablesAndClausesIsAFileTheHostThenRefuses) {
  const DimacsResult read = parse_dimacs("p cnf 0 0\n", "f.cnf");
  ASSERT_TRUE(read.challenge) << read.error;
  EXPECT_EQ(read.challenge->num_variables, 0u);
  EXPECT_TRUE(read.challenge->clauses.empty());
}

TEST(ParseDimacs, LargestLiteralIsAccepted) {
  const DimacsResult read = parse_dimacs("p cnf 2147483647 1\n2147483647 -2147483647 0\n", "f");
  ASSERT_TRUE(read.challenge) << read.error;
  EXPECT_EQ(read.challenge->clauses[0], (Clause{2147483647, -2147483647}));
}

} // namespace
} // namespace zun::host
