/*
 * Turns a TrafficSeries into an inline SVG bar chart, and puts one chart per area and per downlink
 * on the traffic page. RenderTrafficChart first scans every day for the highest file count. It
 * then scales every bar against that one value, so a single number fixes the height of all bars in
 * a chart. Bytes appear only in the bar titles and in the totals on the page. RenderTrafficPage
 * wraps the charts in PageStart and PageEnd from web_pages, sums each series with Sum, and places
 * each chart between its heading and its totals. Dates are counted back from lastDay in whole
 * days, so a series has to be oldest first and end on lastDay's day.
 */
#include "listing/web_chart.h"

#include <algorithm>
#include <cstdio>

#include "listing/web_pages.h"
#include "listing/web_text.h"

namespace zorvik {

namespace {

// The drawing, in the SVG's own units (the page scales it to its width).
constexpr int kDayWidth = 8;    // an "in" and an "out" bar side by side
// Two bars of 3 fit into the 8 units of a day and leave 2 units of gap before the next day.
constexpr int kBarWidth = 3;
constexpr int kLeft = 36;       // room for the scale
constexpr int kTop = 8;
constexpr int kPlotHeight = 100;
constexpr int kBottom = 18;     // room for the dates

// Kept in 64 bits, so adding up the 32-bit daily file counts over many days does not wrap at 32
// bits.
struct Totals {
  std::uint64_t filesIn = 0, bytesIn = 0, filesOut = 0, bytesOut = 0;
};

Totals Sum(const TrafficSeries& series) {
  Totals totals;
  for (const TrafficDay& day : series.days) {
    totals.filesIn += day.filesIn;
    totals.bytesIn += day.bytesIn;
    totals.filesOut += day.filesOut;
    totals.bytesOut += day.bytesOut;
  }
  return totals;
}

// Prints one decimal and drops a trailing ".0", so 50.0 becomes "50" and 108.5 stays "108.5"; the
// tests' height="50" and y="8" depend on this.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string shown = text;
  if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) shown.resize(shown.size() - 2);
  return shown;
}

std::string Bar(const char* kind, int x, std::uint32_t files, std::uint64_t bytes,
                std::uint32_t highest, const std::string& date, const char* verb) {
  // Scales linearly to the series' highest daily count: with highest 8, a day of 4 files gets
  // 4*100/8 = 50. When every day is zero, every bar gets height 0 instead of a division by zero.
  const double height = highest == 0 ? 0.0 : static_cast<double>(files) * kPlotHeight / highest;
  // SVG's y grows downward, so the bar's top is the baseline (8+100 = 108) minus its height; the
  // tallest bar starts at y 8.
  const double y = kTop + kPlotHeight - height;
  // kind becomes the bar's second CSS class, which matches the style sheet's .in and .out fill
  // colours.
  return "<rect class=\"bar " + std::string(kind) + "\" x=\"" + std::to_string(x) + "\" y=\"" +
         Number(y) + "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" + Number(height) +
         "\"><title>" + date + ": " + std::to_string(files) + " files (" + HumanSize(bytes) + ") " +
         verb + "</title></rect>\n";
}

// anchor is an SVG text-anchor value and text goes in unescaped; the callers here pass only
// numbers and dates they format themselves.
std::string Label(int x, int y, const char* anchor, const std::string& text) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" text-anchor=\"" +
         anchor + "\">" + text + "</text>\n";
}

}  // namespace

std::string RenderTrafficChart(const TrafficSeries& series, std::time_t lastDay) {
  const int dayCount = static_cast<int>(series.days.size());
  // Room for the scale, then 8 units per day, then 4 to spare: 90 days give 36 + 720 + 4 = 760.
  const int width = kLeft + dayCount * kDayWidth + 4;
  const int height = kTop + kPlotHeight + kBottom;
  std::uint32_t highest = 0;
  // In and out share one maximum, so both kinds of bar are drawn on the same scale.
  for (const TrafficDay& day : series.days) highest = std::max({highest, day.filesIn, day.filesOut});
  // Escaped once, because it goes inside the aria-label attribute.
  const std::string label = HtmlEscape(series.label);
  std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"Files per day of " + label + "\">\n";
  const int baseline = kTop + kPlotHeight;
  // The axis runs from just left of the first bar to 2 units short of the right edge.
  svg += "<line class=\"axis\" x1=\"" + std::to_string(kLeft - 2) + "\" y1=\"" +
         std::to_string(baseline) + "\" x2=\"" + std::to_string(width - 2) + "\" y2=\"" +
         std::to_string(baseline) + "\"/>\n";
  // The top label marks the highest count at the plot's top edge. It is skipped when every day is
  // zero, so "0" is printed only once.
  if (highest > 0) svg += Label(kLeft - 4, kTop + 8, "end", std::to_string(highest));
  svg += Label(kLeft - 4, baseline, "end", "0");
  for (int i = 0; i < dayCount; ++i) {
    const TrafficDay& day = series.days[static_cast<std::size_t>(i)];
    // Day i lies dayCount-1-i days before lastDay, stepped in 86400-second days: with 90 days,
    // index 0 is 89 days back.
    const std::time_t when = lastDay - static_cast<std::time_t>(dayCount - 1 - i) * 86400;
    const std::string date = IsoDate(when);
    const int x = kLeft + i * kDayWidth;
    svg += Bar("in", x, day.filesIn, day.bytesIn, highest, date, "came");
    svg += Bar("out", x + kBarWidth, day.filesOut, day.bytesOut, highest, date, "went");
    // Dates go under the first day, the last day, and every 30th day counting back from the last:
    // with 90 days, indexes 0, 29, 59 and 89.
    if (i == 0 || i == dayCount - 1 || (dayCount - 1 - i) % 30 == 0) {
      // The first date is left-aligned and the last is right-aligned at the end of its day, so
      // neither runs outside the viewBox.
      const char* anchor = i == 0 ? "start" : (i == dayCount - 1 ? "end" : "middle");
      svg += Label(i == dayCount - 1 ? x + kDayWidth : x, height - 4, anchor, date);
    }
  }
  return svg + "</svg>\n";
}

std::string RenderTrafficPage(const ListingNode& node, const TrafficReport& traffic) {
  std::string page = PageStart(node, "Traffic");
  page += "<h1>Traffic of the last " + std::to_string(kTrafficDays) + " days</h1>\n";
  page += "<p class=\"legend\">Files per day: <span class=\"in\">&#9632; came</span> "
          "<span class=\"out\">&#9632; went</span>.";
  if (!traffic.source.empty()) page += " " + HtmlEscape(traffic.source);
  page += "</p>\n";
  // Both groups go through one loop; the list pointers point into traffic, which stays alive for
  // the whole call.
  const struct {
    const char* heading;
    const char* cssClass;
    const std::vector<TrafficSeries>* list;
  } groups[] = {{"Areas", "area", &traffic.areas}, {"Downlinks", "downlink", &traffic.downlinks}};
  for (const auto& group : groups) {
    page += "<h2>" + std::string(group.heading) + "</h2>\n";
    // An empty group still gets its heading, followed by "None.".
    if (group.list->empty()) page += "<p>None.</p>\n";
    for (const TrafficSeries& series : *group.list) {
      const Totals totals = Sum(series);
      page += "<section class=\"traffic " + std::string(group.cssClass) + "\">\n<h3>" +
              HtmlEscape(series.label) + "</h3>\n" + RenderTrafficChart(series, traffic.lastDay);
      page += "<p>Came: " + std::to_string(totals.filesIn) + " files (" +
              HumanSize(totals.bytesIn) + "). Went: " + std::to_string(totals.filesOut) +
              " files (" + HumanSize(totals.bytesOut) + ").</p>\n</section>\n";
    }
  }
  return page + PageEnd(node);
}

}  // namespace zorvik
