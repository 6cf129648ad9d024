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
// No grey or black among them: those are the neutral colours of series that stand for no
// configuration.
constexpr std::array<std::string_view, 8> palette = {"#0072b2", "#e69f00", "#009e73", "#d55e00",
                                                     "#cc79a7", "#56b4e9", "#882255", "#44aa99"};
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
  SvgWriter(int width, int height, bool standalone) {
    out_ = standalone ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " +
            std::to_string(width) + " " + std::to_string(height) + "\"";
    if (standalone)
      out_ += " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
              "\" font-family=\"sans-serif\"";
    out_ += ">";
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

  // A closed outline, filled.
  void polygon(const std::vector<std::pair<double, double>>& points, std::string_view style) {
    out_ += "<polygon points=\"";
    for (const auto& [x, y] : points)
      out_ += number(x) + "," + number(y) + " ";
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

std::string_view series_dash(std::size_t index) {
  return dashes[(index / palette.size()) % dashes.size()];
}

namespace {

constexpr double font_size = 12, tick_font_size = 11;
// Wider than the average glyph of a sans-serif face at that size, so estimated room suffices.
constexpr double char_width = 0.62 * font_size, tick_char_width = 0.62 * tick_font_size;
constexpr std::size_t max_markers = 300;       // per joined series, each with its tooltip
constexpr std::size_t max_tooltip_dots = 2000; // markers of a scatter drawn one by one
constexpr double legend_line_height = 20;

std::string colour_of(const Series& series, std::size_t index) {
  return series.colour.empty() ? std::string(series_colour(index)) : series.colour;
}

std::string series_style(const Series& series, std::size_t index, double width) {
  std::string style =
      "stroke=\"" + colour_of(series, index) + "\" stroke-width=\"" + number(width) + "\"";
  const std::string dash = series.dash.empty() ? std::string(series_dash(index)) : series.dash;
  if (!dash.empty() && dash != "none")
    style += " stroke-dasharray=\"" + escape_xml(dash) + "\"";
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

// The range of the values of one axis over every series (and its limit line): (low, high), or
// nothing.
std::optional<std::pair<double, double>> value_range(const Chart& chart, bool x_axis, bool log) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  const auto take = [&](double v) {
    if (drawable(v, log))
      low = std::min(low, v), high = std::max(high, v);
  };
  for (const Series& s : chart.series) {
    for (const auto& point : s.points)
      take(x_axis ? point.first : point.second);
    for (const auto& point : s.band)
      take(x_axis ? point.first : point.second);
  }
  if (!(low <= high))
    return std::nullopt;
  if (const auto& limit = x_axis ? chart.x_limit : chart.y_limit; limit)
    take(limit->value);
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
// data alone. An axis with a limit line ends at the limit when nothing lies beyond it.
Scale axis_scale(const Axis& axis, bool log, std::optional<std::pair<double, double>> range,
                 int wanted, bool from_zero, const std::optional<Limit>& limit) {
  double low = axis.low ? *axis.low : range ? range->first : log ? 1 : 0;
  double high = axis.high ? *axis.high : range ? range->second : log ? 10 : 1;
  const bool ends_at_limit = axis.high.has_value() || (limit && limit->value >= high);
  if (log)
    return log_scale(low, std::max(high, low), ends_at_limit);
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
           series_style(chart.series[i], i, 3) + "/></svg></td><td>" +
           escape_xml(chart.series[i].name) + "</td></tr>";
  return out + "</table></div>";
}

// Where everything of a chart goes: its box, its margins, its scales and the plot between them.
struct Layout {
  int width = 0, height = 0;
  bool legend_inside = true;
  double legend_room = 0;
  Scale xs, ys;
  double left = 0, right = 0, top = 0, bottom = 52, plot_w = 0, plot_h = 0;
  std::string note; // the chart's, and what was left out

  // Long double: a tick one step beyond the largest double still has a place.
  double px(long double x) const { return double(left + xs.fraction(x) * plot_w); }
  double py(long double y) const { return double(top + (1 - ys.fraction(y)) * plot_h); }
  bool in_plot(double x, double y) const { return drawable(x, xs.log) && drawable(y, ys.log); }
  // A value within the drawn range of an axis.
  static bool within(const Scale& scale, double value) {
    if (!drawable(value, scale.log))
      return false;
    const long double f = scale.fraction(value);
    return f >= -1e-9L && f <= 1 + 1e-9L;
  }
};

// A standalone chart keeps its legend inside whatever its length, growing as tall as it needs.
Layout plan_layout(const Chart& chart, int box_width, int box_height, bool standalone) {
  Layout at;
  at.legend_inside = standalone || chart.series.size() <= legend_in_plot_limit;
  // Beside a legend table the chart gets three quarters of the page, so it is drawn in a box
  // narrowed to match: its text keeps the size it has in a chart of its own.
  at.width = at.legend_inside ? box_width : box_width * 3 / 4;
  at.height = box_height;
  const auto x_values = value_range(chart, true, chart.x.kind == Axis::logarithmic);
  const auto y_values = value_range(chart, false, chart.y.kind == Axis::logarithmic);
  const bool x_log = resolve_log(chart.x, x_values), y_log = resolve_log(chart.y, y_values);

  // The plot is as wide as the box less the margins, which fit the labels they hold.
  at.ys = axis_scale(chart.y, y_log, y_values, 6, true, chart.y_limit);
  std::size_t widest_tick = 1;
  for (const std::string& label : at.ys.labels)
    widest_tick = std::max(widest_tick, glyphs(label));
  std::size_t longest_name = 0;
  for (const Series& s : chart.series)
    longest_name = std::max(longest_name, glyphs(s.name));
  at.legend_room = std::min(0.3 * at.width, 50 + char_width * double(longest_name));
  at.left = 34 + tick_char_width * double(widest_tick);
  at.right = at.legend_inside && !chart.series.empty() ? at.legend_room + 16 : 16;

  std::size_t left_out = 0;
  for (const Series& s : chart.series)
    for (const auto& [x, y] : s.points)
      left_out += !drawable(x, x_log) || !drawable(y, y_log);
  at.note = chart.note;
  if (left_out > 0)
    at.note += std::string(at.note.empty() ? "" : "; ") + std::to_string(left_out) +
               (left_out == 1 ? " point" : " points") + " left out: " +
               (x_log || y_log ? "not a positive finite number" : "not a finite number");
  at.top = at.note.empty() ? 40 : 58;
  if (standalone)
    at.height = std::max<int>(
        at.height, int(at.top + at.bottom + 16 + legend_line_height * double(chart.series.size())));
  at.plot_h = at.height - at.top - at.bottom;
  if (chart.square) {
    // The x axis gets the plot's height; the box fits it and its margins.
    at.plot_w = at.plot_h;
    at.xs = axis_scale(chart.x, x_log, x_values, std::max(2, int(at.plot_w / 110)), false,
                       chart.x_limit);
  } else {
    // About one x tick per 110 px, so labels of up to a dozen characters never touch.
    at.xs =
        axis_scale(chart.x, x_log, x_values,
                   std::max(2, int((at.width - at.left - at.right) / 110)), false, chart.x_limit);
  }
  at.right = std::max(at.right, 8 + tick_char_width * double(glyphs(at.xs.labels.back())) / 2);
  if (chart.square)
    at.width = int(std::ceil(at.left + at.plot_w + at.right));
  at.plot_w = at.width - at.left - at.right;
  return at;
}

// The background, title, note, grid, ticks, frame and axis titles.
void draw_frame(SvgWriter& svg, const Chart& chart, const Layout& at) {
  svg.rect(0, 0, at.width, at.height, "fill=\"#ffffff\"");
  fitted_text(svg, at.left, 24, chart.title, at.width - at.left - 8, 0.62 * 15,
              "class=\"title\" font-size=\"15\" font-weight=\"bold\"");
  if (!at.note.empty())
    fitted_text(svg, at.left, 44, at.note, at.width - at.left - 8, char_width,
                "class=\"note\" font-size=\"12\" fill=\"#666666\"");
  const double bottom_edge = at.top + at.plot_h;
  for (std::size_t k = 0; k < at.xs.ticks.size(); ++k) {
    const double x = at.px(at.xs.ticks[k]);
    const bool major = !at.xs.labels[k].empty();
    svg.line(x, at.top, x, bottom_edge, major ? "stroke=\"#e4e4e4\"" : "stroke=\"#f2f2f2\"");
    if (major)
      svg.text(x, bottom_edge + 18, at.xs.labels[k],
               "class=\"tick-label x\" font-size=\"11\" text-anchor=\"middle\"");
  }
  for (std::size_t k = 0; k < at.ys.ticks.size(); ++k) {
    const double y = at.py(at.ys.ticks[k]);
    const bool major = !at.ys.labels[k].empty();
    svg.line(at.left, y, at.left + at.plot_w, y,
             major ? "stroke=\"#e4e4e4\"" : "stroke=\"#f2f2f2\"");
    if (major)
      svg.text(at.left - 6, y + 4, at.ys.labels[k],
               "class=\"tick-label y\" font-size=\"11\" text-anchor=\"end\"");
  }
  svg.rect(at.left, at.top, at.plot_w, at.plot_h,
           "class=\"plot-area\" fill=\"none\" stroke=\"#444444\"");
  svg.text(at.left + at.plot_w / 2, at.height - 14, axis_title(chart.x, at.xs),
           "class=\"axis-label\" font-size=\"12\" text-anchor=\"middle\"");
  const double middle = at.top + at.plot_h / 2;
  svg.text(14, middle, axis_title(chart.y, at.ys),
           "class=\"axis-label\" font-size=\"12\" text-anchor=\"middle\" "
           "dominant-baseline=\"hanging\" transform=\"rotate(-90 14 " +
               number(middle) + ")\"");
}

// The diagonal and the limit lines, each limit labelled inside the plot beside its line.
void draw_guides(SvgWriter& svg, const Chart& chart, const Layout& at) {
  const auto value_at = [](const Scale& scale, long double end) {
    return scale.log ? std::pow(10.0L, end) : end;
  };
  if (chart.diagonal) {
    const long double low = std::max(value_at(at.xs, at.xs.low), value_at(at.ys, at.ys.low));
    const long double high = std::min(value_at(at.xs, at.xs.high), value_at(at.ys, at.ys.high));
    if (low < high)
      svg.line(at.px(low), at.py(low), at.px(high), at.py(high),
               "class=\"diagonal\" stroke=\"#888888\" stroke-dasharray=\"4 4\"");
  }
  const std::string style = "class=\"limit\" stroke=\"#b00000\" stroke-dasharray=\"6 3\"";
  const std::string text_style = "class=\"limit-label\" font-size=\"11\" fill=\"#b00000\"";
  if (chart.x_limit && Layout::within(at.xs, chart.x_limit->value)) {
    const double x = at.px(chart.x_limit->value);
    svg.line(x, at.top, x, at.top + at.plot_h, style);
    const double room = std::max(at.plot_h - 8, 20.0);
    svg.open_group("class=\"limit-text\"");
    fitted_text(svg, x - 4, at.top + at.plot_h - 6, chart.x_limit->label, room, tick_char_width,
                text_style + " text-anchor=\"start\" transform=\"rotate(-90 " + number(x - 4) +
                    " " + number(at.top + at.plot_h - 6) + ")\"");
    svg.close_group();
  }
  if (chart.y_limit && Layout::within(at.ys, chart.y_limit->value)) {
    const double y = at.py(chart.y_limit->value);
    svg.line(at.left, y, at.left + at.plot_w, y, style);
    fitted_text(svg, at.left + 6, y + 13, chart.y_limit->label, at.plot_w - 12, tick_char_width,
                text_style);
  }
}

// The tooltip of a series' point k: its note, or the series' name when it has none.
std::string tooltip(const Series& s, std::size_t k) {
  if (s.note_of)
    return s.note_of(k, s.points[k]);
  return k < s.notes.size() ? s.notes[k] : s.name;
}

// A joined series: its band, a line through at most a point per half pixel, and markers with
// tooltips where they stay few.
void draw_line(SvgWriter& svg, const Series& s, std::size_t i, const Layout& at,
               const std::vector<std::size_t>& drawn) {
  const std::string colour = colour_of(s, i);
  if (!s.band.empty()) {
    std::vector<std::pair<double, double>> outline;
    for (const auto& [x, y] : s.band)
      if (at.in_plot(x, y))
        outline.emplace_back(at.px(x), at.py(y));
    if (outline.size() >= 3)
      svg.polygon(outline, "class=\"band\" fill=\"" + colour + "\" fill-opacity=\"0.15\"");
  }
  std::vector<std::pair<double, double>> pixels;
  for (std::size_t j = 0; j < drawn.size(); ++j) {
    const std::pair p{at.px(s.points[drawn[j]].first), at.py(s.points[drawn[j]].second)};
    if (pixels.empty() || j + 1 == drawn.size() || std::abs(p.first - pixels.back().first) >= 0.5 ||
        std::abs(p.second - pixels.back().second) >= 0.5)
      pixels.push_back(p);
  }
  if (!pixels.empty())
    svg.polyline(pixels, series_style(s, i, 2));
  if (s.markers && drawn.size() <= max_markers)
    for (std::size_t k : drawn)
      if (s.note_of || k >= s.notes.size() || !s.notes[k].empty())
        svg.circle(at.px(s.points[k].first), at.py(s.points[k].second), 3,
                   "fill=\"" + colour + "\"", tooltip(s, k));
}

// Markers alone, one per pixel: points drawn on top of one another show nothing more.
void draw_markers(SvgWriter& svg, const Series& s, std::size_t i, const Layout& at,
                  const std::vector<std::size_t>& drawn) {
  const std::string colour = colour_of(s, i);
  std::set<std::pair<long, long>> taken;
  std::vector<std::size_t> shown;
  for (std::size_t k : drawn)
    if (taken
            .insert({std::lround(at.px(s.points[k].first)), std::lround(at.py(s.points[k].second))})
            .second)
      shown.push_back(k);
  if (shown.size() <= max_tooltip_dots) {
    for (std::size_t k : shown)
      svg.circle(at.px(s.points[k].first), at.py(s.points[k].second), 3.5,
                 "fill=\"" + colour + "\" fill-opacity=\"0.75\"", tooltip(s, k));
    return;
  }
  std::vector<std::pair<double, double>> pixels;
  for (std::size_t k : shown)
    pixels.emplace_back(at.px(s.points[k].first), at.py(s.points[k].second));
  svg.dots(pixels, "stroke=\"" + colour + "\" stroke-opacity=\"0.75\" stroke-width=\"6\"");
}

void draw_legend_entry(SvgWriter& svg, const Series& s, std::size_t i, const Layout& at) {
  const double lx = at.left + at.plot_w + 14, ly = at.top + 8 + legend_line_height * double(i);
  const std::size_t room = std::size_t((at.legend_room - 40) / char_width);
  svg.open_group("class=\"legend-entry\" data-series=\"" + std::to_string(i) + "\"");
  if (glyphs(s.name) > room)
    svg.title(s.name);
  svg.line(lx, ly, lx + 24, ly, series_style(s, i, 3));
  svg.text(lx + 30, ly + 4, shortened(s.name, room), "font-size=\"12\"");
  svg.close_group();
}

// The chart's SVG and where it was laid out.
std::string draw_chart(const Chart& chart, const Layout& at, bool standalone) {
  SvgWriter svg(at.width, at.height, standalone);
  draw_frame(svg, chart, at);
  bool any = false;
  for (const Series& s : chart.series)
    for (const auto& [x, y] : s.points)
      any = any || at.in_plot(x, y);
  if (!any)
    svg.text(at.left + at.plot_w / 2, at.top + at.plot_h / 2, "no runs to show",
             "font-size=\"13\" text-anchor=\"middle\" fill=\"#888888\"");
  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    const Series& s = chart.series[i];
    svg.open_group("class=\"series\" data-series=\"" + std::to_string(i) + "\"");
    svg.title(s.name);
    std::vector<std::size_t> drawn; // the points that can be drawn, in order
    for (std::size_t k = 0; k < s.points.size(); ++k)
      if (at.in_plot(s.points[k].first, s.points[k].second))
        drawn.push_back(k);
    if (s.joined)
      draw_line(svg, s, i, at, drawn);
    else
      draw_markers(svg, s, i, at, drawn);
    svg.close_group();
    if (at.legend_inside)
      draw_legend_entry(svg, s, i, at);
  }
  // Over the series, so that what sits at a limit does not hide it.
  draw_guides(svg, chart, at);
  return svg.finish();
}

} // namespace

std::string render_chart(const Chart& chart, int box_width, int height) {
  const Layout at = plan_layout(chart, box_width, height, false);
  std::string out =
      "<figure class=\"chart-box" + std::string(chart.square ? " square" : "") + "\"" +
      (chart.square ? " style=\"max-width: " + std::to_string(at.width) + "px\"" : std::string()) +
      ">" + draw_chart(chart, at, false) + (at.legend_inside ? "" : legend_table(chart)) +
      "</figure>";
  if (!chart.file_name.empty()) {
    out += "<p class=\"download\"><button type=\"button\" class=\"download\" data-file=\"" +
           escape_xml(chart.file_name) + "\">Save as " + escape_xml(chart.file_name) + "</button>";
    // A legend beside the plot is HTML, not part of the drawing: the file saved is then the
    // standalone chart, with its legend inside, kept inert in a template.
    if (!at.legend_inside)
      out += "<template class=\"figure-file\">" +
             draw_chart(chart, plan_layout(chart, box_width, height, true), false) + "</template>";
    out += "</p>";
  }
  return out;
}

std::string standalone_chart(const Chart& chart, int width, int height) {
  return draw_chart(chart, plan_layout(chart, width, height, true), true) + "\n";
}

} // namespace zun::report
