// A small SVG writer and the charts the report draws: series of points, joined by lines (a
// cactus, a curve) or as markers (a scatter), on linear or logarithmic axes, with ticks, a
// legend and a tooltip per point. A chart is drawn as one HTML figure as wide as the page: the
// SVG scales to it, and a legend of more than legend_in_plot_limit entries becomes a table
// beside the plot.
#pragma once

#include <functional>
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
  // Tooltips made as points are drawn, for a series of a point a run: of point k at (x, y).
  // When set, notes is not read: a chart of 10^7 runs draws a few hundred tooltips at most.
  std::function<std::string(std::size_t, const std::pair<double, double>&)> note_of;
  bool joined = true;  // a line through the points, else markers only
  bool markers = true; // a joined series' points marked (up to a few hundred), but for those
                       // whose note is empty
  std::string colour;  // #rrggbb; empty: series_colour of its place
  std::string dash;    // stroke-dasharray; empty: by its place
  // A shaded area drawn behind the line in its colour (a spread, say): a closed outline.
  std::vector<std::pair<double, double>> band;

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

// A labelled line across the plot at one value of an axis (a time limit, say).
struct Limit {
  double value = 0;
  std::string label;
};

struct Chart {
  std::string title;
  Axis x, y;
  std::vector<Series> series;
  bool diagonal = false; // draw y = x (a scatter of two configurations on the same axes)
  std::string note;      // a line under the title (what the chart leaves out, say)
  std::optional<Limit> x_limit, y_limit;
  bool square = false;   // a plot area as high as it is wide, drawn at its own size
  std::string file_name; // of the chart as a figure of its own ("cactus-all.svg")

  Chart(std::string title = "", Axis x = {}, Axis y = {}, std::vector<Series> series = {},
        bool diagonal = false, std::string note = "")
      : title(std::move(title)), x(std::move(x)), y(std::move(y)), series(std::move(series)),
        diagonal(diagonal), note(std::move(note)) {}
};

// The chart as an HTML <figure>: an <svg> drawn in a width x height box and scaled to the
// page's width (a square one at most its own size), the legend (in the SVG, or a table beside
// it) and a button that saves it as its file_name.
std::string render_chart(const Chart& chart, int width, int height);

// The chart as a standalone SVG document, its legend inside it whatever its length.
std::string standalone_chart(const Chart& chart, int width, int height);

// The colour of series i; the same for a chart and its legend, and for the tests that look for
// the series in a screenshot.
std::string_view series_colour(std::size_t index);

// The dash pattern of a series in place i ("" for a solid line): after the palette is used up,
// series repeat its colours dashed.
std::string_view series_dash(std::size_t index);

// Colours that no series of the palette has: a series that stands for no configuration (the
// virtual best solver, a scatter's "both" and "neither").
inline constexpr std::string_view neutral_dark = "#000000", neutral_mid = "#666666",
                                  neutral_light = "#aaaaaa";

} // namespace zun::report
