// A script the browser test appends to a report page: it reads the laid-out page (element
// bounding boxes) and writes what it finds into <pre id="layout-check">, one line each:
// "charts N" and "problem: ..." for every text or legend that leaves its chart, a legend drawn
// over its plot, two tick labels that overlap (or a limit's label over one), a legend table that
// leaves its figure, a chart narrower than the page (a square one: a plot not square), and a
// page wider than the window.
#pragma once

namespace zun::report::fixtures {

inline const char* const layout_check_script = R"(
(function () {
  var lines = [], charts = document.querySelectorAll('figure.chart-box');
  lines.push('charts ' + charts.length);
  function box(e) { return e.getBoundingClientRect(); }
  function inside(a, b) {
    return a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 &&
           a.bottom <= b.bottom + 0.5;
  }
  function overlap(a, b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }
  function name(e) {
    return (e.getAttribute('class') || e.tagName) + ' "' + e.textContent.slice(0, 40) + '"';
  }
  var page = box(document.body);
  charts.forEach(function (figure) {
    var svg = figure.querySelector('svg.chart'), s = box(svg), f = box(figure);
    var title = svg.querySelector('text.title').textContent;
    function problem(text) { lines.push('problem: ' + title + ': ' + text); }
    var plot = box(svg.querySelector('.plot-area'));
    if (figure.classList.contains('square')) {
      if (Math.abs(plot.width - plot.height) > 1.5) problem('the plot is ' + plot.width + ' x ' + plot.height);
    } else if (f.width < 0.95 * page.width) {
      problem('the chart is ' + f.width + ' px wide on a page of ' + page.width);
    }
    svg.querySelectorAll('text').forEach(function (t) {
      if (!inside(box(t), s)) problem(name(t) + ' leaves its chart');
    });
    svg.querySelectorAll('g.legend-entry').forEach(function (g) {
      if (!inside(box(g), s)) problem(name(g) + ' leaves its chart');
      if (overlap(box(g), plot)) problem(name(g) + ' is drawn over the plot');
    });
    var ticks = Array.from(svg.querySelectorAll('text.tick-label'));
    for (var i = 0; i < ticks.length; ++i)
      for (var j = i + 1; j < ticks.length; ++j)
        if (overlap(box(ticks[i]), box(ticks[j])))
          problem(name(ticks[i]) + ' overlaps ' + name(ticks[j]));
    svg.querySelectorAll('text.axis-label, text.title, text.note, text.limit-label').forEach(function (t) {
      ticks.forEach(function (tick) {
        if (overlap(box(t), box(tick))) problem(name(t) + ' overlaps ' + name(tick));
      });
    });
    var table = figure.querySelector('table.legend');
    if (table) {
      if (!inside(box(table), f)) problem('the legend table leaves its figure');
      if (box(table).bottom > s.bottom + 0.5) problem('the legend table is taller than its chart');
    }
  });
  if (document.documentElement.scrollWidth > window.innerWidth)
    lines.push('problem: the page is ' + document.documentElement.scrollWidth +
               ' px wide in a window of ' + window.innerWidth);
  var out = document.createElement('pre');
  out.id = 'layout-check';
  out.textContent = lines.join('\n');
  document.body.appendChild(out);
})();
)";

} // namespace zun::report::fixtures
