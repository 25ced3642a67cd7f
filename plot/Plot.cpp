#include "plot/Plot.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QMarginsF>
#include <QMessageLogContext>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QString>
#include <QSvgGenerator>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace korvane::plot {

namespace {

constexpr double kPointsPerInch = 72;
// The default page: 6.5 inches, a page of text's width, by 4.
constexpr double kDefaultWidth = 6.5 * kPointsPerInch;
constexpr double kDefaultHeight = 4 * kPointsPerInch;
// An SVG's size is given in hundredths of a millimetre (2540 per inch), so
// that sizes in inches or centimetres come out exact. A PDF page is a whole
// number of points (Qt's page sizes are), drawn at 720 units an inch.
constexpr int kSvgResolution = 2540;
constexpr int kPdfResolution = 720;

// Twelve colours that stay apart in print and for most colour-blind
// readers: the Okabe-Ito eight, then four darker ones.
const std::array<QColor, 12> kPalette{{
    QColor(0, 114, 178), QColor(213, 94, 0), QColor(0, 158, 115), QColor(204, 121, 167),
    QColor(230, 159, 0), QColor(86, 180, 233), QColor(120, 120, 120), QColor(0, 0, 0),
    QColor(128, 0, 0), QColor(0, 90, 50), QColor(100, 60, 160), QColor(160, 130, 0),
}};

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QtMessageHandler previousHandler = nullptr;

// Qt warns on standard error where the session has no runtime folder, which
// says nothing about the picture and would stand among korvane-cli's
// messages: that one warning is dropped, every other passed on.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (previousHandler) previousHandler(type, context, message);
}

void EnsureApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  previousHandler = qInstallMessageHandler(QuietHandler);
  static int argc = 1;
  static char name[] = "korvane";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

// Text as glyph outlines. Glyphs are shaped at one large pixel size, where
// hinting moves nothing that matters, and scaled to the size wanted; the
// width that places a text is the advance of that same shaping, so the
// outline drawn is exactly as wide as the room measured for it.
class Type {
 public:
  explicit Type(double size) : size_(size), regular_(Font(false)), bold_(Font(true)),
                               regularMetrics_(regular_), boldMetrics_(bold_) {}

  double Size() const { return size_; }

  struct Style {
    double size;
    bool bold = false;
  };
  Style Text() const { return {size_}; }
  Style Label() const { return {size_ * 1.1}; }
  Style Title() const { return {size_ * 1.25, true}; }

  double Width(const QString& text, Style s) const {
    return Metrics(s).horizontalAdvance(text) * s.size / kShapeSize;
  }
  double Ascent(Style s) const { return Metrics(s).ascent() * s.size / kShapeSize; }
  double Descent(Style s) const { return Metrics(s).descent() * s.size / kShapeSize; }
  double Height(Style s) const { return Ascent(s) + Descent(s); }

  // Draws text in box by the alignment's horizontal and vertical parts
  // (vertically: top, bottom or centred on the text's ascent and descent).
  void Draw(QPainter& p, const QString& text, Style s, const QRectF& box, Qt::Alignment align) const {
    const double width = Width(text, s);
    double x = box.left();
    if (align & Qt::AlignHCenter) x = box.center().x() - width / 2;
    if (align & Qt::AlignRight) x = box.right() - width;
    double baseline = box.center().y() + (Ascent(s) - Descent(s)) / 2;
    if (align & Qt::AlignTop) baseline = box.top() + Ascent(s);
    if (align & Qt::AlignBottom) baseline = box.bottom() - Descent(s);
    QPainterPath path;
    path.addText(QPointF(0, 0), s.bold ? bold_ : regular_, text);
    p.save();
    p.translate(x, baseline);
    p.scale(s.size / kShapeSize, s.size / kShapeSize);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(path);
    p.restore();
  }

 private:
  static constexpr int kShapeSize = 200;

  static QFont Font(bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kShapeSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
  }
  const QFontMetricsF& Metrics(Style s) const { return s.bold ? boldMetrics_ : regularMetrics_; }

  double size_;
  QFont regular_, bold_;
  QFontMetricsF regularMetrics_, boldMetrics_;
};

struct Range {
  double lo = 0, hi = 1;
};

// Tick marks at 1, 2 or 5 times a power of ten, about count of them.
std::vector<double> Ticks(Range r, int count) {
  const double span = r.hi - r.lo;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // The step of the four nearest raw in ratio.
  double step = power;
  for (const double m : {2.0, 5.0, 10.0}) {
    if (std::fabs(std::log(m * power / raw)) < std::fabs(std::log(step / raw))) step = m * power;
  }
  std::vector<double> ticks;
  for (double v = std::ceil(r.lo / step - 1e-9) * step; v <= r.hi + step * 1e-9; v += step)
    ticks.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
  return ticks;
}

QString TickText(double v, const std::vector<double>& ticks) {
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  return QString::number(v, 'f', decimals);
}

Range Padded(double lo, double hi) {
  if (!(hi > lo)) {
    const double half = lo == 0 ? 0.5 : std::fabs(lo) * 0.05;
    return {lo - half, hi + half};
  }
  const double pad = (hi - lo) * 0.05;
  return {lo - pad, hi + pad};
}

// The plot area and the mapping from data to the page.
struct Axes {
  QRectF area;
  Range x, y;
  QPointF Map(double vx, double vy) const {
    return {area.left() + (vx - x.lo) / (x.hi - x.lo) * area.width(),
            area.bottom() - (vy - y.lo) / (y.hi - y.lo) * area.height()};
  }
};

int TickCount(double length, double spacing, int most) {
  return std::clamp(static_cast<int>(length / spacing), 2, most);
}

struct LegendEntry {
  QString name;
  QPen pen;
  bool dot = false;  // a filled dot instead of a line sample
};

// A legend's boxes: entries fill its columns top to bottom.
class Legend {
 public:
  Legend(const Type& type, std::vector<LegendEntry> entries) : type_(type), entries_(std::move(entries)) {
    for (const LegendEntry& e : entries_) text_ = std::max(text_, type_.Width(e.name, type_.Text()));
  }

  QSizeF Size(int columns) const {
    const double fs = type_.Size();
    const int rows = Rows(columns);
    return {2 * Pad() + columns * EntryWidth() + (columns - 1) * fs * 1.2, 2 * Pad() + rows * Row()};
  }

  int Count() const { return static_cast<int>(entries_.size()); }

  // The most columns, up to one per entry, whose box is no wider than width.
  int ColumnsFor(double width) const {
    int columns = std::max<int>(1, static_cast<int>(entries_.size()));
    while (columns > 1 && Size(columns).width() > width) --columns;
    return columns;
  }

  void Draw(QPainter& p, QPointF topLeft, int columns) const {
    const double fs = type_.Size();
    const QRectF box(topLeft, Size(columns));
    p.setPen(QPen(QColor(160, 160, 160), 0.5));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRect(box);
    const int rows = Rows(columns);
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const LegendEntry& e = entries_[k];
      const int column = static_cast<int>(k) / rows, row = static_cast<int>(k) % rows;
      const double left = box.left() + Pad() + column * (EntryWidth() + fs * 1.2);
      const double y = box.top() + Pad() + (row + 0.5) * Row();
      p.setPen(e.pen);
      if (e.dot) {
        p.setBrush(e.pen.color());
        p.drawEllipse(QPointF(left + Sample() / 2, y), fs * 0.3, fs * 0.3);
        p.setBrush(Qt::NoBrush);
      } else {
        p.drawLine(QPointF(left, y), QPointF(left + Sample(), y));
      }
      type_.Draw(p, e.name, type_.Text(), QRectF(left + Sample() + Gap(), y - Row() / 2, text_, Row()),
                 Qt::AlignLeft | Qt::AlignVCenter);
    }
  }

 private:
  double Pad() const { return type_.Size() * 0.5; }
  double Sample() const { return type_.Size() * 2.2; }
  double Gap() const { return type_.Size() * 0.5; }
  double Row() const { return type_.Size() * 1.4; }
  double EntryWidth() const { return Sample() + Gap() + text_; }
  int Rows(int columns) const {
    const int n = std::max<int>(1, static_cast<int>(entries_.size()));
    return (n + columns - 1) / columns;
  }

  const Type& type_;
  std::vector<LegendEntry> entries_;
  double text_ = 0;
};

// Whether a segment passes through a rectangle (Liang-Barsky clipping).
bool Crosses(const QLineF& line, const QRectF& r) {
  double t0 = 0, t1 = 1;
  const double dx = line.dx(), dy = line.dy();
  const std::array<std::array<double, 2>, 4> sides{{{-dx, line.x1() - r.left()},
                                                     {dx, r.right() - line.x1()},
                                                     {-dy, line.y1() - r.top()},
                                                     {dy, r.bottom() - line.y1()}}};
  for (const auto& [p, q] : sides) {
    if (p == 0) {
      if (q < 0) return false;
    } else if (p < 0) {
      t0 = std::max(t0, q / p);
    } else {
      t1 = std::min(t1, q / p);
    }
    if (t0 > t1) return false;
  }
  return true;
}

// Where a legend goes inside the plot area: the first place where it
// covers nothing drawn, trying the four corners, then down the right and
// the left edge and the middle; nullopt where none is free.
std::optional<QPointF> InsidePlace(const QRectF& area, QSizeF size, const std::vector<QLineF>& drawn, double inset) {
  if (size.width() + 2 * inset > area.width() || size.height() + 2 * inset > area.height()) return std::nullopt;
  const double left = area.left() + inset, right = area.right() - inset - size.width();
  const double centre = area.center().x() - size.width() / 2;
  const double top = area.top() + inset, bottom = area.bottom() - inset - size.height();
  std::vector<QPointF> places{{right, top}, {left, top}, {right, bottom}, {left, bottom}};
  for (const double x : {right, left, centre})
    for (double y = top; y <= bottom; y += inset) places.emplace_back(x, y);
  for (const QPointF& place : places) {
    const QRectF box = QRectF(place, size).adjusted(-inset / 2, -inset / 2, inset / 2, inset / 2);
    if (std::none_of(drawn.begin(), drawn.end(), [&](const QLineF& l) { return Crosses(l, box); })) return place;
  }
  return std::nullopt;
}

struct Inside {
  QPointF at;
  int columns = 1;
};

// A legend inside the plot area in one column, else two or three side by
// side; nullopt where none is free.
std::optional<Inside> PlaceInside(const Legend& legend, const QRectF& area, const std::vector<QLineF>& drawn,
                                  double inset) {
  for (int columns = 1; columns <= std::min(3, legend.Count()); ++columns)
    if (const std::optional<QPointF> at = InsidePlace(area, legend.Size(columns), drawn, inset))
      return Inside{*at, columns};
  return std::nullopt;
}

QPen SeriesPen(std::size_t k) {
  QPen pen(kPalette[k % kPalette.size()], 1.3);
  // Past twelve lines the colours repeat; a dash keeps them apart.
  if (k >= kPalette.size()) pen.setStyle(Qt::DashLine);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// The parts of a page around its plot area: the title on top, tick labels
// and the x axis's title below it, and a legend below those where it does
// not fit inside.
class Page {
 public:
  Page(const Type& type, QSizeF size, QString title) : type_(type), size_(size), title_(std::move(title)) {
    margin_ = type_.Size() * 0.6;
    if (!title_.isEmpty()) {
      // A title wider than the page is set smaller until it fits.
      title_style_ = type_.Title();
      const double room = size_.width() - 2 * margin_;
      const double width = type_.Width(title_, title_style_);
      if (width > room) title_style_.size *= room / width;
    }
  }

  double Margin() const { return margin_; }
  double Top() const {
    return title_.isEmpty() ? margin_ + type_.Height(type_.Text()) / 2
                            : margin_ + type_.Height(title_style_) + type_.Size() * 0.7;
  }
  double TickLength() const { return type_.Size() * 0.35; }
  // From the plot area's bottom to the x title's baseline area's end.
  double BelowArea() const {
    return TickLength() + type_.Size() * 0.25 + type_.Height(type_.Text()) + type_.Size() * 0.4 +
           type_.Height(type_.Label());
  }
  double Bottom(double legendBelow) const {
    return size_.height() - margin_ - BelowArea() - (legendBelow > 0 ? legendBelow + type_.Size() * 0.6 : 0);
  }

  void DrawTitle(QPainter& p) const {
    if (title_.isEmpty()) return;
    type_.Draw(p, title_, title_style_, QRectF(margin_, margin_, size_.width() - 2 * margin_, type_.Height(title_style_)),
               Qt::AlignHCenter | Qt::AlignTop);
  }

  // Frame, grid, ticks and the axes' titles.
  void DrawAxes(QPainter& p, const Axes& a, const std::vector<double>& xt, const std::vector<double>* yt,
                const QString& xLabel, const QString& yLabel, double yLabelCentre) const {
    const Type::Style tick = type_.Text();
    const double th = type_.Height(tick);
    for (const double v : xt) {
      const QPointF at = a.Map(v, a.y.lo);
      p.setPen(QPen(QColor(225, 225, 225), 0.5));
      p.drawLine(QPointF(at.x(), a.area.top()), QPointF(at.x(), a.area.bottom()));
      p.setPen(QPen(Qt::black, 0.6));
      p.drawLine(QPointF(at.x(), a.area.bottom()), QPointF(at.x(), a.area.bottom() + TickLength()));
      const QString text = TickText(v, xt);
      const double w = type_.Width(text, tick);
      type_.Draw(p, text, tick, QRectF(at.x() - w, a.area.bottom() + TickLength() + type_.Size() * 0.25, 2 * w, th),
                 Qt::AlignHCenter | Qt::AlignTop);
    }
    if (yt) {
      for (const double v : *yt) {
        const QPointF at = a.Map(a.x.lo, v);
        p.setPen(QPen(QColor(225, 225, 225), 0.5));
        p.drawLine(QPointF(a.area.left(), at.y()), QPointF(a.area.right(), at.y()));
        p.setPen(QPen(Qt::black, 0.6));
        p.drawLine(QPointF(a.area.left() - TickLength(), at.y()), QPointF(a.area.left(), at.y()));
        const double right = a.area.left() - TickLength() - type_.Size() * 0.3;
        type_.Draw(p, TickText(v, *yt), tick, QRectF(right - size_.width(), at.y() - th / 2, size_.width(), th),
                   Qt::AlignRight | Qt::AlignVCenter);
      }
    }
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(a.area);

    const Type::Style label = type_.Label();
    const double labelTop = a.area.bottom() + BelowArea() - type_.Height(label);
    type_.Draw(p, xLabel, label, QRectF(a.area.left(), labelTop, a.area.width(), type_.Height(label)),
               Qt::AlignHCenter | Qt::AlignTop);
    if (!yLabel.isEmpty()) {
      p.save();
      p.translate(yLabelCentre, a.area.center().y());
      p.rotate(-90);
      const double h = type_.Height(label);
      type_.Draw(p, yLabel, label, QRectF(-a.area.height() / 2, -h / 2, a.area.height(), h), Qt::AlignCenter);
      p.restore();
    }
  }

 private:
  const Type& type_;
  QSizeF size_;
  QString title_;
  Type::Style title_style_{};
  double margin_ = 0;
};

// What the legend needs below the plot area: its columns and height.
struct Below {
  int columns = 0;
  double height = 0;  // 0: inside
};

void FillPage(QPainter& p, QSizeF size) {
  p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
  p.setRenderHint(QPainter::Antialiasing);
}

// ---- Line charts ----

struct LineLayout {
  Axes axes;
  std::vector<double> xt, yt;
  double yLabelCentre = 0;
};

void DrawLineChart(QPainter& p, const Type& type, const LineChart& chart, const QString& title, QSizeF size) {
  FillPage(p, size);
  const Page page(type, size, title);
  const double fs = type.Size();

  std::vector<LegendEntry> entries;
  for (std::size_t k = 0; k < chart.Lines.size(); ++k) entries.push_back({Q(chart.Lines[k].Name), SeriesPen(k)});
  QPen referencePen(Qt::black, 1.0, Qt::DashLine);
  if (chart.Reference) entries.push_back({Q(chart.ReferenceName), referencePen});
  const Legend legend(type, entries);

  double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo;
  for (const Series& s : chart.Lines) {
    for (std::size_t i = 0; i < s.X.size() && i < s.Y.size(); ++i) {
      if (!std::isfinite(s.X[i]) || !std::isfinite(s.Y[i])) continue;
      xlo = std::min(xlo, s.X[i]);
      xhi = std::max(xhi, s.X[i]);
      ylo = std::min(ylo, s.Y[i]);
      yhi = std::max(yhi, s.Y[i]);
    }
  }
  if (chart.Reference) {
    ylo = std::min(ylo, *chart.Reference);
    yhi = std::max(yhi, *chart.Reference);
  }
  if (!std::isfinite(xlo)) xlo = 0, xhi = 1;
  if (!std::isfinite(ylo)) ylo = 0, yhi = 1;

  const Type::Style tick = type.Text(), label = type.Label();
  auto layout = [&](const Below& below) {
    LineLayout l;
    l.axes.x = xhi > xlo ? Range{xlo, xhi} : Padded(xlo, xhi);
    l.axes.y = Padded(ylo, yhi);
    const double top = page.Top();
    const double bottom = std::max(page.Bottom(below.height), top + 2 * fs);
    l.yt = Ticks(l.axes.y, TickCount(bottom - top, 2.5 * fs, 8));
    double tickWidth = 0;
    for (const double v : l.yt) tickWidth = std::max(tickWidth, type.Width(TickText(v, l.yt), tick));
    l.yLabelCentre = page.Margin() + type.Height(label) / 2;
    const double left = page.Margin() + type.Height(label) + 0.5 * fs + tickWidth + 0.3 * fs + page.TickLength();
    const double roughRight = size.width() - page.Margin() - 1.5 * fs;
    l.xt = Ticks(l.axes.x, TickCount(roughRight - left, 4.5 * fs, 10));
    // The last tick's text is centred on the area's right edge.
    const double lastHalf = l.xt.empty() ? 0 : type.Width(TickText(l.xt.back(), l.xt), tick) / 2;
    const double right = size.width() - lastHalf - page.Margin();
    l.axes.area = QRectF(QPointF(left, top), QPointF(std::max(right, left + 2 * fs), bottom));
    return l;
  };

  // The segments drawn inside the area, which an inside legend must not hide.
  auto drawn = [&](const Axes& a) {
    std::vector<QLineF> lines;
    for (const Series& s : chart.Lines) {
      std::optional<QPointF> last;
      for (std::size_t i = 0; i < s.X.size() && i < s.Y.size(); ++i) {
        if (!std::isfinite(s.X[i]) || !std::isfinite(s.Y[i])) {
          last.reset();
          continue;
        }
        const QPointF at = a.Map(s.X[i], s.Y[i]);
        lines.emplace_back(last.value_or(at), at);
        last = at;
      }
    }
    if (chart.Reference)
      lines.emplace_back(a.Map(a.x.lo, *chart.Reference), a.Map(a.x.hi, *chart.Reference));
    return lines;
  };

  LineLayout l = layout({});
  const std::optional<Inside> corner = PlaceInside(legend, l.axes.area, drawn(l.axes), 0.5 * fs);
  Below below;
  if (!corner) {
    below.columns = legend.ColumnsFor(size.width() - 2 * page.Margin());
    below.height = legend.Size(below.columns).height();
    l = layout(below);
  }
  const Axes& a = l.axes;

  page.DrawTitle(p);
  page.DrawAxes(p, a, l.xt, &l.yt, Q(chart.XLabel), Q(chart.YLabel), l.yLabelCentre);

  p.save();
  p.setClipRect(a.area);
  if (chart.Reference) {
    p.setPen(referencePen);
    p.drawLine(a.Map(a.x.lo, *chart.Reference), a.Map(a.x.hi, *chart.Reference));
  }
  for (std::size_t k = 0; k < chart.Lines.size(); ++k) {
    const Series& s = chart.Lines[k];
    QPainterPath path;
    bool open = false;
    std::size_t points = 0;
    for (std::size_t i = 0; i < s.X.size() && i < s.Y.size(); ++i) {
      if (!std::isfinite(s.X[i]) || !std::isfinite(s.Y[i])) {
        open = false;
        continue;
      }
      const QPointF at = a.Map(s.X[i], s.Y[i]);
      if (open) {
        path.lineTo(at);
      } else {
        path.moveTo(at);
        open = true;
      }
      ++points;
    }
    p.setPen(SeriesPen(k));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    if (points == 1) p.drawEllipse(path.currentPosition(), 0.2 * fs, 0.2 * fs);
  }
  p.restore();
  if (corner) {
    legend.Draw(p, corner->at, corner->columns);
  } else {
    const double width = legend.Size(below.columns).width();
    const double left = std::clamp(a.area.center().x() - width / 2, page.Margin(), size.width() - page.Margin() - width);
    legend.Draw(p, QPointF(left, size.height() - page.Margin() - below.height), below.columns);
  }
}

// ---- Interval charts ----

struct IntervalLayout {
  Axes axes;
  std::vector<double> xt;
  double nameWidth = 0;
  std::optional<Inside> corner;
  Below below;
};

class IntervalDrawing {
 public:
  IntervalDrawing(const Type& type, const IntervalChart& chart)
      : type_(type), chart_(chart), legend_(type, {{QStringLiteral("interval"), BarPen()},
                                                   {QStringLiteral("point estimate"), PointPen(), true}}) {
    for (const IntervalBar& b : chart_.Bars) name_width_ = std::max(name_width_, type_.Width(Q(b.Name), type_.Text()));
    double lo = 1, hi = 0;
    for (const IntervalBar& b : chart_.Bars) {
      if (!Has(b)) continue;
      lo = std::min({lo, b.Lower, b.Point});
      hi = std::max({hi, b.Upper, b.Point});
    }
    if (chart_.Bars.empty()) lo = 0, hi = 1;
    x_ = Padded(lo, hi);
    x_.lo = std::max(x_.lo, std::min(0.0, lo));
    x_.hi = std::min(x_.hi, std::max(1.0, hi));
  }

  std::size_t Rows() const { return std::max<std::size_t>(chart_.Bars.size(), 1); }
  double RowHeight() const { return type_.Size() * 2.2; }

  // The page height that gives each bar its row, legend and title included.
  double NaturalHeight(double width, const QString& title) const {
    const Page probe(type_, QSizeF(width, 1e6), title);
    const double frame = probe.Top() + probe.Margin() + probe.BelowArea();
    const double height = frame + RowHeight() * static_cast<double>(Rows());
    const IntervalLayout l = Layout(QSizeF(width, height), probe);
    return l.below.height > 0 ? height + l.below.height + type_.Size() * 0.6 : height;
  }

  IntervalLayout Layout(QSizeF size, const Page& page) const {
    const double fs = type_.Size();
    auto place = [&](const Below& below) {
      IntervalLayout l;
      l.below = below;
      l.nameWidth = name_width_;
      const double top = page.Top();
      const double bottom = std::max(page.Bottom(below.height), top + 2 * fs);
      const double left = page.Margin() + name_width_ + 0.6 * fs;
      l.axes.x = x_;
      l.axes.y = {0, static_cast<double>(Rows())};
      l.xt = Ticks(x_, TickCount(size.width() - left - page.Margin(), 4.5 * fs, 10));
      const double lastHalf = l.xt.empty() ? 0 : type_.Width(TickText(l.xt.back(), l.xt), type_.Text()) / 2;
      const double right = size.width() - lastHalf - page.Margin();
      l.axes.area = QRectF(QPointF(left, top), QPointF(std::max(right, left + 2 * fs), bottom));
      return l;
    };
    IntervalLayout l = place({});
    l.corner = PlaceInside(legend_, l.axes.area, Drawn(l.axes), 0.5 * fs);
    if (!l.corner) {
      Below below;
      below.columns = legend_.ColumnsFor(size.width() - 2 * page.Margin());
      below.height = legend_.Size(below.columns).height();
      l = place(below);
    }
    return l;
  }

  void Draw(QPainter& p, const QString& title, QSizeF size) const {
    FillPage(p, size);
    const Page page(type_, size, title);
    const IntervalLayout l = Layout(size, page);
    const Axes& a = l.axes;
    page.DrawTitle(p);
    page.DrawAxes(p, a, l.xt, nullptr, Q(chart_.XLabel), QString(), 0);
    const double fs = type_.Size();
    const double th = type_.Height(type_.Text());
    for (std::size_t k = 0; k < chart_.Bars.size(); ++k) {
      const IntervalBar& b = chart_.Bars[k];
      const QPointF left = a.Map(b.Lower, Row(k)), right = a.Map(b.Upper, Row(k));
      const double y = a.Map(a.x.lo, Row(k)).y();
      type_.Draw(p, Q(b.Name), type_.Text(),
                 QRectF(page.Margin(), y - th / 2, l.nameWidth, th), Qt::AlignRight | Qt::AlignVCenter);
      if (!Has(b)) continue;  // a gap: the label alone
      p.setPen(BarPen());
      p.drawLine(left, right);
      const QPointF cap(0, std::min(0.4 * fs, a.area.height() / static_cast<double>(Rows()) / 3));
      p.drawLine(left - cap, left + cap);
      p.drawLine(right - cap, right + cap);
      p.setPen(PointPen());
      p.setBrush(kPalette[1]);
      p.drawEllipse(a.Map(b.Point, Row(k)), 0.3 * fs, 0.3 * fs);
      p.setBrush(Qt::NoBrush);
    }
    if (l.corner) {
      legend_.Draw(p, l.corner->at, l.corner->columns);
    } else {
      const double width = legend_.Size(l.below.columns).width();
      const double x = std::clamp(a.area.center().x() - width / 2, page.Margin(), size.width() - page.Margin() - width);
      legend_.Draw(p, QPointF(x, size.height() - page.Margin() - l.below.height), l.below.columns);
    }
  }

 private:
  static QPen BarPen() { return QPen(kPalette[0], 1.6); }
  static QPen PointPen() { return QPen(kPalette[1], 0.6); }
  double Row(std::size_t k) const { return static_cast<double>(chart_.Bars.size() - k) - 0.5; }
  // A bar with NaN for its numbers (a row without an interval) is a gap.
  static bool Has(const IntervalBar& b) {
    return std::isfinite(b.Lower) && std::isfinite(b.Upper) && std::isfinite(b.Point);
  }

  // The bars, with their caps and dots, as segments an inside legend must
  // not hide.
  std::vector<QLineF> Drawn(const Axes& a) const {
    std::vector<QLineF> lines;
    const double half = a.area.height() / static_cast<double>(Rows()) / 3;
    for (std::size_t k = 0; k < chart_.Bars.size(); ++k) {
      const IntervalBar& b = chart_.Bars[k];
      if (!Has(b)) continue;
      const QPointF left = a.Map(std::min(b.Lower, b.Point), Row(k)), right = a.Map(std::max(b.Upper, b.Point), Row(k));
      lines.emplace_back(left - QPointF(0, half), right - QPointF(0, half));
      lines.emplace_back(left + QPointF(0, half), right + QPointF(0, half));
      lines.emplace_back(left - QPointF(0, half), left + QPointF(0, half));
    }
    return lines;
  }

  const Type& type_;
  const IntervalChart& chart_;
  Legend legend_;
  double name_width_ = 0;
  Range x_;
};

// ---- Output ----

std::string Number(double v) { return QString::number(v, 'g', 6).toStdString(); }

using Drawer = std::function<void(QPainter&)>;

// Draws a page of size (points) onto the device of the kind, into bytes.
Rendering Render(ImageKind kind, const Figure& figure, QSizeF size, const QString& title, const Drawer& draw) {
  Rendering out;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPainter painter;
  switch (kind) {
    case ImageKind::Svg: {
      QSvgGenerator svg;
      svg.setOutputDevice(&buffer);
      svg.setResolution(kSvgResolution);
      const double scale = kSvgResolution / kPointsPerInch;
      svg.setSize(QSize(qRound(size.width() * scale), qRound(size.height() * scale)));
      svg.setViewBox(QRectF(QPointF(0, 0), size));
      svg.setTitle(title);
      svg.setDescription(QStringLiteral("Drawn by Korvane"));
      if (!painter.begin(&svg)) return {{}, "The plot could not be drawn as SVG."};
      draw(painter);
      painter.end();
      break;
    }
    case ImageKind::Pdf: {
      QPdfWriter pdf(&buffer);
      pdf.setResolution(kPdfResolution);
      pdf.setPageSize(QPageSize(QSizeF(size.width(), size.height()), QPageSize::Point, QString(),
                                QPageSize::ExactMatch));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
      pdf.setTitle(title);
      pdf.setCreator(QStringLiteral("Korvane"));
      if (!painter.begin(&pdf)) return {{}, "The plot could not be drawn as PDF."};
      painter.scale(kPdfResolution / kPointsPerInch, kPdfResolution / kPointsPerInch);
      draw(painter);
      painter.end();
      break;
    }
    case ImageKind::Png: {
      const double perPoint = figure.Dpi / kPointsPerInch;
      QImage image(QSize(qRound(size.width() * perPoint), qRound(size.height() * perPoint)),
                   QImage::Format_ARGB32_Premultiplied);
      if (image.isNull()) return {{}, "The plot is too large to be drawn as PNG."};
      const int dotsPerMetre = qRound(figure.Dpi / 0.0254);
      image.setDotsPerMeterX(dotsPerMetre);
      image.setDotsPerMeterY(dotsPerMetre);
      image.setText(QStringLiteral("Title"), title);
      image.setText(QStringLiteral("Software"), QStringLiteral("Korvane"));
      image.fill(Qt::white);
      if (!painter.begin(&image)) return {{}, "The plot could not be drawn as PNG."};
      painter.scale(perPoint, perPoint);
      draw(painter);
      painter.end();
      if (!image.save(&buffer, "PNG")) return {{}, "The plot could not be encoded as PNG."};
      break;
    }
  }
  buffer.close();
  out.Bytes.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return out;
}

// The page as the kind keeps it: a PDF's in whole points.
QSizeF PageFor(ImageKind kind, QSizeF size) {
  return kind == ImageKind::Pdf ? QSizeF(std::round(size.width()), std::round(size.height())) : size;
}

// A PNG's longer side in pixels must stay within kMaxPixels.
std::string PixelError(ImageKind kind, const Figure& figure, QSizeF size) {
  const double longer = std::max(size.width(), size.height()) / kPointsPerInch * figure.Dpi;
  if (kind != ImageKind::Png || longer <= kMaxPixels) return {};
  return "The PNG would be " + Number(std::round(longer)) + " pixels on its longer side; at most " +
         Number(kMaxPixels) + " are drawn: lower the resolution or the size.";
}

QString ShownTitle(const std::string& own, const Figure& figure) {
  return figure.ShowTitle ? Q(figure.Title.value_or(own)) : QString();
}

QString MetadataTitle(const std::string& own, const Figure& figure) { return Q(figure.Title.value_or(own)); }

// Written whole or not at all, as Save Output writes: a temporary file
// beside it, every write, flush and close checked, then a rename. A pipe,
// a device or a socket (or a link to one) is refused, not replaced.
std::string WriteBytes(const std::string& file, const std::string& bytes, FileCalls& calls) {
  try {
    ReplaceFile(file, bytes, calls);
  } catch (const EInOutError& error) {
    return "Cannot write the plot file \"" + file + "\": " + error.Reason() + ".";
  }
  return {};
}

template <class Chart>
std::string WriteAny(const Chart& chart, const std::string& file, const Figure& figure, FileCalls& calls) {
  const std::optional<ImageKind> kind = KindOfFile(file);
  if (!kind) return "The plot file \"" + file + "\" must end in .svg, .png or .pdf.";
  const Rendering r = RenderChart(chart, *kind, figure);
  if (!r.Error.empty()) return r.Error;
  return WriteBytes(file, r.Bytes, calls);
}

bool InRange(double value, double lo, double hi) { return value >= lo && value <= hi; }

}  // namespace

std::optional<ImageKind> KindOfFile(const std::string& file) {
  auto endsWith = [&file](const char* tail) {
    const std::size_t n = std::char_traits<char>::length(tail);
    if (file.size() <= n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = file[file.size() - n + i];
      if (std::tolower(static_cast<unsigned char>(c)) != tail[i]) return false;
    }
    return true;
  };
  if (endsWith(".svg")) return ImageKind::Svg;
  if (endsWith(".png")) return ImageKind::Png;
  if (endsWith(".pdf")) return ImageKind::Pdf;
  return std::nullopt;
}

std::string FigureError(const Figure& f) {
  for (const double side : {f.Width, f.Height})
    if (side != 0 && !InRange(side, kMinInches, kMaxInches))
      return "The plot's width and height must lie between " + Number(kMinInches) + " and " + Number(kMaxInches) +
             " inches (" + Number(kMinInches * 2.54) + " and " + Number(kMaxInches * 2.54) + " cm).";
  if (!InRange(f.Dpi, kMinDpi, kMaxDpi))
    return "The PNG's resolution must lie between " + Number(kMinDpi) + " and " + Number(kMaxDpi) + " dpi.";
  if (!InRange(f.FontSize, kMinFontSize, kMaxFontSize))
    return "The font size must lie between " + Number(kMinFontSize) + " and " + Number(kMaxFontSize) + " points.";
  return {};
}

Rendering RenderChart(const LineChart& chart, ImageKind kind, const Figure& figure) {
  if (std::string e = FigureError(figure); !e.empty()) return {{}, e};
  const QSizeF size = PageFor(kind, QSizeF(figure.Width > 0 ? figure.Width * kPointsPerInch : kDefaultWidth,
                                           figure.Height > 0 ? figure.Height * kPointsPerInch : kDefaultHeight));
  if (std::string e = PixelError(kind, figure, size); !e.empty()) return {{}, e};
  EnsureApplication();
  const Type type(figure.FontSize);
  const QString title = ShownTitle(chart.Title, figure);
  return Render(kind, figure, size, MetadataTitle(chart.Title, figure),
                [&](QPainter& p) { DrawLineChart(p, type, chart, title, size); });
}

Rendering RenderChart(const IntervalChart& chart, ImageKind kind, const Figure& figure) {
  if (std::string e = FigureError(figure); !e.empty()) return {{}, e};
  EnsureApplication();
  const Type type(figure.FontSize);
  const IntervalDrawing drawing(type, chart);
  const QString title = ShownTitle(chart.Title, figure);
  const double width = figure.Width > 0 ? figure.Width * kPointsPerInch : kDefaultWidth;
  const double height = figure.Height > 0 ? figure.Height * kPointsPerInch : drawing.NaturalHeight(width, title);
  const QSizeF size = PageFor(kind, QSizeF(width, height));
  if (std::string e = PixelError(kind, figure, size); !e.empty()) return {{}, e};
  return Render(kind, figure, size, MetadataTitle(chart.Title, figure),
                [&](QPainter& p) { drawing.Draw(p, title, size); });
}

std::string WriteChart(const LineChart& chart, const std::string& file, const Figure& figure,
                       FileCalls& calls) {
  return WriteAny(chart, file, figure, calls);
}

std::string WriteChart(const IntervalChart& chart, const std::string& file, const Figure& figure,
                       FileCalls& calls) {
  return WriteAny(chart, file, figure, calls);
}

}  // namespace korvane::plot
