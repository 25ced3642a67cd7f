// The two charts rendered to SVG, PNG and PDF on the offscreen platform: the
// page sizes and resolutions each format records, the lines and bars in
// their colours, the title and the legend's place, text drawn as outlines,
// and the refusals.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cmath>
#include <filesystem>
#include <string>

#include "plot/Plot.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane::plot {
namespace {

using korvane::testing::ReadWholeFile;
using korvane::testing::TempDirectory;

// The first three colours of the palette the charts draw their series in.
const QColor kFirst(0, 114, 178), kSecond(213, 94, 0), kThird(0, 158, 115);

LineChart Coverage() {
  LineChart chart;
  chart.Title = "Coverage, n = 30, level 0.95, tie rate 0.2, theta 0.5";
  chart.XLabel = "true proportion p";
  chart.YLabel = "coverage";
  for (int m = 0; m < 3; ++m) {
    Series s;
    s.Name = "method " + std::to_string(m);
    for (int k = 1; k < 50; ++k) {
      s.X.push_back(k / 50.0);
      s.Y.push_back(0.9 + 0.02 * m + 0.03 * std::sin(k * (m + 1) * 0.4));
    }
    chart.Lines.push_back(s);
  }
  chart.Reference = 0.95;
  chart.ReferenceName = "nominal 0.95";
  return chart;
}

IntervalChart Intervals(int bars = 3) {
  IntervalChart chart;
  chart.Title = "S = 7, F = 3, T = 2, n = 12, level 0.95";
  chart.XLabel = "proportion";
  for (int k = 0; k < bars; ++k) chart.Bars.push_back({"method " + std::to_string(k), 0.3 + 0.01 * k, 0.9, 0.67});
  return chart;
}

Figure Sized(double width, double height, double dpi = 300) {
  Figure f;
  f.Width = width;
  f.Height = height;
  f.Dpi = dpi;
  return f;
}

QImage Png(const Rendering& r) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(r.Bytes.data()), static_cast<int>(r.Bytes.size()),
                                 "PNG"));
  return image.convertToFormat(QImage::Format_RGB32);
}

// How many pixels in rows [top, bottom) carry exactly this colour.
int Count(const QImage& img, const QColor& colour, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = img.height();
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < img.width(); ++x)
      if (QColor(img.pixel(x, y)) == colour) ++n;
  return n;
}

// Pixels darker than mid-grey in a rectangle: text and frame.
int Dark(const QImage& img, QRect r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
  return n;
}

TEST(Plot, StartsItsOwnOffscreenApplication) {
  ASSERT_EQ(QGuiApplication::instance(), nullptr);
  TempDirectory dir;
  EXPECT_EQ(WriteChart(Coverage(), (dir.Path() / "first.png").string()), "");
  EXPECT_NE(QGuiApplication::instance(), nullptr);
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}

// Each format records the page as asked: the PNG its pixels and its
// resolution, the SVG its size in millimetres over a view box in points,
// the PDF its media box in whole points.
TEST(Plot, EveryFormatRecordsThePageSize) {
  struct Case {
    Figure figure;
    int pixelsWide, pixelsHigh, dotsPerMetre;
    std::string svgSize, mediaBox;
  };
  const Case cases[] = {
      {Sized(6, 4), 1800, 1200, 11811, "width=\"152.4mm\" height=\"101.6mm\"", "[0 0 432.000000 288.000000]"},
      {Sized(15 / 2.54, 10 / 2.54, 150), 886, 591, 5906, "width=\"150mm\" height=\"100mm\"",
       "[0 0 425.000000 283.000000]"},
      {Figure{}, 1950, 1200, 11811, "width=\"165.1mm\" height=\"101.6mm\"", "[0 0 468.000000 288.000000]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svgSize);
    const QImage png = Png(RenderChart(Coverage(), ImageKind::Png, c.figure));
    EXPECT_EQ(png.size(), QSize(c.pixelsWide, c.pixelsHigh));
    EXPECT_EQ(png.dotsPerMeterX(), c.dotsPerMetre);
    EXPECT_EQ(png.dotsPerMeterY(), c.dotsPerMetre);

    const Rendering svg = RenderChart(Coverage(), ImageKind::Svg, c.figure);
    ASSERT_EQ(svg.Error, "");
    EXPECT_NE(svg.Bytes.find(c.svgSize), std::string::npos) << svg.Bytes.substr(0, 200);
    const QSizeF box = QSvgRenderer(QByteArray::fromStdString(svg.Bytes)).viewBoxF().size();
    EXPECT_NEAR(box.width(), c.figure.Width > 0 ? c.figure.Width * 72 : 468, 1e-3);
    EXPECT_NEAR(box.height(), c.figure.Height > 0 ? c.figure.Height * 72 : 288, 1e-3);

    const Rendering pdf = RenderChart(Coverage(), ImageKind::Pdf, c.figure);
    ASSERT_EQ(pdf.Error, "");
    EXPECT_EQ(pdf.Bytes.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.Bytes.find("/MediaBox " + c.mediaBox), std::string::npos);
  }
}

TEST(Plot, LineChartHasEveryLineAndNoOther) {
  const QImage image = Png(RenderChart(Coverage(), ImageKind::Png, Sized(6, 4, 150)));
  for (const QColor& c : {kFirst, kSecond, kThird}) EXPECT_GT(Count(image, c), 200) << c.name().toStdString();
  EXPECT_EQ(Count(image, QColor(204, 121, 167)), 0);  // the fourth colour: no fourth line
}

// Text is drawn as the outline of its glyphs in every format, so no viewer
// sets it in a font of its own: the SVG holds no text element, the PDF no
// font, and Qt's own SVG renderer, drawing the file at the PNG's
// size, gives the PNG's pixels but for the edges' smoothing.
TEST(Plot, TextIsOutlinesInEveryFormat) {
  const Figure figure = Sized(6, 4, 72);
  const Rendering svg = RenderChart(Coverage(), ImageKind::Svg, figure);
  EXPECT_EQ(svg.Bytes.find("<text"), std::string::npos);
  EXPECT_NE(svg.Bytes.find("<title>" + Coverage().Title + "</title>"), std::string::npos);
  const Rendering pdf = RenderChart(Coverage(), ImageKind::Pdf, figure);
  EXPECT_EQ(pdf.Bytes.find("/FontFile"), std::string::npos);
  EXPECT_EQ(pdf.Bytes.find("/Type /Font"), std::string::npos);

  const QImage png = Png(RenderChart(Coverage(), ImageKind::Png, figure));
  QImage drawn(png.size(), QImage::Format_RGB32);
  drawn.fill(Qt::white);
  QPainter painter(&drawn);
  QSvgRenderer(QByteArray::fromStdString(svg.Bytes)).render(&painter);
  painter.end();
  long differing = 0;
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < png.width(); ++x) differing += std::abs(qGray(png.pixel(x, y)) - qGray(drawn.pixel(x, y))) > 96;
  EXPECT_LT(differing, png.width() * png.height() / 500);
  EXPECT_GT(Dark(png, png.rect()), 2000);
}

TEST(Plot, TitleGivenLeftOutOrShrunkToFit) {
  const Figure plain = Sized(6, 4, 100);
  const QRect band(0, 0, 600, 35);  // above the plot area
  EXPECT_GT(Dark(Png(RenderChart(Coverage(), ImageKind::Png, plain)), band), 300);
  Figure none = plain;
  none.ShowTitle = false;
  const QImage untitled = Png(RenderChart(Coverage(), ImageKind::Png, none));
  EXPECT_EQ(Dark(untitled, QRect(0, 0, 600, 12)), 0);

  Figure own = plain;
  own.Title = "A title of our own";
  const Rendering svg = RenderChart(Coverage(), ImageKind::Svg, own);
  EXPECT_NE(svg.Bytes.find("<title>A title of our own</title>"), std::string::npos);

  // A title far wider than the page is set smaller, never past its margins.
  LineChart wide = Coverage();
  wide.Title = std::string(40, 'W') + " a title far wider than a page of two inches";
  const QImage small = Png(RenderChart(wide, ImageKind::Png, Sized(2, 2, 100)));
  EXPECT_GT(Dark(small, QRect(0, 0, 200, 20)), 50);
  EXPECT_EQ(Dark(small, QRect(0, 0, 4, 20)), 0);
  EXPECT_EQ(Dark(small, QRect(196, 0, 4, 20)), 0);
}

// The legend's line samples show where it went: in a free corner of the plot
// area above lines that keep to the middle; below the area, under the axis's
// title, where lines fill the area everywhere.
TEST(Plot, LegendInsideWhereItFitsOtherwiseBelow) {
  LineChart flat;
  flat.XLabel = "p";
  for (int m = 0; m < 2; ++m) flat.Lines.push_back({"method " + std::to_string(m), {0, 0.5, 1}, {0, 0, 0}});
  LineChart full;
  full.XLabel = "p";
  for (int m = 0; m < 3; ++m) {
    Series s{"method " + std::to_string(m), {}, {}};
    for (int k = 0; k <= 60; ++k) {
      s.X.push_back(k / 60.0);
      s.Y.push_back(k % 2 == 0 ? 0.0 : 1.0);  // a zigzag over the whole height
    }
    full.Lines.push_back(s);
  }
  const Figure figure = Sized(6, 4, 100);
  const QImage inside = Png(RenderChart(flat, ImageKind::Png, figure));
  const QImage below = Png(RenderChart(full, ImageKind::Png, figure));
  const int h = inside.height();
  EXPECT_GT(Count(inside, kSecond, 0, h / 3), 20);       // the sample, in the top third
  EXPECT_EQ(Count(inside, kSecond, h * 9 / 10, h), 0);   // nothing below the axis
  EXPECT_GT(Count(below, kThird, h * 9 / 10, h), 20);    // the samples under it
  // The zigzag's area is shorter by the legend's height.
  EXPECT_LT(Count(below, kThird, 0, h * 9 / 10), Count(Png(RenderChart(full, ImageKind::Png, Sized(6, 4.5, 100))), kThird));
}

TEST(Plot, IntervalChartGrowsWithItsBarsUnlessSized) {
  const QImage three = Png(RenderChart(Intervals(3), ImageKind::Png, Sized(0, 0, 100)));
  const QImage twelve = Png(RenderChart(Intervals(12), ImageKind::Png, Sized(0, 0, 100)));
  EXPECT_EQ(three.width(), 650);
  EXPECT_EQ(twelve.width(), 650);
  EXPECT_GT(twelve.height() - three.height(), 9 * 20);  // each bar has a row of at least 0.2 inch
  EXPECT_GT(Count(three, kFirst), 300);                 // the bars
  EXPECT_GT(Count(three, kSecond), 100);                // the point estimates
  EXPECT_EQ(Png(RenderChart(Intervals(12), ImageKind::Png, Sized(6, 4, 100))).size(), QSize(600, 400));
  EXPECT_EQ(Png(RenderChart(IntervalChart{}, ImageKind::Png, Sized(0, 0, 100))).width(), 650);
}

TEST(Plot, FiguresOutOfRangeAreRefused) {
  struct Case {
    Figure figure;
    std::string message;  // its beginning; empty: accepted
  };
  auto with = [](auto set) {
    Figure f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {Sized(1, 20, 50), ""},
      {Sized(0.99, 4), "The plot's width and height must lie between 1 and 20 inches (2.54 and 50.8 cm)."},
      {Sized(6, 20.5), "The plot's width and height must lie between 1 and 20 inches"},
      {with([](Figure& f) { f.Dpi = 49; }), "The PNG's resolution must lie between 50 and 1200 dpi."},
      {with([](Figure& f) { f.Dpi = 1200; }), ""},
      {with([](Figure& f) { f.FontSize = 3.9; }), "The font size must lie between 4 and 36 points."},
      {with([](Figure& f) { f.FontSize = 36; }), ""},
      {with([](Figure& f) { f.FontSize = std::nan(""); }), "The font size must lie between 4 and 36 points."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string error = FigureError(c.figure);
    if (c.message.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
      const Rendering r = RenderChart(Coverage(), ImageKind::Svg, c.figure);
      EXPECT_EQ(r.Error, error);
      EXPECT_TRUE(r.Bytes.empty());
    }
  }
  // A PNG's pixels are limited; the same page as SVG has none to count.
  const Rendering huge = RenderChart(Intervals(), ImageKind::Png, Sized(20, 4, 700));
  EXPECT_EQ(huge.Error, "The PNG would be 14000 pixels on its longer side; at most 12000 are drawn: lower the "
                        "resolution or the size.");
  EXPECT_TRUE(huge.Bytes.empty());
  EXPECT_EQ(RenderChart(Intervals(), ImageKind::Svg, Sized(20, 4, 700)).Error, "");
}

TEST(Plot, WritesEachKindByItsEnding) {
  TempDirectory dir;
  // SVG and PNG come out as rendered; a PDF carries the time it was made.
  for (const char* name : {"c.SVG", "c.png"}) {
    const auto file = dir.Path() / name;
    ASSERT_EQ(WriteChart(Intervals(), file.string()), "") << name;
    EXPECT_EQ(ReadWholeFile(file), RenderChart(Intervals(), *KindOfFile(name)).Bytes) << name;
  }
  ASSERT_EQ(WriteChart(Intervals(), (dir.Path() / "c.Pdf").string()), "");
  EXPECT_EQ(ReadWholeFile(dir.Path() / "c.Pdf").rfind("%PDF-", 0), 0u);
  EXPECT_EQ(ReadWholeFile(dir.Path() / "c.png").substr(1, 3), "PNG");
  EXPECT_TRUE(QSvgRenderer(QString::fromStdString((dir.Path() / "c.SVG").string())).isValid());
}

TEST(Plot, EmptyChartsStillDraw) {
  TempDirectory dir;
  EXPECT_EQ(WriteChart(LineChart{}, (dir.Path() / "empty.svg").string()), "");
  EXPECT_EQ(WriteChart(IntervalChart{}, (dir.Path() / "empty.png").string()), "");
  EXPECT_EQ(WriteChart(IntervalChart{}, (dir.Path() / "empty.pdf").string()), "");
}

TEST(Plot, RefusesOtherEndingsAndUnwritableFiles) {
  TempDirectory dir;
  const std::string text = (dir.Path() / "plot.txt").string();
  EXPECT_EQ(WriteChart(Coverage(), text), "The plot file \"" + text + "\" must end in .svg, .png or .pdf.");
  EXPECT_FALSE(std::filesystem::exists(text));
  const std::string missing = (dir.Path() / "no-such-folder" / "plot.svg").string();
  const std::string message = WriteChart(Intervals(), missing);
  EXPECT_EQ(message.rfind("Cannot write the plot file \"" + missing + "\": ", 0), 0u) << message;
  EXPECT_FALSE(std::filesystem::exists(missing));
  const std::string huge = (dir.Path() / "huge.png").string();
  EXPECT_EQ(WriteChart(Coverage(), huge, Sized(20, 20, 1200)).rfind("The PNG would be 24000 pixels", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(huge));
}

TEST(Plot, KindOfFileByEnding) {
  EXPECT_EQ(KindOfFile("a.svg"), ImageKind::Svg);
  EXPECT_EQ(KindOfFile("dir/A.SVG"), ImageKind::Svg);
  EXPECT_EQ(KindOfFile("x.Png"), ImageKind::Png);
  EXPECT_EQ(KindOfFile("paper/figure.PDF"), ImageKind::Pdf);
  EXPECT_FALSE(KindOfFile(".png"));
  EXPECT_FALSE(KindOfFile("pdf"));
  EXPECT_FALSE(KindOfFile("a.svgz"));
  EXPECT_FALSE(KindOfFile("a.jpg"));
}

}  // namespace
}  // namespace korvane::plot
