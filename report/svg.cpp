#include "report/svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zun::report {

namespace {

// A colour-blind-safe palette; after it is used up, series repeat the colours with dashes.
constexpr std::array<std::string_view, 7> palette = {"#0072b2", "#e69f00", "#009e73", "#d55e00",
                                                     "#cc79a7", "#56b4e9", "#000000"};

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Accumulates SVG elements; every attribute value and text goes through escape_xml.
class SvgWriter {
public:
  SvgWriter(int width, int height) {
    out_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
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

  void rect(double x, double y, double w, double h, std::string_view style) {
    out_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
            "\" height=\"" + number(h) + "\" " + std::string(style) + "/>";
  }

  void text(double x, double y, std::string_view content, std::string_view style) {
    out_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + std::string(style) + ">" +
            escape_xml(content) + "</text>";
  }

  std::string finish() { return out_ + "</svg>"; }

private:
  std::string out_;
};

// Data to pixels along one axis, linear or logarithmic, with the ticks to label.
struct Scale {
  double low = 0, high = 1; // data range (for log: of log10 of the data)
  bool log = false;
  std::vector<double> ticks; // data values

  double fraction(double value) const {
    const double v = log ? std::log10(value) : value;
    return high > low ? (v - low) / (high - low) : 0.5;
  }
};

double nice_step(double span, int wanted) {
  const double raw = span / wanted;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 2.5, 5.0})
    if (raw <= factor * magnitude)
      return factor * magnitude;
  return 10 * magnitude;
}

Scale linear_scale(double low, double high, int wanted) {
  if (!(high > low)) {
    const double pad = low == 0 ? 1 : std::abs(low) * 0.1;
    low -= pad;
    high += pad;
  }
  const double step = nice_step(high - low, wanted);
  Scale scale;
  scale.low = std::floor(low / step) * step;
  scale.high = std::ceil(high / step) * step;
  // Counted, not stepped: adding a step too small for the magnitude must not loop for ever.
  const double count = std::min(std::round((scale.high - scale.low) / step), 1000.0);
  for (double i = 0; i <= count; ++i) {
    const double t = scale.low + i * step;
    scale.ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  }
  return scale;
}

Scale log_scale(double low, double high) {
  Scale scale;
  scale.log = true;
  scale.low = std::floor(std::log10(low));
  scale.high = std::max(std::ceil(std::log10(high)), scale.low + 1);
  for (double e = scale.low; e <= scale.high; ++e)
    scale.ticks.push_back(std::pow(10.0, e));
  return scale;
}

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

std::string render_chart(const Chart& chart, int width, int height) {
  constexpr double left = 72, right = 150, top = 36, bottom = 52;
  constexpr std::size_t max_markers = 300; // per series, each with its tooltip
  const double plot_w = width - left - right, plot_h = height - top - bottom;

  double x_low = std::numeric_limits<double>::infinity(), x_high = -x_low;
  double y_low = x_low, y_high = -x_low;
  for (const Series& s : chart.series)
    for (const auto& [x, y] : s.points) {
      x_low = std::min(x_low, x), x_high = std::max(x_high, x);
      y_low = std::min(y_low, y), y_high = std::max(y_high, y);
    }
  const bool empty = !(x_low <= x_high);
  if (empty)
    x_low = y_low = 0, x_high = y_high = 1;
  const Scale xs = linear_scale(x_low, x_high, 6);
  Scale ys;
  if (chart.y_from_zero_to_one)
    ys = linear_scale(0, 1, 5);
  else if (chart.log_y_when_spread && y_low > 0 && y_high >= 100 * y_low)
    ys = log_scale(y_low, y_high);
  else
    ys = linear_scale(std::min(0.0, y_low), y_high, 5);
  const auto px = [&](double x) { return left + xs.fraction(x) * plot_w; };
  const auto py = [&](double y) { return top + (1 - ys.fraction(y)) * plot_h; };

  SvgWriter svg(width, height);
  svg.rect(0, 0, width, height, "fill=\"#ffffff\"");
  svg.text(left, 22, chart.title, "class=\"title\" font-size=\"15\" font-weight=\"bold\"");
  for (double t : xs.ticks) {
    svg.line(px(t), top, px(t), top + plot_h, "stroke=\"#e4e4e4\"");
    svg.text(px(t), top + plot_h + 18, format_number(t), "font-size=\"11\" text-anchor=\"middle\"");
  }
  for (double t : ys.ticks) {
    svg.line(left, py(t), left + plot_w, py(t), "stroke=\"#e4e4e4\"");
    svg.text(left - 6, py(t) + 4, format_number(t), "font-size=\"11\" text-anchor=\"end\"");
  }
  svg.rect(left, top, plot_w, plot_h, "fill=\"none\" stroke=\"#444444\"");
  svg.text(left + plot_w / 2, height - 12, chart.x_label,
           "font-size=\"12\" text-anchor=\"middle\"");
  svg.text(16, top + plot_h / 2, chart.y_label,
           "font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 16 " +
               number(top + plot_h / 2) + ")\"");
  if (empty)
    svg.text(left + plot_w / 2, top + plot_h / 2, "no runs to show",
             "font-size=\"13\" text-anchor=\"middle\" fill=\"#888888\"");

  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    const Series& s = chart.series[i];
    const std::string colour(series_colour(i));
    const std::string dash = i >= palette.size() ? " stroke-dasharray=\"6 3\"" : "";
    svg.open_group("class=\"series\" data-series=\"" + std::to_string(i) + "\"");
    // A point within half a pixel of the last one drawn adds nothing to the line; a big sweep
    // would otherwise make a page too heavy to open. Markers only where they stay apart.
    std::vector<std::pair<double, double>> pixels;
    for (std::size_t k = 0; k < s.points.size(); ++k) {
      const std::pair<double, double> p{px(s.points[k].first), py(s.points[k].second)};
      const bool last = k + 1 == s.points.size();
      if (pixels.empty() || last || std::abs(p.first - pixels.back().first) >= 0.5 ||
          std::abs(p.second - pixels.back().second) >= 0.5)
        pixels.push_back(p);
    }
    svg.polyline(pixels, "stroke=\"" + colour + "\" stroke-width=\"2\"" + dash);
    if (s.points.size() <= max_markers)
      for (std::size_t k = 0; k < s.points.size(); ++k)
        svg.circle(px(s.points[k].first), py(s.points[k].second), 3, "fill=\"" + colour + "\"",
                   k < s.notes.size() ? s.notes[k] : s.name);
    svg.close_group();

    const double ly = top + 8 + 20.0 * i;
    svg.open_group("class=\"legend-entry\" data-series=\"" + std::to_string(i) + "\"");
    svg.line(left + plot_w + 14, ly, left + plot_w + 38, ly,
             "stroke=\"" + colour + "\" stroke-width=\"3\"" + dash);
    svg.text(left + plot_w + 44, ly + 4, s.name, "font-size=\"12\"");
    svg.close_group();
  }
  return svg.finish();
}

} // namespace zun::report
