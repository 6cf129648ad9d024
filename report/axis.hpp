// Where values fall along a chart's axis and how its ticks read, in one notation across a page:
// a logarithmic axis labels its powers of ten as such (10⁻³, 10⁶), with unlabelled ticks at 2
// and 5 between them on a narrow range; a linear axis writes plain decimals, a linear axis of
// large or tiny values in units of a power of ten named in the axis label ("× 10⁹"). The
// tick count is bounded whatever the range, up to the largest doubles. Ranges are computed in
// long double so that a tick one step beyond the largest double is still a number.
#pragma once

#include <string>
#include <vector>

namespace zun::report {

// No axis gets more ticks than this.
constexpr int max_ticks = 12;

struct Scale {
  bool log = false;
  long double low = 0, high = 1;   // the range drawn: of the values, or for log of their log10
  std::vector<long double> ticks;  // values at the ticks, low to high
  std::vector<std::string> labels; // their text, one per tick, all in one notation ("": a tick
                                   // between labelled ones, drawn as a grid line alone)
  std::string unit;                // "× 10⁹" when the labels count units of a power of ten

  // 0 at the low end of the axis, 1 at the high end (log: the value must be positive).
  long double fraction(long double value) const;
};

// A linear axis over [low, high] (finite) with about `wanted` ticks at round values.
Scale linear_scale(double low, double high, int wanted);

// A logarithmic axis over [low, high] (both positive and finite) with ticks at powers of ten
// (every k-th power for wide ranges; with unlabelled 2 and 5 between them for narrow ones). It
// starts at the power of ten at or below low (the data's decade). The axis ends
// at powers of ten, except that with exact_high it ends at high itself (a timeout, say, so that
// what sits at it sits on the plot's border).
Scale log_scale(double low, double high, bool exact_high = false);

// 10 and the exponent in superscript digits: "10⁻³".
std::string power_of_ten(int exponent);

} // namespace zun::report
