// The crawl chart on Qt Charts: lines per engine, a category axis of hours or days with labels
// thinned to fit, legend entries that toggle their line, and the value under the pointer.

#include "CrawlChart.h"

#include <QToolTip>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <optional>

#include "Catalogue.h"
#include "Format.h"

namespace kestrova::insight {
namespace {

// A colour per crawler, told apart also by the legend's names: the main window's five keep
// theirs; the others take the rest of the palette in turn within their category, whose line
// style (search solid, AI dashed, SEO dotted, the rest dash-dotted) tells the groups apart.
QColor EngineColor(std::size_t engine) {
    static const QColor colors[] = {
        QColor(0x29, 0x62, 0xff), QColor(0xe5, 0x39, 0x35), QColor(0x43, 0xa0, 0x47),
        QColor(0x00, 0x89, 0x7b), QColor(0xfb, 0x8c, 0x00), QColor(0x8e, 0x24, 0xaa),
        QColor(0x6d, 0x4c, 0x41), QColor(0xd8, 0x1b, 0x60), QColor(0x00, 0xac, 0xc1),
        QColor(0x7c, 0xb3, 0x42), QColor(0x3f, 0x51, 0xb5), QColor(0xf4, 0xb4, 0x00)};
    constexpr std::size_t main = 5;
    if (engine < main) return colors[engine];
    if (engine >= CatalogueSize || Catalogue()[engine].category == Category::Other) return QColor(Qt::gray);
    std::size_t place = 0;  // among the rows of its category past the main five
    for (std::size_t row = main; row < engine; ++row)
        if (Catalogue()[row].category == Catalogue()[engine].category) ++place;
    const std::size_t first = Catalogue()[engine].category == Category::Search ? main : 0;
    return colors[(first + place) % std::size(colors)];
}

Qt::PenStyle CategoryStyle(Category category) {
    switch (category) {
        case Category::Search: return Qt::SolidLine;
        case Category::Ai: return Qt::DashLine;
        case Category::Seo: return Qt::DotLine;
        case Category::Other: break;
    }
    return Qt::DashDotLine;
}

constexpr const char* EngineProperty = "kestrovaEngine";
constexpr const char* PreviousProperty = "kestrovaPreviousEngine";
constexpr const char* CategoryProperty = "kestrovaCategory";

Category LineCategory(std::size_t line) {
    return line < CatalogueSize ? Catalogue()[line].category : Category(line - CatalogueSize);
}

QString LineName(std::size_t line) {
    return line < CatalogueSize ? EngineName(line) : CategoryText(LineCategory(line));
}

QColor LineColor(std::size_t line) {
    if (line < CatalogueSize) return EngineColor(line);
    static const QColor colors[] = {QColor(0x29, 0x62, 0xff), QColor(0xe5, 0x39, 0x35),
                                    QColor(0x43, 0xa0, 0x47), QColor(Qt::gray)};
    return colors[std::size_t(LineCategory(line))];
}

// The crawlers' lines summed per category, in the categories' order.
CrawlBuckets ByCategory(const CrawlBuckets& buckets) {
    CrawlBuckets sums;
    sums.hourly = buckets.hourly;
    sums.keys = buckets.keys;
    for (std::size_t i = 0; i < buckets.engines.size(); ++i) {
        const std::size_t line = CrawlChart::CategoryLine(LineCategory(buckets.engines[i]));
        auto at = std::find(sums.engines.begin(), sums.engines.end(), line);
        if (at == sums.engines.end()) {
            sums.engines.push_back(line);
            sums.hits.emplace_back(buckets.keys.size(), 0);
            at = sums.engines.end() - 1;
        }
        std::vector<std::int64_t>& sum = sums.hits[std::size_t(at - sums.engines.begin())];
        for (std::size_t b = 0; b < sum.size(); ++b) sum[b] += buckets.hits[i][b];
    }
    return sums;
}

}  // namespace

CrawlChart::CrawlChart(QWidget* parent) : QChartView(new QChart, parent) {
    setRenderHint(QPainter::Antialiasing);
    chart()->legend()->setAlignment(Qt::AlignTop);
    chart()->setMargins(QMargins(4, 4, 4, 4));
    setMinimumHeight(MinimumHeight);
    connect(chart(), &QChart::plotAreaChanged, this, [this] { Relabel(); });
}

void CrawlChart::Show(const CrawlBuckets& given, const QString& emptyText,
                      const std::optional<CrawlBuckets>& previous) {
    bool severalCategories = false;
    for (std::size_t engine : given.engines)
        severalCategories |= LineCategory(engine) != LineCategory(given.engines.front());
    const bool byCategory = severalCategories && given.engines.size() > MaxCrawlerLines;
    buckets_ = byCategory ? ByCategory(given) : given;
    previous_.reset();
    if (previous && previous->keys.size() == given.keys.size() && previous->engines == given.engines)
        previous_ = byCategory ? ByCategory(*previous) : *previous;
    const CrawlBuckets& buckets = buckets_;
    hoverText_.clear();
    QChart* c = chart();
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    if (buckets.empty()) {
        c->setTitle(emptyText);
        return;
    }
    QString title = (buckets.hourly ? QStringLiteral("每小时抓取次数") : QStringLiteral("每天抓取次数")) +
                    (byCategory ? QStringLiteral("（按类别；在“类别”中选一类可看各爬虫）") : QString());
    if (previous_)
        title += QStringLiteral("　实线：本期　虚线：上一周期 %1 — %2")
                     .arg(Q(previous_->keys.front()), Q(previous_->keys.back()));
    c->setTitle(title);

    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const auto count = buckets.keys.size();
    x->setGridLineVisible(false);
    c->addAxis(x, Qt::AlignBottom);
    labelStep_ = 0;
    Relabel();

    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    std::int64_t top = 1;
    for (const auto& series : buckets.hits)
        for (std::int64_t v : series) top = std::max(top, v);
    if (previous_)
        for (const auto& series : previous_->hits)
            for (std::int64_t v : series) top = std::max(top, v);
    y->setRange(0, double(top));
    y->applyNiceNumbers();
    c->addAxis(y, Qt::AlignLeft);

    // With crawlers of several categories, the legend lists them by category (the catalogue's
    // order is), each group after an entry that names it: a series without points whose marker
    // is blank, and whose click hides or shows the group.
    std::optional<Category> group;
    for (std::size_t i = 0; i < buckets.engines.size(); ++i) {
        const std::size_t engine = buckets.engines[i];
        const Category category = LineCategory(engine);
        if (severalCategories && !byCategory && category != group) {
            group = category;
            auto* header = new QLineSeries;
            header->setName(CategoryText(category) + QStringLiteral("："));
            header->setProperty(CategoryProperty, int(category));
            header->setPen(QPen(Qt::transparent));
            c->addSeries(header);
            header->attachAxis(x);
            header->attachAxis(y);
            for (QLegendMarker* marker : c->legend()->markers(header)) {
                marker->setBrush(Qt::transparent);
                marker->setPen(QPen(Qt::transparent));
                QFont font = marker->font();
                font.setBold(true);
                marker->setFont(font);
            }
        }
        auto* series = new QLineSeries;
        series->setName(LineName(engine));
        series->setProperty(EngineProperty, qulonglong(engine));
        QPen pen(LineColor(engine));
        pen.setWidthF(2);
        pen.setStyle(byCategory ? Qt::SolidLine : CategoryStyle(category));
        series->setPen(pen);
        series->setPointsVisible(count <= 60);
        QList<QPointF> points;
        points.reserve(qsizetype(count));
        for (std::size_t b = 0; b < count; ++b) points.append(QPointF(double(b), double(buckets.hits[i][b])));
        series->replace(points);
        c->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
        connect(series, &QLineSeries::hovered, this,
                [this, engine](const QPointF& point, bool state) { OnHovered(engine, point, state); });
        if (previous_) AddPreviousLine(i, engine, x, y);
    }
    for (QLegendMarker* marker : c->legend()->markers())
        connect(marker, &QLegendMarker::clicked, this, [this, marker] { OnMarkerClicked(marker); });
}

void CrawlChart::AddPreviousLine(std::size_t line, std::size_t engine, QAbstractAxis* x, QAbstractAxis* y) {
    auto* series = new QLineSeries;
    series->setName(LineName(engine) + QStringLiteral("（上一周期）"));
    series->setProperty(PreviousProperty, qulonglong(engine));
    QColor color = LineColor(engine);
    color.setAlphaF(0.6);
    QPen pen(color);
    pen.setWidthF(1.6);
    pen.setDashPattern({5.0, 3.0});
    series->setPen(pen);
    QList<QPointF> points;
    const std::vector<std::int64_t>& hits = previous_->hits[line];
    points.reserve(qsizetype(hits.size()));
    for (std::size_t b = 0; b < hits.size(); ++b) points.append(QPointF(double(b), double(hits[b])));
    series->replace(points);
    QChart* c = chart();
    c->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    for (QLegendMarker* marker : c->legend()->markers(series)) marker->setVisible(false);
    connect(series, &QLineSeries::hovered, this,
            [this, engine](const QPointF& point, bool state) { OnPreviousHovered(engine, point, state); });
}

QLineSeries* CrawlChart::PreviousSeriesOf(std::size_t engine) const {
    for (QAbstractSeries* series : chart()->series())
        if (const QVariant row = series->property(PreviousProperty); row.isValid() && row.toULongLong() == engine)
            return static_cast<QLineSeries*>(series);
    return nullptr;
}

void CrawlChart::OnPreviousHovered(std::size_t engine, const QPointF& point, bool state) {
    const auto it = std::find(buckets_.engines.begin(), buckets_.engines.end(), engine);
    if (!state || !previous_ || !EngineShown(engine) || it == buckets_.engines.end()) {
        OnHovered(engine, point, false);
        return;
    }
    const double at = std::clamp(point.x() + 0.5, 0.0, double(previous_->keys.size()) - 0.5);
    const auto index = std::size_t(at);
    const std::int64_t hits = previous_->hits[std::size_t(it - buckets_.engines.begin())][index];
    hoverText_ = QStringLiteral("上一周期 ") + Q(BucketLabel(*previous_, index, previous_->hourly)) +
                 QStringLiteral(" ") + LineName(engine) + QStringLiteral(" ") + Thousands(hits) + QStringLiteral(" 次");
    QToolTip::showText(QCursor::pos(), hoverText_, this);
    emit Hovered(hoverText_);
}

void CrawlChart::Relabel() {
    const QList<QAbstractAxis*> axes = chart()->axes(Qt::Horizontal);
    auto* x = axes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis*>(axes.front());
    const std::size_t count = buckets_.keys.size();
    if (!x || count == 0) return;
    // Qt Charts gives each label the axis's width shared among the labels (one share more than
    // there are labels), less a padding either side, and cuts a longer one with "...": take only
    // as many labels as leave each room for the longest one ("12-01 08:00").
    const QFontMetricsF metrics(x->labelsFont());
    const double text = metrics.horizontalAdvance(buckets_.hourly ? QStringLiteral("12-31 23:00")
                                                                   : QStringLiteral("2026-12-31"));
    const double widest = text + 24.0;
    const double plot = chart()->plotArea().width() > 0 ? chart()->plotArea().width() : double(width()) - 80.0;
    const std::size_t fit = plot > 2 * widest ? std::size_t(plot / widest) - 1 : 1;
    const std::size_t step = std::max<std::size_t>(1, (count + fit - 1) / fit);
    // A label beyond the plot's edge is not drawn: the first and the last point get at least
    // half a label of room outside them (half a bucket at the least).
    const double half = text / 2.0 + 4.0;
    const double pad = plot > 2 * half ? std::max(0.5, half * double(count - 1) / (plot - 2 * half)) : 0.5;
    if (step == labelStep_ && pad == labelPad_) return;
    labelStep_ = step;
    labelPad_ = pad;
    x->setStartValue(-pad);
    x->setRange(-pad, double(count - 1) + pad);
    for (const QString& label : x->categoriesLabels()) x->remove(label);
    QString day;
    for (std::size_t i = 0; i < count; i += step) {
        QString label = Q(buckets_.keys[i]);
        if (buckets_.hourly) {
            // The date with the first hour of each day (labels must differ from each other).
            const QString hour = label.mid(11, 2) + QStringLiteral(":00");
            const bool newDay = label.left(10) != day || x->categoriesLabels().contains(hour);
            day = label.left(10);
            label = newDay ? label.mid(5, 5) + QLatin1Char(' ') + hour : hour;
        }
        x->append(label, double(i));
    }
}

QLineSeries* CrawlChart::SeriesOf(std::size_t engine) const {
    for (QAbstractSeries* series : chart()->series())
        if (const QVariant row = series->property(EngineProperty); row.isValid() && row.toULongLong() == engine)
            return static_cast<QLineSeries*>(series);
    return nullptr;
}

bool CrawlChart::EngineShown(std::size_t engine) const {
    const QLineSeries* series = SeriesOf(engine);
    return series && series->opacity() > 0;
}

void CrawlChart::ToggleEngine(std::size_t engine) {
    QLineSeries* series = SeriesOf(engine);
    if (!series) return;
    // A hidden line is made transparent rather than invisible: the legend hides the entry of an
    // invisible series, and the entry must stay to be clicked back on. It is shown dimmed.
    const bool show = !EngineShown(engine);
    series->setOpacity(show ? 1.0 : 0.0);
    if (QLineSeries* twin = PreviousSeriesOf(engine)) twin->setOpacity(show ? 1.0 : 0.0);
    for (QLegendMarker* marker : chart()->legend()->markers(series)) {
        QColor label = marker->labelBrush().color();
        label.setAlphaF(show ? 1.0 : 0.4);
        marker->setLabelBrush(label);
        QBrush brush = marker->brush();
        QColor fill = brush.color();
        fill.setAlphaF(show ? 1.0 : 0.25);
        brush.setColor(fill);
        marker->setBrush(brush);
    }
}

void CrawlChart::OnMarkerClicked(QLegendMarker* marker) {
    const QVariant engine = marker->series()->property(EngineProperty);
    if (engine.isValid()) ToggleEngine(std::size_t(engine.toULongLong()));
    const QVariant category = marker->series()->property(CategoryProperty);
    if (category.isValid()) ToggleCategory(Category(category.toInt()));
}

void CrawlChart::ToggleCategory(Category category) {
    // Shows the group's lines when any is hidden, else hides them all.
    bool anyHidden = false;
    for (std::size_t line : buckets_.engines)
        if (LineCategory(line) == category) anyHidden |= !EngineShown(line);
    for (std::size_t line : buckets_.engines)
        if (LineCategory(line) == category && EngineShown(line) != anyHidden) ToggleEngine(line);
}

QStringList CrawlChart::LegendTexts() const {
    QStringList texts;
    // The period before's lines have no entry of their own.
    for (QLegendMarker* marker : chart()->legend()->markers())
        if (!marker->series()->property(PreviousProperty).isValid()) texts << marker->label();
    return texts;
}

QString CrawlChart::PointText(std::size_t engine, std::size_t index) const {
    const auto it = std::find(buckets_.engines.begin(), buckets_.engines.end(), engine);
    if (it == buckets_.engines.end() || index >= buckets_.keys.size()) return {};
    const std::int64_t hits = buckets_.hits[std::size_t(it - buckets_.engines.begin())][index];
    return Q(BucketLabel(buckets_, index, buckets_.hourly && buckets_.keys.size() > 24)) +
           QStringLiteral(" ") + LineName(engine) + QStringLiteral(" ") + Thousands(hits) +
           QStringLiteral(" 次");
}

void CrawlChart::OnHovered(std::size_t engine, const QPointF& point, bool state) {
    if (!state || !EngineShown(engine)) {
        hoverText_.clear();
        QToolTip::hideText();
        emit Hovered(hoverText_);
        return;
    }
    const double at = std::clamp(point.x() + 0.5, 0.0, double(buckets_.keys.size()) - 0.5);
    hoverText_ = PointText(engine, std::size_t(at));
    QToolTip::showText(QCursor::pos(), hoverText_, this);
    emit Hovered(hoverText_);
}

}  // namespace kestrova::insight
