// The one escaping of outside text (file names, plug-in messages, hyperparameter texts) before
// it is printed in a line of ours.
#include <gtest/gtest.h>

#include <string>

#include "io/escape.hpp"

namespace {

TEST(Escaped, ControlCharactersAndBackslashAreWrittenOut) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain/path.cnf", "plain/path.cnf"},
      {"inj\ns UNSATISFIABLE\nc", "inj\\ns UNSATISFIABLE\\nc"},
      {"a\nb\tc\x1b[0m\\d\x7f", "a\\nb\\tc\\x1b[0m\\\\d\\x7f"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"cr\rlf", "cr\\rlf"},
      {"\xc2\x9b"
       "31m C1",
       "\\u009b31m C1"}, // CSI as a C1 control
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\xc2", "\xc2"}, // a lone lead byte is no control
  };
  for (const Case& c : cases)
    EXPECT_EQ(zun::host::escaped(c.text), c.shown) << c.shown;
}

} // namespace
