#pragma once
// One chart of the list health window, drawn with QPainter from a HealthHistory: the list size
// per category over the days (stacked areas), the weekly additions against removals, or the
// weekly bounces (counted, and removals by bounce). The same drawing serves the screen and the
// PNG and SVG exports; hovering shows the figures under the pointer.
#include <QWidget>
#include <memory>

#include "listview/ListHealth.h"

class QPainter;

namespace mv {

class HealthChart : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Size, Changes, Bounces };
    HealthChart(Kind kind, QWidget* parent = nullptr);

    void setHistory(std::shared_ptr<const HealthHistory> history);
    Kind kind() const { return kind_; }
    QString title() const;

    // Draws the chart into the rectangle (white background, legend, axes).
    void paint(QPainter& p, const QRect& area) const;
    // The figures shown for a point of the widget (empty outside the plot).
    QString figuresAt(const QPoint& pos) const;
    // Where the values are drawn in the widget.
    QRect plotArea() const { return plotRect(rect()); }

    // The colour of the category at this position of HealthHistory::categories, and the bars'.
    static QColor categoryColour(qsizetype i);
    static const QColor kAdded, kRemoved, kBounces, kRemovedByBounce;

    QSize sizeHint() const override { return {640, 200}; }
    QSize minimumSizeHint() const override { return {320, 140}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    // The plot inside an area, without legend and axis labels.
    static QRect plotRect(const QRect& area);
    qint64 maxValue() const;
    // The day or week under x in the plot (-1 when none).
    qsizetype slotAt(const QRect& plot, int x) const;
    qsizetype slots() const;

    Kind kind_;
    std::shared_ptr<const HealthHistory> history_;
};

}  // namespace mv
