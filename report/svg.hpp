// A small SVG writer and the charts the report draws: series of points, joined by lines (a
// cactus, a curve) or as markers (a scatter), on linear or logarithmic axes, with ticks, a
// legend and a tooltip per point. A chart is drawn as one HTML figure as wide as the page: the
// SVG scales to it, and a legend of more than legend_in_plot_limit entries becomes a table
// beside the plot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zun::report {

// Text made safe for XML and HTML content and attribute values.
std::string escape_xml(std::string_view text);

// A number as people read it in a table or a tooltip: at most 4 significant digits, no
// exponent for ordinary magnitudes, independent of the locale.
std::string format_number(double value);

// Legends longer than this are drawn as a table beside the plot.
constexpr std::size_t legend_in_plot_limit = 8;

struct Series {
  std::string name;                              // legend text
  std::vector<std::pair<double, double>> points; // (x, y), drawn in this order
  std::vector<std::string> notes;                // tooltip of each point (may be empty)
  bool joined = true;                            // a line through the points, else markers only

  Series(std::string name = "", std::vector<std::pair<double, double>> points = {},
         std::vector<std::string> notes = {}, bool joined = true)
      : name(std::move(name)), points(std::move(points)), notes(std::move(notes)), joined(joined) {}
};

struct Axis {
  enum Kind { linear, logarithmic, log_when_spread };
  std::string label;
  Kind kind = linear;
  std::optional<double> low, high; // a fixed range; otherwise the data's (and 0 for linear)

  Axis(std::string label = "", Kind kind = linear, std::optional<double> low = std::nullopt,
       std::optional<double> high = std::nullopt)
      : label(std::move(label)), kind(kind), low(low), high(high) {}
};

struct Chart {
  std::string title;
  Axis x, y;
  std::vector<Series> series;
  bool diagonal = false; // draw y = x (a scatter of two configurations on the same axes)
  std::string note;      // a line under the title (what the chart leaves out, say)
};

// The chart as an HTML <figure>: an <svg> drawn in a width x height box and scaled to the
// page's width, and the legend (in the SVG, or a table beside it).
std::string render_chart(const Chart& chart, int width, int height);

// The colour of series i; the same for a chart and its legend, and for the tests that look for
// the series in a screenshot.
std::string_view series_colour(std::size_t index);

} // namespace zun::report
