// A test case's name made from its parameter's text, so ctest lists and reports a case by what
// it holds (GoogleTest allows letters, digits and '_' only).
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

namespace zun::testing {

// Letters and digits kept, each run of other characters one '_', none at either end; "none" for
// a text without letters or digits.
inline std::string test_name(std::string_view text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0)
      name.push_back(c);
    else if (!name.empty() && name.back() != '_')
      name.push_back('_');
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name.empty() ? "none" : name;
}

// Texts that may differ only in their punctuation ("2e9" and 2e9) get the case's index first.
inline std::string test_name(std::size_t index, std::string_view text) {
  return std::to_string(index) + "_" + test_name(text);
}

// The values written one after another, e.g. test_name_of("n", 1000, "wd", 4.2): "n_1000_wd_4_2".
template <class... Values> std::string test_name_of(const Values&... values) {
  std::ostringstream text;
  ((text << values << ' '), ...);
  return test_name(text.str());
}

} // namespace zun::testing
