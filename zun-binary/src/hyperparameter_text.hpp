// The hyperparameter text: one JSON object, read strictly.
#pragma once

#include <string_view>

#include "satisfiability/vorant/mod.hpp"

namespace zun::binary {

// The deepest nesting accepted, the outer object being level 1.
inline constexpr int max_hyperparameter_depth = 127;

// Parses the text as one JSON object into a map (a repeated key keeps its later value).
// Throws (a fault) when the text is empty, is not an object, has a syntax error, nests deeper
// than max_hyperparameter_depth or has anything but whitespace after the object.
vorant::HyperparameterMap parse_hyperparameters(std::string_view text);

} // namespace zun::binary
