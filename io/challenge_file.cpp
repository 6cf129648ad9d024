#include "io/challenge_file.hpp"

#include <limits>
#include <new>

#include <fmt/format.h>

#include "challenges/satisfiability/text_forms.hpp"
#include "io/dimacs.hpp"
#include "io/escape.hpp"

namespace zun::host {

namespace {

constexpr std::string_view json_blanks = " \t\r\n";

ChallengeRead read_json_challenge(TextStream& stream, std::string text) {
  const std::string name = escaped(stream.name());
  try {
    for (std::string_view piece; !(piece = stream.next()).empty();)
      text += piece;
  } catch (const std::bad_alloc&) {
    return {std::nullopt, true, fmt::format("{}: not enough memory for the JSON text", name), true};
  }
  if (stream.failed())
    return {std::nullopt, true, fmt::format("{}: {}", name, stream.error())};
  satisfiability::ReadResult<satisfiability::Challenge> read = satisfiability::read_challenge(text);
  if (!read)
    return {std::nullopt, true, fmt::format("{}: {}", name, read.error)};
  // As for DIMACS: variables no literal can name would only make every save enormous.
  constexpr std::uint64_t max_variables = std::numeric_limits<satisfiability::Literal>::max();
  if (read.value->num_variables > max_variables)
    return {std::nullopt, true,
            fmt::format("{}: num_variables {} is above {}, the largest variable a 32-bit literal "
                        "can name",
                        name, read.value->num_variables, max_variables)};
  return {std::move(read.value), true, {}};
}

} // namespace

ChallengeRead read_challenge_file(const std::string& path, const InputLimits& limits) {
  std::string error;
  const std::unique_ptr<TextStream> stream = TextStream::open(path, limits, error);
  if (!stream)
    return {std::nullopt, false, std::move(error)};
  // Blank pieces go to the DIMACS reader (which counts their lines) until the first character
  // says which form this is.
  DimacsReader reader(stream->name(), stream->size_hint());
  for (std::string_view piece; !(piece = stream->next()).empty();) {
    const std::size_t first = piece.find_first_not_of(json_blanks);
    if (first != std::string_view::npos && piece[first] == '{')
      return read_json_challenge(*stream, std::string(piece.substr(first)));
    if (!reader.feed(piece) || first != std::string_view::npos)
      break;
  }
  if (stream->failed())
    return {std::nullopt, false, reader.fail_source(stream->error(), stream->over_limit()).error,
            stream->out_of_memory()};
  DimacsResult read = read_dimacs(*stream, reader);
  return {std::move(read.challenge), false, std::move(read.error), read.out_of_memory};
}

} // namespace zun::host
