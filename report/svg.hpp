// A small SVG writer and the one kind of chart the report draws: series of points joined by
// lines on a linear or logarithmic scale, with axes, ticks, a legend and a tooltip per point.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zun::report {

// Text made safe for XML and HTML content and attribute values.
std::string escape_xml(std::string_view text);

// A number as people read it on an axis or in a table: at most 4 significant digits, no
// exponent for ordinary magnitudes, independent of the locale.
std::string format_number(double value);

struct Series {
  std::string name;                              // legend text
  std::vector<std::pair<double, double>> points; // (x, y), drawn in this order
  std::vector<std::string> notes;                // tooltip of each point (may be empty)
};

struct Chart {
  std::string title;
  std::string x_label;
  std::string y_label;
  std::vector<Series> series;
  bool y_from_zero_to_one = false; // a rate: the y axis is fixed to [0, 1]
  bool log_y_when_spread = false;  // use a log y axis when all y > 0 and they span 100x or more
};

// The chart as one <svg> element of the given size in pixels.
std::string render_chart(const Chart& chart, int width, int height);

// The colour of series i; the same for a chart and its legend, and for the tests that look for
// the series in a screenshot.
std::string_view series_colour(std::size_t index);

} // namespace zun::report
