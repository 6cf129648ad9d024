/*
 * Pins down which texts parse_hyperparameters accepts and what map it returns for them, by feeding
 * it small JSON texts and looking at the result. The tests share no state and can run in any
 * order. Refusals are checked only as "something was thrown", so the exception's type and message
 * are left open here.
 */
#include <gtest/gtest.h>

#include <string>

#include "hyperparameter_text.hpp"

namespace {

using zun::binary::parse_hyperparameters;

// The innermost "{}" is itself a level, so both loops start at 1: levels = 3 gives {"a":{"a":{}}}.
// Values of 1 and below all give "{}".
std::string nested_objects(int levels) {
  std::string text;
  for (int i = 1; i < levels; ++i)
    text += "{\"a\":";
  text += "{}";
  for (int i = 1; i < levels; ++i)
    text += "}";
  return text;
}

TEST(HyperparameterText, AcceptsObjectsWithTheFourWhitespaceCharacters) {
  const auto map = parse_hyperparameters(" \t{\"a\": 1}\r\n ");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("a"), 1);
}

TEST(HyperparameterText, EmptyObjectGivesAnEmptyMap) {
  EXPECT_TRUE(parse_hyperparameters("{}").empty());
}

TEST(HyperparameterText, LaterDuplicateKeyWins) {
  const auto map = parse_hyperparameters(R"({"a": 1, "a": 2})");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("a"), 2);
}

// The raw string hands the parser the escape itself, which comes back as the UTF-8 bytes c3 a9.
// They sort last only if bytes compare as unsigned: B is 42, a is 61, b is 62.
TEST(HyperparameterText, KeysAreInByteOrder) {
  const auto map = parse_hyperparameters(R"({"b": 1, "B": 2, "\u00e9": 3, "a": 4})");
  std::string keys;
  for (const auto& [key, value] : map)
    keys += key + ",";
  EXPECT_EQ(keys, "B,a,b,\xc3\xa9,");
}

TEST(HyperparameterText, NumbersFollowTheValueModel) {
  const auto map = parse_hyperparameters(
      R"({"u": 18446744073709551615, "i": -9223372036854775808, "big": 18446744073709551616,
          "f": 1.5, "e": 1e3, "s": "x", "t": true, "n": null, "arr": [1], "o": {}})");
  EXPECT_TRUE(map.at("u").is_number_unsigned());
  // is_number_integer is also true for unsigned values, so the second half is what shows that the
  // value is stored as signed.
  EXPECT_TRUE(map.at("i").is_number_integer() && !map.at("i").is_number_unsigned());
  // One above the largest 64-bit unsigned value, so it falls back to floating point instead of
  // failing.
  EXPECT_TRUE(map.at("big").is_number_float());
  EXPECT_TRUE(map.at("f").is_number_float());
  EXPECT_TRUE(map.at("e").is_number_float());
  EXPECT_TRUE(map.at("s").is_string());
  EXPECT_TRUE(map.at("t").is_boolean());
  EXPECT_TRUE(map.at("n").is_null());
  EXPECT_TRUE(map.at("arr").is_array());
  EXPECT_TRUE(map.at("o").is_object());
}

TEST(HyperparameterText, NestingLimitIs127Levels) {
  EXPECT_EQ(parse_hyperparameters(nested_objects(127)).size(), 1u);
  EXPECT_ANY_THROW(parse_hyperparameters(nested_objects(128)));
  // Brackets inside strings are text, not nesting.
  EXPECT_NO_THROW(parse_hyperparameters("{\"k\": \"" + std::string(300, '[') + "\"}"));
}

TEST(HyperparameterText, RefusesWhatIsNotOneObject) {
  const char* refused[] = {
      "",                   // empty
      "   ",                // only spaces
      "[1, 2]",             // an array
      "1",                  // a number
      "{\"a\": 1} x",       // trailing characters
      "{\"a\": 1}{}",       // two objects
      "{\"a\": 1,}",        // trailing comma
      "{'a': 1}",           // not JSON quotes
      "\f{}",               // form feed is not whitespace here
      "{\"a\": 1",          // unterminated
      "{\"a\": \"\xff\"}",  // not UTF-8
      "{\"a\": 01}",        // leading zero
      "{\"a\": NaN}",       // no such literal
      "{\"a\": 1} // note", // no comments
  };
  for (const char* text : refused)
    EXPECT_ANY_THROW(parse_hyperparameters(text)) << "accepted: " << text;
}

} // namespace
