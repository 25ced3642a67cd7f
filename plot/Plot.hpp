// Charts drawn into SVG, PNG or PDF, with no display needed: line charts
// (coverage or expected width against p, one line per method, an optional
// reference line for the nominal level) and interval charts (one horizontal
// bar per method with its point estimate).
//
// A chart is laid out in points (1/72 inch) on a page of a given size, and
// every text is drawn as the outline of its glyphs, measured with the same
// font metrics it is drawn with: what fits in one format fits in every
// format and in every viewer, which need not have the font.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/SafeFiles.hpp"

namespace korvane::plot {

struct Series {
  std::string Name;
  std::vector<double> X, Y;  // same length; a NaN leaves a gap
};

struct LineChart {
  std::string Title;
  std::string XLabel, YLabel;
  std::vector<Series> Lines;
  std::optional<double> Reference;  // a dashed horizontal line
  std::string ReferenceName;        // its legend entry
};

struct IntervalBar {
  std::string Name;
  double Lower = 0, Upper = 0, Point = 0;  // NaN: a gap with the name alone
};

struct IntervalChart {
  std::string Title;
  std::string XLabel;
  std::vector<IntervalBar> Bars;  // drawn top to bottom
};

enum class ImageKind { Svg, Png, Pdf };

// By the file name's ending, .svg, .png or .pdf in any case; nullopt
// otherwise.
std::optional<ImageKind> KindOfFile(const std::string& file);

// The page a chart is laid out on, and its text.
struct Figure {
  std::optional<std::string> Title;  // in place of the chart's own title
  bool ShowTitle = true;
  // Page size in inches; 0 takes the chart's own: 6.5 x 4 for a line chart,
  // 6.5 wide for an interval chart with a height that grows with its bars.
  double Width = 0, Height = 0;
  double Dpi = 300;      // pixels per inch of a PNG, also stored in the file
  double FontSize = 9;   // points: ticks, legend and bar names; titles a little larger
};

// The ranges a Figure's numbers must lie in.
inline constexpr double kMinInches = 1, kMaxInches = 20;
inline constexpr double kMinDpi = 50, kMaxDpi = 1200;
inline constexpr double kMinFontSize = 4, kMaxFontSize = 36;
inline constexpr double kMaxPixels = 12000;  // a PNG's longer side

// Why the figure cannot be drawn (a size, resolution or font size out of
// range), or empty. Drawing also refuses a PNG longer than kMaxPixels.
std::string FigureError(const Figure& figure);

// A chart drawn into the bytes of its file.
struct Rendering {
  std::string Bytes;
  std::string Error;  // empty on success, otherwise what failed
};

// Starts a Qt GUI application on the offscreen platform when none is
// running (unless QT_QPA_PLATFORM says otherwise).
Rendering RenderChart(const LineChart& chart, ImageKind kind, const Figure& figure = {});
Rendering RenderChart(const IntervalChart& chart, ImageKind kind, const Figure& figure = {});

// Render by the file's ending and write the file whole or not at all,
// through calls, as the worksheet's Save Output writes (common/SafeFiles):
// on any failure, or where a pipe, device or socket is at file, whatever is
// there stays as it was. The result is empty on success, otherwise a message
// naming the file and what failed.
std::string WriteChart(const LineChart& chart, const std::string& file, const Figure& figure = {},
                       FileCalls& calls = SystemFileCalls());
std::string WriteChart(const IntervalChart& chart, const std::string& file, const Figure& figure = {},
                       FileCalls& calls = SystemFileCalls());

}  // namespace korvane::plot
