/*
 * Reads a challenge from a text stream, choosing between JSON and DIMACS while the pieces arrive.
 * A first character of '{' sends the rest of the stream to the JSON reader, which gathers the
 * whole text before parsing. Otherwise the DimacsReader that was already fed the earlier pieces
 * carries on with the same stream, so nothing is read twice.
 */
#include "io/challenge_file.hpp"

#include <limits>
#include <new>

#include <fmt/format.h>

#include "challenges/satisfiability/text_forms.hpp"
#include "io/dimacs.hpp"
#include "io/escape.hpp"

namespace zun::host {

namespace {

// The four blanks JSON allows; any other character, a form feed included, ends the search for the
// form.
constexpr std::string_view json_blanks = " \t\r\n";

// text already holds the piece from its '{' on; the loop appends what the stream still has.
Result<ChallengeRead> read_json_challenge(TextStream& stream, std::string text) {
  const std::string name = escaped(stream.name());
  try {
    for (std::string_view piece; !(piece = stream.next()).empty();)
      text += piece;
  } catch (const std::bad_alloc&) {
    return failure(exit_system, "{}: not enough memory for the JSON text", name);
  }
  // An empty piece ends the loop on failure too. Without this test a text cut short would be
  // reported as bad JSON.
  if (stream.failed())
    return failure(exit_bad_input, "{}: {}", name, stream.error());
  satisfiability::ReadResult<satisfiability::Challenge> read = satisfiability::read_challenge(text);
  if (!read)
    return failure(exit_bad_input, "{}: {}", name, read.error);
  // As for DIMACS: variables no literal can name would only make every save enormous.
  constexpr std::uint64_t max_variables = std::numeric_limits<satisfiability::Literal>::max();
  if (read.value->num_variables > max_variables)
    return failure(exit_bad_input,
                   "{}: num_variables {} is above {}, the largest variable a 32-bit literal can "
                   "name",
                   name, read.value->num_variables, max_variables);
  return ChallengeRead{std::move(*read.value), true};
}

// The formula of a DIMACS read, as a challenge read.
Result<ChallengeRead> dimacs_challenge(DimacsResult read) {
  if (!read)
    return std::move(read).failure();
  return ChallengeRead{*std::move(read), false};
}

} // namespace

Result<ChallengeRead> read_challenge_file(const std::string& path, const InputLimits& limits) {
  Result<std::unique_ptr<TextStream>> opened = TextStream::open(path, limits);
  if (!opened)
    return std::move(opened).failure();
  const std::unique_ptr<TextStream>& stream = *opened;
  // Blank pieces go to the DIMACS reader (which counts their lines) until the first character
  // says which form this is.
  DimacsReader reader(stream->name(), stream->size_hint());
  for (std::string_view piece; !(piece = stream->next()).empty();) {
    const std::size_t first = piece.find_first_not_of(json_blanks);
    // Blanks before the brace are dropped: for "\n\n{" first is 2 and the text handed over starts
    // at the brace.
    if (first != std::string_view::npos && piece[first] == '{')
      return read_json_challenge(*stream, std::string(piece.substr(first)));
    // feed stands on the left so that the piece with the first non-blank character still reaches
    // the reader before the loop ends.
    if (!reader.feed(piece) || first != std::string_view::npos)
      break;
  }
  // Covers a stream that failed during the search. An empty or all-blank file has not failed and
  // goes on to read_dimacs.
  if (stream->failed())
    return reader.fail_source(stream->error(), stream->over_limit(), stream->out_of_memory());
  return dimacs_challenge(read_dimacs(*stream, reader));
}

} // namespace zun::host
