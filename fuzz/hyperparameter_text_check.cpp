/*
 * Runs the plug-in's hyperparameter reader and the independent JSON recogniser on the same bytes
 * and reports any disagreement over whether they are acceptable; an empty result means the two
 * agree.
 */
#include <string_view>

#include "checks.hpp"
#include "hyperparameter_text.hpp"
#include "json_oracle.hpp"

namespace zun::fuzz {

std::string check_hyperparameter_text(Bytes input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  bool accepted = false;
  std::string fault;
  // Whatever the reader throws counts as a refusal, so a text that both sides refuse passes.
  try {
    (void)binary::parse_hyperparameters(text);
    accepted = true;
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "a fault of unknown kind";
  }
  const bool expected = is_hyperparameter_object(text, binary::max_hyperparameter_depth);
  if (accepted == expected)
    return {};
  return accepted ? "the reader accepted a text that is not one JSON object within 127 levels"
                  : "the reader refused a JSON object within 127 levels: " + fault;
}

} // namespace zun::fuzz
