/*
 * Draws one of three charts from a shared HealthHistory and answers hover queries with the figures
 * under the pointer. paint takes the largest value from maxValue and rounds it up to a whole
 * number of gridStep steps for the top of the value axis. It then draws the title, legend and
 * grid, the data (stacked category areas over the days for Size, paired bars per week otherwise)
 * and the first and last dates. slots and slotAt map an x position back to a day or week with the
 * same spacing the drawing uses, and figuresAt serves both mouse moves and tooltip events. paint
 * is const and takes any painter and rectangle, so exports reuse it.
 */
#include "listview/forms/HealthChart.h"

#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

namespace mv {

const QColor HealthChart::kAdded(0x2e, 0x8b, 0x57);
const QColor HealthChart::kRemoved(0xc0, 0x39, 0x2b);
const QColor HealthChart::kBounces(0xe6, 0x7e, 0x22);
const QColor HealthChart::kRemovedByBounce(0x8e, 0x44, 0xad);

namespace {

// Margins around the plot: kLeft holds the value labels, kTop the title and legend, kBottom the
// two date labels; plotRect insets the area by them.
constexpr int kLeft = 56, kRight = 12, kTop = 28, kBottom = 22;

QString number(qint64 n) { return QLocale::c().toString(n); }

// A round step for about four grid lines up to max.
qint64 gridStep(qint64 max) {
    // Tries steps of 1, 2, 5, 10, 20, 50 and so on until at most five steps fit in max. Max 37
    // gives 10 (37/10 = 3), so paint's axis top is 40 with lines at 0, 10, 20, 30 and 40; max 12
    // gives 5 and a top of 15; max 1 gives 1.
    qint64 step = 1;
    while (max / step > 5) {
        if (max / (step * 2) <= 5) return step * 2;
        if (max / (step * 5) <= 5) return step * 5;
        step *= 10;
    }
    return step;
}

}  // namespace

HealthChart::HealthChart(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setMouseTracking(true);
    // paint fills the whole rectangle white, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HealthChart::setHistory(std::shared_ptr<const HealthHistory> history) {
    history_ = std::move(history);
    update();
}

QString HealthChart::title() const {
    switch (kind_) {
        case Kind::Size: return QStringLiteral("List size by category");
        case Kind::Changes: return QStringLiteral("Weekly additions and removals");
        case Kind::Bounces: return QStringLiteral("Weekly bounces");
    }
    return {};
}

QColor HealthChart::categoryColour(qsizetype i) {
    static const QColor palette[] = {QColor(0x1f, 0x5f, 0x8b), QColor(0xf2, 0xb1, 0x34), QColor(0x5d, 0xad, 0xe2),
                                     QColor(0x27, 0xae, 0x60), QColor(0x9b, 0x59, 0xb6), QColor(0xe7, 0x4c, 0x3c),
                                     QColor(0x16, 0xa0, 0x85), QColor(0x7f, 0x8c, 0x8d)};
    return palette[i % qsizetype(std::size(palette))];
}

QRect HealthChart::plotRect(const QRect& area) {
    return area.adjusted(kLeft, kTop, -kRight, -kBottom);
}

qsizetype HealthChart::slots() const {
    if (!history_) return 0;
    return kind_ == Kind::Size ? qsizetype(history_->daySizes.size()) : qsizetype(history_->weeks.size());
}

qint64 HealthChart::maxValue() const {
    qint64 max = 0;
    // The result is at least 1 even with no history or all-zero figures, so yOf in paint never
    // divides by zero.
    if (!history_) return 1;
    if (kind_ == Kind::Size) {
        for (const auto& day : history_->daySizes) {
            qint64 total = 0;
            for (qint64 n : day) total += std::max<qint64>(n, 0);
            max = std::max(max, total);
        }
    } else {
        // Changes scales to the larger of added and removed, since both bars share the axis;
        // Bounces scales to the counted bounces.
        for (const HealthWeek& w : history_->weeks)
            max = std::max(max, kind_ == Kind::Changes ? std::max(w.added, w.removed) : w.bouncesCounted);
    }
    return std::max<qint64>(max, 1);
}

qsizetype HealthChart::slotAt(const QRect& plot, int x) const {
    const qsizetype n = slots();
    if (n == 0 || x < plot.left() || x > plot.right()) return -1;
    // For Size the n days are points spread from the left edge to the right, so x picks the
    // nearest one: a width of 100 and three days put points at 0, 50 and 100, and an offset of 30
    // gives round(30*2/100) = 1. Weeks are n equal slots, so the offset is truncated: a width of
    // 100, four weeks and an offset of 30 give slot 1.
    if (kind_ == Kind::Size && n > 1)
        return std::clamp<qsizetype>(qRound(double(x - plot.left()) * double(n - 1) / double(plot.width())), 0, n - 1);
    return std::clamp<qsizetype>(qsizetype(double(x - plot.left()) * double(n) / double(plot.width())), 0, n - 1);
}

void HealthChart::paint(QPainter& p, const QRect& area) const {
    p.save();
    p.fillRect(area, Qt::white);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect plot = plotRect(area);
    const qint64 max = maxValue();
    const qint64 step = gridStep(max);
    // The axis top is max rounded up to a multiple of step; yOf maps 0 to the plot's bottom and
    // top to its upper edge.
    const qint64 top = ((max + step - 1) / step) * step;
    auto yOf = [&](double v) { return plot.bottom() - v * double(plot.height()) / double(top); };

    // Title and legend.
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    const QRect titleRect(area.left() + 8, area.top() + 4, area.width() / 3, kTop - 8);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title());
    f.setBold(false);
    p.setFont(f);
    std::vector<std::pair<QString, QColor>> legend;
    if (kind_ == Kind::Size && history_) {
        for (qsizetype i = 0; i < history_->categories.size(); ++i)
            legend.emplace_back(categoryLabel(history_->categories.at(i)), categoryColour(i));
    } else if (kind_ == Kind::Changes) {
        legend = {{QStringLiteral("Added"), kAdded}, {QStringLiteral("Removed"), kRemoved}};
    } else if (kind_ == Kind::Bounces) {
        legend = {{QStringLiteral("Bounces counted"), kBounces}, {QStringLiteral("Removed by bounce"), kRemovedByBounce}};
    }
    int x = titleRect.right() + 8;
    for (const auto& [label, colour] : legend) {
        const int w = p.fontMetrics().horizontalAdvance(label);
        // An entry that would pass the right edge is dropped together with every entry after it;
        // each entry takes a 10-pixel swatch, its text and 26 pixels of spacing.
        if (x + 14 + w > area.right()) break;
        p.fillRect(QRect(x, area.top() + 10, 10, 10), colour);
        p.setPen(Qt::black);
        p.drawText(QPoint(x + 14, area.top() + 19), label);
        x += 14 + w + 12;
    }

    // Grid and the value axis.
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (qint64 v = 0; v <= top; v += step) {
        const int y = int(yOf(double(v)));
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(area.left(), y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, number(v));
    }

    const qsizetype n = slots();
    if (n > 0 && history_) {
        if (kind_ == Kind::Size) {
            // Stacked areas: category i lies between the sum of 0..i-1 and of 0..i.
            const qsizetype cats = history_->categories.size();
            // below holds each day's running total of the categories already drawn; with day
            // figures 3 and 5, category 0 fills 0 to 3 and category 1 fills 3 to 8.
            std::vector<double> below(size_t(n), 0.0);
            auto xOf = [&](qsizetype d) {
                // With several days the first lies on the plot's left edge and the last on its
                // right, matching slotAt's rounding; a single day is drawn as a narrow bar in the
                // middle.
                return n == 1 ? double(plot.left() + plot.width() / 2)
                              : plot.left() + double(d) * double(plot.width()) / double(n - 1);
            };
            for (qsizetype c = 0; c < cats; ++c) {
                QPainterPath path;
                std::vector<double> above(static_cast<size_t>(n));
                for (qsizetype d = 0; d < n; ++d)
                    above[size_t(d)] = below[size_t(d)] + double(std::max<qint64>(history_->daySizes[size_t(d)][size_t(c)], 0));
                if (n == 1) {
                    const double cx = xOf(0);
                    path.addRect(QRectF(QPointF(cx - 6, yOf(above[0])), QPointF(cx + 6, yOf(below[0]))));
                } else {
                    path.moveTo(xOf(0), yOf(below[0]));
                    for (qsizetype d = 0; d < n; ++d) path.lineTo(xOf(d), yOf(above[size_t(d)]));
                    for (qsizetype d = n - 1; d >= 0; --d) path.lineTo(xOf(d), yOf(below[size_t(d)]));
                    path.closeSubpath();
                }
                p.fillPath(path, categoryColour(c));
                below = std::move(above);
            }
        } else {
            // Each week gets an equal slot; bars are 40% of it (at least one pixel) and start 10%
            // in. A 400-pixel plot with 8 weeks gives a slot of 50, a bar of 20 and a first bar at
            // 5. Changes puts its two bars side by side; Bounces draws the removals as a narrower
            // bar centred on the counted bounces.
            const double slot = double(plot.width()) / double(n);
            const double bar = std::max(1.0, slot * 0.4);
            for (qsizetype w = 0; w < n; ++w) {
                const HealthWeek& week = history_->weeks[size_t(w)];
                const double left = plot.left() + double(w) * slot + slot * 0.1;
                if (kind_ == Kind::Changes) {
                    p.fillRect(QRectF(QPointF(left, yOf(double(week.added))), QPointF(left + bar, plot.bottom())), kAdded);
                    p.fillRect(QRectF(QPointF(left + bar, yOf(double(week.removed))), QPointF(left + 2 * bar, plot.bottom())),
                               kRemoved);
                } else {
                    p.fillRect(QRectF(QPointF(left, yOf(double(week.bouncesCounted))), QPointF(left + 2 * bar, plot.bottom())),
                               kBounces);
                    p.fillRect(QRectF(QPointF(left + bar * 0.5, yOf(double(week.removedByBounce))),
                                      QPointF(left + bar * 1.5, plot.bottom())),
                               kRemovedByBounce);
                }
            }
        }
        // The time axis: the first and last day shown.
        p.setPen(Qt::darkGray);
        // The weekly kinds take the first week's Monday; weeks is not empty here because n counts
        // it. The right label is always today, not the last slot's date.
        const QDate firstDay = kind_ == Kind::Size ? history_->first : history_->weeks.front().monday;
        p.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width() / 2, kBottom - 4), Qt::AlignLeft | Qt::AlignTop,
                   firstDay.toString(Qt::ISODate));
        p.drawText(QRect(plot.center().x(), plot.bottom() + 4, plot.width() / 2, kBottom - 4),
                   Qt::AlignRight | Qt::AlignTop, history_->today.toString(Qt::ISODate));
    } else {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("No tally yet"));
    }
    p.setPen(Qt::black);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.restore();
}

QString HealthChart::figuresAt(const QPoint& pos) const {
    const qsizetype i = slotAt(plotRect(rect()), pos.x());
    // Empty above or below the plot as well as to either side of it, which hides the tooltip.
    if (i < 0 || !history_ || pos.y() < plotRect(rect()).top() || pos.y() > plotRect(rect()).bottom()) return {};
    QStringList lines;
    if (kind_ == Kind::Size) {
        // Slot i is read as the i-th day after first, and each day's figures must hold one value
        // per category; this total adds the figures as stored, without the clamping to zero that
        // the drawing applies.
        const QDate day = history_->first.addDays(i);
        lines << day.toString(Qt::ISODate);
        const std::vector<qint64>& sizes = history_->daySizes[size_t(i)];
        qint64 total = 0;
        for (qsizetype c = 0; c < history_->categories.size(); ++c) {
            lines << categoryLabel(history_->categories.at(c)) + QStringLiteral(": ") + number(sizes[size_t(c)]);
            total += sizes[size_t(c)];
        }
        lines << QStringLiteral("Total: ") + number(total);
    } else {
        const HealthWeek& w = history_->weeks[size_t(i)];
        lines << QStringLiteral("Week of ") + w.monday.toString(Qt::ISODate);
        if (kind_ == Kind::Changes) {
            lines << QStringLiteral("Added: ") + number(w.added) << QStringLiteral("Removed: ") + number(w.removed);
        } else {
            lines << QStringLiteral("Bounces counted: ") + number(w.bouncesCounted)
                  << QStringLiteral("Removed by bounce: ") + number(w.removedByBounce);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void HealthChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect());
}

void HealthChart::mouseMoveEvent(QMouseEvent* e) {
    const QString text = figuresAt(e->position().toPoint());
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(e->globalPosition().toPoint(), text, this);
}

bool HealthChart::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = figuresAt(help->pos());
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, this);
        // Handling the tooltip event here and returning true keeps QWidget from showing a tooltip
        // of its own.
        return true;
    }
    return QWidget::event(e);
}

}  // namespace mv
