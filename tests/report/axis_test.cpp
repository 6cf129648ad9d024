// Axis ticks: round values, one notation per axis, a bounded count whatever the range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/axis.hpp"

using namespace zun::report;

namespace {

// The labels, "·" for a tick drawn without one.
std::string joined(const Scale& scale) {
  std::string text;
  for (const std::string& label : scale.labels)
    text += (text.empty() ? "" : " ") + (label.empty() ? std::string("·") : label);
  return text;
}

// Superscript digits and the superscript minus are multi-byte in UTF-8, so the byte after "10" has
// its high bit set: "10⁻³" is a power label, while "10", "100" and "10.5" are plain numbers.
bool is_power_label(const std::string& label) {
  return label.rfind("10", 0) == 0 && label.size() > 2 && (label[2] & 0x80) != 0;
}

} // namespace

TEST(LinearScale, LabelsEveryTickInOneNotation) {
  struct Case {
    double low, high;
    std::string labels, unit;
  };
  const Case cases[] = {
      {0, 1, "0.0 0.2 0.4 0.6 0.8 1.0", ""}, {0, 72, "0 20 40 60 80", ""},
      {3, 5, "3.0 3.5 4.0 4.5 5.0", ""},     {0, 2.5e9, "0.0 0.5 1.0 1.5 2.0 2.5", "× 10⁹"},
      {0, 0.0004, "0 1 2 3 4", "× 10⁻⁴"},    {-50, 50, "-60 -40 -20 0 20 40 60", ""},
      {7, 7, "6.0 6.5 7.0 7.5 8.0", ""}, // a single value gets room around it
  };
  for (const Case& c : cases) {
    // The 5 guides the tick count without fixing it: -50 to 50 widens to -60 to 60 in steps of 20,
    // which gives seven ticks.
    const Scale scale = linear_scale(c.low, c.high, 5);
    EXPECT_EQ(joined(scale), c.labels) << c.low << ".." << c.high;
    EXPECT_EQ(scale.unit, c.unit) << c.low << ".." << c.high;
    // The slack is relative to the bound, so a bound of 0 gets none.
    EXPECT_LE(scale.low, c.low + 1e-12L * std::abs(c.low));
    EXPECT_GE(scale.high, c.high - 1e-12L * std::abs(c.high));
  }
}

// Every log axis of a page labels its powers of ten the one way, narrow or wide, from the decade
// of its lowest value.
TEST(LogScale, LabelsPowersOfTenAlone) {
  struct Case {
    double low, high;
    std::string labels;
  };
  // Both ends move out to whole decades, and a very wide range labels only some of them: 60
  // decades get a label every ten.
  const Case cases[] = {
      {0.0012, 0.08, "10⁻³ · · 10⁻² · · 10⁻¹"},
      {0.001, 5, "10⁻³ 10⁻² 10⁻¹ 10⁰ 10¹"},
      {3, 7, "10⁰ · · 10¹"},
      {1e-4, 100000, "10⁻⁴ 10⁻³ 10⁻² 10⁻¹ 10⁰ 10¹ 10² 10³ 10⁴ 10⁵"},
      {3e5, 2e9, "10⁵ 10⁶ 10⁷ 10⁸ 10⁹ 10¹⁰"},
      {1e-30, 1e30, "10⁻³⁰ 10⁻²⁰ 10⁻¹⁰ 10⁰ 10¹⁰ 10²⁰ 10³⁰"},
  };
  for (const Case& c : cases) {
    const Scale scale = log_scale(c.low, c.high);
    EXPECT_EQ(joined(scale), c.labels) << c.low << ".." << c.high;
  }
}

TEST(LogScale, EndsAtAFixedHighValueItself) {
  // With the flag set the axis stops at 5, so 10⁰ is the last label; the low end still moves down
  // to 10⁻³, which becomes fraction 0.
  const Scale scale = log_scale(0.0015, 5, true);
  EXPECT_EQ(joined(scale), "10⁻³ 10⁻² 10⁻¹ 10⁰");
  // A narrow one keeps its unlabelled ticks up to the end, none beyond.
  EXPECT_EQ(joined(log_scale(0.0012, 0.03, true)), "10⁻³ · · 10⁻² ·");
  EXPECT_NEAR(double(scale.fraction(5)), 1.0, 1e-12);
  EXPECT_NEAR(double(scale.fraction(0.001)), 0.0, 1e-12);
}

TEST(Scales, KeepFewTicksOverTheWholeRangeOfDoubles) {
  // These ranges strain the arithmetic: the width from -largest to largest overflows a double, and
  // neighbouring doubles near 1e18 are 128 apart, so the last range holds just three of them.
  const double largest = std::numeric_limits<double>::max();
  const Scale scales[] = {linear_scale(0, largest, 6), linear_scale(-largest, largest, 6),
                          log_scale(std::numeric_limits<double>::denorm_min(), largest),
                          log_scale(1e-3, largest), linear_scale(1e18, 1e18 + 256, 6)};
  for (const Scale& scale : scales) {
    EXPECT_GE(scale.ticks.size(), 2u);
    EXPECT_LE(scale.ticks.size(), std::size_t(max_ticks));
    // A fatal check, because the loop indexes the labels by tick.
    ASSERT_EQ(scale.labels.size(), scale.ticks.size());
    bool powers = false, plain = false;
    SCOPED_TRACE(joined(scale));
    for (std::size_t k = 0; k < scale.ticks.size(); ++k) {
      EXPECT_TRUE(std::isfinite(scale.ticks[k])) << k;
      EXPECT_EQ(scale.labels[k].find("inf"), std::string::npos) << scale.labels[k];
      EXPECT_EQ(scale.labels[k].find('e'), std::string::npos) << scale.labels[k];
      if (!scale.labels[k].empty())
        (is_power_label(scale.labels[k]) ? powers : plain) = true;
      // Only neighbours are compared; after an unlabelled tick the previous label is empty, so the
      // check passes.
      if (k > 0 && !scale.labels[k].empty())
        EXPECT_NE(scale.labels[k], scale.labels[k - 1]);
    }
    EXPECT_FALSE(powers && plain) << joined(scale);
    EXPECT_TRUE(std::isfinite(scale.fraction(scale.ticks.back())));
  }
}
