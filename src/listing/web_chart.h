// The traffic page of the web listing: for every area and every downlink a
// bar chart of the files that came and went per day, drawn as inline SVG by
// the program (no script, no image files).
//
// A chart has one bar of each kind per day of its series, oldest on the
// left: class "bar in" for what came, "bar out" for what went, a bar of
// height 0 for a day without files. Each bar carries a title with the day,
// the files and their size, which browsers show on pointing at it.
#ifndef ZORVIK_LISTING_WEB_CHART_H_
#define ZORVIK_LISTING_WEB_CHART_H_

#include <ctime>
#include <string>

#include "listing/web_model.h"

namespace zorvik {

// One series as an <svg> element; lastDay is a moment of the series' last
// day (the days before it are counted back from it).
std::string RenderTrafficChart(const TrafficSeries& series, std::time_t lastDay);

// The whole page: the areas' charts, then the downlinks' charts.
std::string RenderTrafficPage(const ListingNode& node, const TrafficReport& traffic);

}  // namespace zorvik

#endif  // ZORVIK_LISTING_WEB_CHART_H_
