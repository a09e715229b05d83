#pragma once
// The crawl chart: one line per engine over the hour or day buckets of a summary, the legend
// by category (each group named, its lines in a style of its own); more crawlers than the
// legend can name, of several categories, are drawn as one line per category (the window's
// category filter shows one category's crawlers). A click on a legend entry hides or shows its
// line, or its group; the value under the pointer is shown beside it
// ("10:00–11:00 百度搜索 1,204 次").

#include <QString>
#include <QStringList>
#include <QtCharts/QChartView>
#include <optional>

#include "Catalogue.h"
#include "CrawlBuckets.h"

QT_BEGIN_NAMESPACE
class QLineSeries;
class QLegendMarker;
class QAbstractAxis;
QT_END_NAMESPACE

namespace kestrova::insight {

class CrawlChart : public QChartView {
    Q_OBJECT
  public:
    explicit CrawlChart(QWidget* parent = nullptr);
    static constexpr int MinimumHeight = 180;
    // Lines of their own for at most this many crawlers of several categories.
    static constexpr std::size_t MaxCrawlerLines = 8;
    // The line of a category's sum, as SeriesOf and PointText name it: past the catalogue rows.
    static constexpr std::size_t CategoryLine(Category category) {
        return CatalogueSize + std::size_t(category);
    }

    // Shows `buckets`; no buckets shows `emptyText` instead. With `previous` (the period
    // before, as many buckets, the same lines), each line has a dashed, paler twin of the
    // period before on the same relative time, without a legend entry of its own.
    void Show(const CrawlBuckets& buckets, const QString& emptyText,
              const std::optional<CrawlBuckets>& previous = std::nullopt);
    // The line of catalogue row `engine` (or of a CategoryLine), or null; its period-before twin.
    QLineSeries* SeriesOf(std::size_t engine) const;
    QLineSeries* PreviousSeriesOf(std::size_t engine) const;
    // Hides or shows an engine's line, as a click on its legend entry does.
    void ToggleEngine(std::size_t engine);
    bool EngineShown(std::size_t engine) const;
    // Hides the lines of a category, or shows them when any is hidden (its legend group entry).
    void ToggleCategory(Category category);
    // The legend's entries, in order: groups' names ("搜索引擎：") and crawlers' names.
    QStringList LegendTexts() const;
    // The text shown for bucket `index` of `engine` (what hovering over that point shows).
    QString PointText(std::size_t engine, std::size_t index) const;
    const QString& HoverText() const { return hoverText_; }

  signals:
    void Hovered(const QString& text);

  private:
    // The time axis's labels: as many as fit the plot's width whole, each bucket's label on its
    // point, half a bucket of room at either end (a single hour is labelled in the middle).
    void Relabel();
    void OnMarkerClicked(QLegendMarker* marker);
    void OnHovered(std::size_t engine, const QPointF& point, bool state);

    void OnPreviousHovered(std::size_t engine, const QPointF& point, bool state);
    void AddPreviousLine(std::size_t line, std::size_t engine, QAbstractAxis* x, QAbstractAxis* y);

    CrawlBuckets buckets_;
    std::optional<CrawlBuckets> previous_;
    QString hoverText_;
    std::size_t labelStep_ = 0;  // of the labels shown; 0: none yet
    double labelPad_ = 0;        // buckets of room before the first point and after the last
};

}  // namespace kestrova::insight
