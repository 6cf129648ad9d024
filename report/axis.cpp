#include "report/axis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zun::report {

namespace {

long double nice_step(long double span, int wanted) {
  const long double raw = span / wanted;
  const long double magnitude = std::pow(10.0L, std::floor(std::log10(raw)));
  for (long double factor : {1.0L, 2.0L, 2.5L, 5.0L})
    if (raw <= factor * magnitude)
      return factor * magnitude;
  return 10 * magnitude;
}

// Digits after the point that tell ticks `step` apart (step > 0).
int decimals_for(long double step) {
  int decimals = 0;
  for (long double scaled = step;
       decimals < 20 && std::abs(scaled - std::round(scaled)) > 1e-6L * scaled; ++decimals)
    scaled *= 10;
  return decimals;
}

std::string fixed(long double value, int decimals) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.*Lf", decimals, value);
  std::string text = buffer;
  if (text.find_first_not_of("-0.") == std::string::npos) // -0.00 is 0.00
    text.erase(0, text[0] == '-' ? 1 : 0);
  return text;
}

} // namespace

long double Scale::fraction(long double value) const {
  const long double v = log ? std::log10(value) : value;
  return high > low ? (v - low) / (high - low) : 0.5L;
}

std::string power_of_ten(int exponent) {
  static const char* const digits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string text = "10";
  if (exponent < 0)
    text += "⁻";
  const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
  for (char digit : magnitude)
    text += digits[digit - '0'];
  return text;
}

Scale linear_scale(double low_value, double high_value, int wanted) {
  long double low = low_value, high = high_value;
  if (!(high > low)) {
    const long double pad = low == 0 ? 1 : std::abs(low) * 0.1L;
    low -= pad;
    high += pad;
  }
  wanted = std::clamp(wanted, 2, max_ticks - 2);
  const long double step = nice_step(high - low, wanted);
  Scale scale;
  // A quotient within rounding of a whole number is that number: 0.0004 / 0.0001 is 4.
  constexpr long double slack = 1e-9L;
  scale.low = std::floor(low / step + slack) * step;
  scale.high = std::ceil(high / step - slack) * step;
  // Counted, not stepped: adding a step too small for the magnitude must not loop for ever.
  const long double count =
      std::min(std::round((scale.high - scale.low) / step), (long double)(max_ticks - 1));
  for (long double i = 0; i <= count; ++i) {
    const long double t = scale.low + i * step;
    scale.ticks.push_back(std::abs(t) < step * 1e-9L ? 0.0L : t);
  }

  // Large or tiny values are counted in units of a power of ten, so every label stays short.
  const long double largest = std::max(std::abs(scale.low), std::abs(scale.high));
  int exponent = 0;
  if (largest >= 1e5L || largest < 1e-2L)
    exponent = static_cast<int>(std::floor(std::log10(largest)));
  const long double unit = std::pow(10.0L, exponent);
  if (exponent != 0)
    scale.unit = "× " + power_of_ten(exponent);
  const int decimals = decimals_for(step / unit);
  for (long double t : scale.ticks)
    scale.labels.push_back(fixed(t / unit, decimals));
  return scale;
}

Scale log_scale(double low_value, double high_value, bool exact_high) {
  Scale scale;
  scale.log = true;
  // Exponents within rounding of a whole number are that number: log10(1e30) is 30.
  constexpr long double slack = 1e-9L;
  long double low_exponent = std::floor(std::log10((long double)low_value) + slack);
  long double high_exponent =
      std::max(std::ceil(std::log10((long double)high_value) - slack), low_exponent + 1);
  // Every k-th power of ten when the range spans more decades than there are ticks.
  long double stride = 1;
  for (long double candidate : {1.0L, 2.0L, 3.0L, 5.0L, 10.0L, 20.0L, 25.0L, 50.0L, 100.0L}) {
    stride = candidate;
    if ((std::ceil(high_exponent / stride) - std::floor(low_exponent / stride)) < max_ticks - 1)
      break;
  }
  low_exponent = std::floor(low_exponent / stride) * stride;
  high_exponent = std::ceil(high_exponent / stride) * stride;
  scale.low = low_exponent;
  scale.high = high_exponent;

  if (exact_high) {
    const long double top = std::log10((long double)high_value);
    if (top > low_exponent) {
      scale.high = top;
      while (high_exponent > top + slack)
        high_exponent -= stride;
    }
  }

  // Two decades or less: unlabelled ticks at 2 and 5 between the powers, so the grid has more
  // than three lines while every label keeps the one notation of the page's log axes.
  const bool between = high_exponent - low_exponent <= 2 && stride == 1;
  for (long double e = low_exponent; e <= high_exponent; e += stride) {
    const int exponent = static_cast<int>(e);
    for (int mantissa : {1, 2, 5}) {
      if (mantissa > 1 && (!between || (!exact_high && e == high_exponent)))
        break;
      const long double value = mantissa * std::pow(10.0L, exponent);
      if (exact_high && std::log10(value) > scale.high + slack)
        break;
      scale.ticks.push_back(value);
      scale.labels.push_back(mantissa == 1 ? power_of_ten(exponent) : "");
    }
  }
  return scale;
}

} // namespace zun::report
