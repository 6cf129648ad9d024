/*
 * Builds fixed seeds, reads DIMACS text into a Challenge, and prints or checks assignments against
 * one. The reader skips blank and comment lines, needs the header before the first literal, and
 * throws on a missing file or an unterminated clause. The functions share no state; variable v is
 * always element v - 1 of an assignment.
 */
#include "fixtures.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zun::testing {

Seed zero_seed() {
  return Seed{};
}

Seed counting_seed() {
  Seed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(i);
  return seed;
}

Seed tail_ff_seed() {
  Seed seed{};
  for (std::size_t i = 8; i < seed.size(); ++i)
    seed[i] = 0xff;
  return seed;
}

Challenge load_reference_instance(const std::string& file_name, const Seed& seed) {
  const char* source_dir = std::getenv("ZUN_SOURCE_DIR");
  const std::string path =
      std::string(source_dir != nullptr ? source_dir : ".") + "/tests/data/reference/" + file_name;
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot open " + path);
  Challenge challenge;
  challenge.seed = seed;
  std::string line;
  // Lives outside the line loop because only a 0 ends a clause: the lines "1 2" and "-3 0" give
  // the one clause {1, 2, -3}.
  satisfiability::Clause clause;
  bool header = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == 'c')
      continue;
    std::istringstream words(line);
    if (line[0] == 'p') {
      std::string p, cnf;
      std::uint64_t clauses = 0;
      words >> p >> cnf >> challenge.num_variables >> clauses;
      header = true;
      continue;
    }
    if (!header)
      throw std::runtime_error(path + ": clause before the header");
    long long lit = 0;
    while (words >> lit) {
      if (lit == 0) {
        challenge.clauses.push_back(clause);
        clause.clear();
      } else {
        clause.push_back(static_cast<satisfiability::Literal>(lit));
      }
    }
  }
  if (!clause.empty())
    throw std::runtime_error(path + ": last clause lacks its 0");
  return challenge;
}

std::string bits(const std::vector<std::uint8_t>& assignment) {
  std::string out;
  out.reserve(assignment.size());
  for (const std::uint8_t value : assignment)
    out.push_back(value ? '1' : '0');
  return out;
}

bool satisfies(const Challenge& challenge, const std::vector<std::uint8_t>& assignment) {
  for (const auto& clause : challenge.clauses) {
    bool satisfied = false;
    for (const satisfiability::Literal lit : clause) {
      // Widened before negation, so the lowest value of a narrower literal type cannot overflow.
      const std::uint64_t v =
          static_cast<std::uint64_t>(lit < 0 ? -static_cast<std::int64_t>(lit) : lit);
      // A literal naming no variable of the assignment fails the whole check, unless an earlier
      // literal already satisfied its clause.
      if (v == 0 || v > assignment.size())
        return false;
      // Only the value 1 counts as true here, so a 2 satisfies the negative literal, although bits
      // prints it as '1'.
      if ((lit > 0) == (assignment[v - 1] == 1)) {
        satisfied = true;
        break;
      }
    }
    // An empty clause ends up here and fails; a challenge without clauses passes.
    if (!satisfied)
      return false;
  }
  return true;
}

} // namespace zun::testing
