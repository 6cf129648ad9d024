#include "report/svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "report/axis.hpp"

namespace zun::report {

namespace {

// A colour-blind-safe palette; after it is used up, series repeat the colours with dashes.
constexpr std::array<std::string_view, 8> palette = {"#0072b2", "#e69f00", "#009e73", "#d55e00",
                                                     "#cc79a7", "#56b4e9", "#000000", "#999999"};
constexpr std::array<std::string_view, 4> dashes = {"", "6 3", "2 3", "8 3 2 3"};

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Accumulates SVG elements; every attribute value and text goes through escape_xml.
class SvgWriter {
public:
  // Drawn in a width x height box; the page scales it to its own width.
  SvgWriter(int width, int height) {
    out_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\">";
  }

  void open_group(std::string_view attributes) { out_ += "<g " + std::string(attributes) + ">"; }
  void close_group() { out_ += "</g>"; }

  void line(double x1, double y1, double x2, double y2, std::string_view style) {
    out_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
            "\" y2=\"" + number(y2) + "\" " + std::string(style) + "/>";
  }

  void polyline(const std::vector<std::pair<double, double>>& points, std::string_view style) {
    out_ += "<polyline fill=\"none\" points=\"";
    for (const auto& [x, y] : points)
      out_ += number(x) + "," + number(y) + " ";
    out_ += "\" " + std::string(style) + "/>";
  }

  void circle(double x, double y, double r, std::string_view style, std::string_view tooltip) {
    out_ += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(r) + "\" " +
            std::string(style) + ">";
    if (!tooltip.empty())
      out_ += "<title>" + escape_xml(tooltip) + "</title>";
    out_ += "</circle>";
  }

  // Many markers in one element: a zero-length segment per point, drawn as a dot by round caps.
  void dots(const std::vector<std::pair<double, double>>& points, std::string_view style) {
    out_ += "<path fill=\"none\" stroke-linecap=\"round\" d=\"";
    for (const auto& [x, y] : points)
      out_ += "M" + number(x) + " " + number(y) + "h0";
    out_ += "\" " + std::string(style) + "/>";
  }

  void rect(double x, double y, double w, double h, std::string_view style) {
    out_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
            "\" height=\"" + number(h) + "\" " + std::string(style) + "/>";
  }

  void text(double x, double y, std::string_view content, std::string_view style) {
    out_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + std::string(style) + ">" +
            escape_xml(content) + "</text>";
  }

  void title(std::string_view tooltip) { out_ += "<title>" + escape_xml(tooltip) + "</title>"; }

  std::string finish() { return out_ + "</svg>"; }

private:
  std::string out_;
};

} // namespace

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out.push_back(c);
    }
  }
  return out;
}

std::string format_number(double value) {
  if (!std::isfinite(value))
    return std::isnan(value) ? "-" : value > 0 ? "inf" : "-inf";
  char buffer[40];
  const double magnitude = std::abs(value);
  if (magnitude != 0 && (magnitude >= 1e6 || magnitude < 1e-3)) {
    // 2.5e9 rather than 2.5e+09.
    std::snprintf(buffer, sizeof buffer, "%.3e", value);
    std::string text = buffer;
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    if (mantissa.back() == '.')
      mantissa.pop_back();
    const int exponent = std::stoi(text.substr(e + 1));
    return mantissa + "e" + std::to_string(exponent);
  }
  if (magnitude >= 1000 || value == std::floor(value))
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  else
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

std::string_view series_colour(std::size_t index) {
  return palette[index % palette.size()];
}

namespace {

constexpr double font_size = 12, tick_font_size = 11;
// Wider than the average glyph of a sans-serif face at that size, so estimated room suffices.
constexpr double char_width = 0.62 * font_size, tick_char_width = 0.62 * tick_font_size;
constexpr std::size_t max_markers = 300;       // per joined series, each with its tooltip
constexpr std::size_t max_tooltip_dots = 2000; // markers of a scatter drawn one by one

std::string series_style(std::size_t index, double width) {
  std::string style =
      "stroke=\"" + std::string(series_colour(index)) + "\" stroke-width=\"" + number(width) + "\"";
  const std::string_view dash = dashes[(index / palette.size()) % dashes.size()];
  if (!dash.empty())
    style += " stroke-dasharray=\"" + std::string(dash) + "\"";
  return style;
}

// Characters of UTF-8 text (continuation bytes not counted).
std::size_t glyphs(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; });
}

// At most `limit` characters of text, the last one an ellipsis when it is cut.
std::string shortened(const std::string& text, std::size_t limit) {
  if (glyphs(text) <= limit)
    return text;
  std::size_t end = 0;
  for (std::size_t kept = 0; end < text.size() && kept + 1 < limit; ++kept)
    do
      ++end;
    while (end < text.size() && (text[end] & 0xc0) == 0x80);
  return text.substr(0, end) + "…";
}

// The text at (x, y), cut to the characters that fit in `room` pixels and then given whole in a
// tooltip.
void fitted_text(SvgWriter& svg, double x, double y, const std::string& text, double room,
                 double glyph_width, std::string_view style) {
  const std::size_t limit = std::size_t(std::max(1.0, room / glyph_width));
  const bool cut = glyphs(text) > limit;
  if (cut)
    svg.open_group("class=\"cut\""), svg.title(text);
  svg.text(x, y, shortened(text, limit), style);
  if (cut)
    svg.close_group();
}

bool drawable(double value, bool log) {
  return std::isfinite(value) && (!log || value > 0);
}

// The range of the values of one axis over every series: (low, high), or nothing.
std::optional<std::pair<double, double>> value_range(const Chart& chart, bool x_axis, bool log) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const Series& s : chart.series)
    for (const auto& point : s.points) {
      const double v = x_axis ? point.first : point.second;
      if (drawable(v, log))
        low = std::min(low, v), high = std::max(high, v);
    }
  if (!(low <= high))
    return std::nullopt;
  return std::pair{low, high};
}

bool resolve_log(const Axis& axis, const std::optional<std::pair<double, double>>& range) {
  switch (axis.kind) {
  case Axis::linear:
    return false;
  case Axis::logarithmic:
    return true;
  case Axis::log_when_spread:
    return range && range->first > 0 && range->second >= 100 * range->first;
  }
  return false;
}

// A linear y axis without a fixed range reaches down to 0, so heights compare; x axes span the
// data alone.
Scale axis_scale(const Axis& axis, bool log, std::optional<std::pair<double, double>> range,
                 int wanted, bool from_zero) {
  double low = axis.low ? *axis.low : range ? range->first : log ? 1 : 0;
  double high = axis.high ? *axis.high : range ? range->second : log ? 10 : 1;
  if (log)
    return log_scale(low, std::max(high, low), axis.high.has_value());
  if (!axis.low && from_zero)
    low = std::min(0.0, low);
  return linear_scale(low, high, wanted);
}

std::string axis_title(const Axis& axis, const Scale& scale) {
  return scale.unit.empty() ? axis.label : axis.label + " (" + scale.unit + ")";
}

std::string legend_table(const Chart& chart) {
  std::string out = "<div class=\"legend-box\"><table class=\"legend\">";
  for (std::size_t i = 0; i < chart.series.size(); ++i)
    out += "<tr class=\"legend-entry\" data-series=\"" + std::to_string(i) +
           "\"><td><svg class=\"swatch\" width=\"28\" height=\"10\"><line x1=\"2\" y1=\"5\" "
           "x2=\"26\" y2=\"5\" " +
           series_style(i, 3) + "/></svg></td><td>" + escape_xml(chart.series[i].name) +
           "</td></tr>";
  return out + "</table></div>";
}

} // namespace

std::string render_chart(const Chart& chart, int box_width, int height) {
  const bool legend_inside = chart.series.size() <= legend_in_plot_limit;
  // Beside a legend table the chart gets three quarters of the page, so it is drawn in a box
  // narrowed to match: its text keeps the size it has in a chart of its own.
  const int width = legend_inside ? box_width : box_width * 3 / 4;
  const auto x_values = value_range(chart, true, chart.x.kind == Axis::logarithmic);
  const auto y_values = value_range(chart, false, chart.y.kind == Axis::logarithmic);
  const bool x_log = resolve_log(chart.x, x_values), y_log = resolve_log(chart.y, y_values);

  // The plot is as wide as the box less the margins, which fit the labels they hold.
  const Scale ys = axis_scale(chart.y, y_log, y_values, 6, true);
  std::size_t widest_tick = 1;
  for (const std::string& label : ys.labels)
    widest_tick = std::max(widest_tick, glyphs(label));
  std::size_t longest_name = 0;
  for (const Series& s : chart.series)
    longest_name = std::max(longest_name, glyphs(s.name));
  const double legend_room = std::min(0.3 * width, 50 + char_width * double(longest_name));
  const double left = 34 + tick_char_width * double(widest_tick);
  double right = legend_inside && !chart.series.empty() ? legend_room + 16 : 16;
  // About one x tick per 110 px, so labels of up to a dozen characters never touch.
  const Scale xs =
      axis_scale(chart.x, x_log, x_values, std::max(2, int((width - left - right) / 110)), false);
  right = std::max(right, 8 + tick_char_width * double(glyphs(xs.labels.back())) / 2);

  std::size_t left_out = 0;
  for (const Series& s : chart.series)
    for (const auto& [x, y] : s.points)
      left_out += !drawable(x, xs.log) || !drawable(y, ys.log);
  std::string note = chart.note;
  if (left_out > 0)
    note += std::string(note.empty() ? "" : "; ") + std::to_string(left_out) +
            (left_out == 1 ? " point" : " points") + " left out: " +
            (xs.log || ys.log ? "not a positive finite number" : "not a finite number");
  const double top = note.empty() ? 40 : 58, bottom = 52;
  const double plot_w = width - left - right, plot_h = height - top - bottom;
  const auto px = [&](double x) { return double(left + xs.fraction(x) * plot_w); };
  const auto py = [&](double y) { return double(top + (1 - ys.fraction(y)) * plot_h); };

  SvgWriter svg(width, height);
  svg.rect(0, 0, width, height, "fill=\"#ffffff\"");
  fitted_text(svg, left, 24, chart.title, width - left - 8, 0.62 * 15,
              "class=\"title\" font-size=\"15\" font-weight=\"bold\"");
  if (!note.empty())
    fitted_text(svg, left, 44, note, width - left - 8, char_width,
                "class=\"note\" font-size=\"12\" fill=\"#666666\"");
  for (std::size_t k = 0; k < xs.ticks.size(); ++k) {
    const double x = double(left + xs.fraction(xs.ticks[k]) * plot_w);
    svg.line(x, top, x, top + plot_h, "stroke=\"#e4e4e4\"");
    svg.text(x, top + plot_h + 18, xs.labels[k],
             "class=\"tick-label x\" font-size=\"11\" text-anchor=\"middle\"");
  }
  for (std::size_t k = 0; k < ys.ticks.size(); ++k) {
    const double y = double(top + (1 - ys.fraction(ys.ticks[k])) * plot_h);
    svg.line(left, y, left + plot_w, y, "stroke=\"#e4e4e4\"");
    svg.text(left - 6, y + 4, ys.labels[k],
             "class=\"tick-label y\" font-size=\"11\" text-anchor=\"end\"");
  }
  svg.rect(left, top, plot_w, plot_h, "class=\"plot-area\" fill=\"none\" stroke=\"#444444\"");
  svg.text(left + plot_w / 2, height - 14, axis_title(chart.x, xs),
           "class=\"axis-label\" font-size=\"12\" text-anchor=\"middle\"");
  svg.text(
      14, top + plot_h / 2, axis_title(chart.y, ys),
      "class=\"axis-label\" font-size=\"12\" text-anchor=\"middle\" dominant-baseline=\"hanging\" "
      "transform=\"rotate(-90 14 " +
          number(top + plot_h / 2) + ")\"");
  if (chart.diagonal) {
    const long double low = std::max(xs.log ? std::pow(10.0L, xs.low) : xs.low,
                                     ys.log ? std::pow(10.0L, ys.low) : ys.low);
    const long double high = std::min(xs.log ? std::pow(10.0L, xs.high) : xs.high,
                                      ys.log ? std::pow(10.0L, ys.high) : ys.high);
    if (low < high)
      svg.line(
          double(left + xs.fraction(low) * plot_w), double(top + (1 - ys.fraction(low)) * plot_h),
          double(left + xs.fraction(high) * plot_w), double(top + (1 - ys.fraction(high)) * plot_h),
          "class=\"diagonal\" stroke=\"#888888\" stroke-dasharray=\"4 4\"");
  }
  if (chart.series.empty() || !x_values || !y_values)
    svg.text(left + plot_w / 2, top + plot_h / 2, "no runs to show",
             "font-size=\"13\" text-anchor=\"middle\" fill=\"#888888\"");

  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    const Series& s = chart.series[i];
    const std::string colour(series_colour(i));
    svg.open_group("class=\"series\" data-series=\"" + std::to_string(i) + "\"");
    svg.title(s.name);
    std::vector<std::size_t> drawn; // the points that can be drawn, in order
    for (std::size_t k = 0; k < s.points.size(); ++k)
      if (drawable(s.points[k].first, xs.log) && drawable(s.points[k].second, ys.log))
        drawn.push_back(k);
    const auto pixel = [&](std::size_t k) {
      return std::pair{px(s.points[k].first), py(s.points[k].second)};
    };
    const auto note = [&](std::size_t k) { return k < s.notes.size() ? s.notes[k] : s.name; };
    if (s.joined) {
      // A point within half a pixel of the last one drawn adds nothing to the line; a big sweep
      // would otherwise make a page too heavy to open. Markers only where they stay apart.
      std::vector<std::pair<double, double>> pixels;
      for (std::size_t j = 0; j < drawn.size(); ++j) {
        const auto p = pixel(drawn[j]);
        if (pixels.empty() || j + 1 == drawn.size() ||
            std::abs(p.first - pixels.back().first) >= 0.5 ||
            std::abs(p.second - pixels.back().second) >= 0.5)
          pixels.push_back(p);
      }
      if (!pixels.empty())
        svg.polyline(pixels, series_style(i, 2));
      if (drawn.size() <= max_markers)
        for (std::size_t k : drawn)
          svg.circle(pixel(k).first, pixel(k).second, 3, "fill=\"" + colour + "\"", note(k));
    } else {
      // One marker per pixel: points drawn on top of one another show nothing more.
      std::set<std::pair<long, long>> taken;
      std::vector<std::size_t> shown;
      for (std::size_t k : drawn) {
        const auto p = pixel(k);
        if (taken.insert({std::lround(p.first), std::lround(p.second)}).second)
          shown.push_back(k);
      }
      if (shown.size() <= max_tooltip_dots) {
        for (std::size_t k : shown)
          svg.circle(pixel(k).first, pixel(k).second, 3.5,
                     "fill=\"" + colour + "\" fill-opacity=\"0.75\"", note(k));
      } else {
        std::vector<std::pair<double, double>> pixels;
        for (std::size_t k : shown)
          pixels.push_back(pixel(k));
        svg.dots(pixels, "stroke=\"" + colour + "\" stroke-opacity=\"0.75\" stroke-width=\"6\"");
      }
    }
    svg.close_group();

    if (legend_inside) {
      const double lx = left + plot_w + 14, ly = top + 8 + 20.0 * double(i);
      const std::size_t room = std::size_t((legend_room - 40) / char_width);
      svg.open_group("class=\"legend-entry\" data-series=\"" + std::to_string(i) + "\"");
      if (glyphs(s.name) > room)
        svg.title(s.name);
      svg.line(lx, ly, lx + 24, ly, series_style(i, 3));
      svg.text(lx + 30, ly + 4, shortened(s.name, room), "font-size=\"12\"");
      svg.close_group();
    }
  }
  return "<figure class=\"chart-box\">" + svg.finish() +
         (legend_inside ? "" : legend_table(chart)) + "</figure>";
}

} // namespace zun::report
