// View, "List Health...": the window opens from the main window and draws a fixture tally; a
// pixel or two of each chart is checked, the figures under the pointer, the period chooser and
// the PNG and SVG exports.
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPushButton>

#include "listview/ListViewFixture.h"
#include "listview/forms/HealthChart.h"
#include "listview/forms/ListHealthWindow.h"
#include "platform/engine/DailyTally.h"
#include "support/Modal.h"

namespace mv::test {
namespace {

class ListHealth : public ListViewTest {
protected:
    // Ten entries in News now; a tally that starts on the Monday two weeks back: 5 added in the
    // first week, 2 bounces counted and 1 removal by bounce in the second.
    void SetUp() override {
        std::vector<engine::Entry> entries;
        for (int i = 0; i < 10; ++i) entries.push_back(entry(QStringLiteral("m%1@example.org").arg(i), QStringLiteral("News")));
        start(entries);
        today = table().tally()->today();
        monday = today.addDays(1 - today.dayOfWeek()).addDays(-14);
        engine::Connection& db = table().connection();
        db.exec(QStringLiteral("DELETE FROM tally"));
        const auto row = [&](QDate day, int added, int removed, int byBounce, int bounces) {
            db.prepare(QStringLiteral("INSERT INTO tally VALUES (?1, 'News', ?2, ?3, ?4, ?5)"))
                .bind(1, day.toString(Qt::ISODate))
                .bind(2, added)
                .bind(3, removed)
                .bind(4, byBounce)
                .bind(5, bounces)
                .run();
        };
        row(monday, 0, 0, 0, 0);
        row(monday.addDays(1), 5, 0, 0, 0);
        row(monday.addDays(8), 0, 1, 1, 2);
    }
    // The colour of a pixel of the chart as drawn on screen.
    static QColor pixel(HealthChart* chart, QPoint at) { return chart->grab().toImage().pixelColor(at); }

    QDate today, monday;
};

TEST_F(ListHealth, OpensFromTheViewMenuAndDrawsTheTally) {
    QAction* action = form->findChild<QAction*>(QStringLiteral("mkListHealth"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("List Health..."));
    EXPECT_TRUE(action->isEnabled());
    bool shown = false;
    onModal<ListHealthWindow>([&](ListHealthWindow* w) {
        shown = true;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("List Health"));
        EXPECT_EQ(w->history().weeks.size(), 3u);
        w->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    });
    action->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(ListHealth, ChartsShowTheFiguresOfTheTally) {
    ListHealthWindow w(table(), today, app().ui, form);
    w.resize(800, 760);
    w.show();
    QApplication::processEvents();
    const HealthHistory& h = w.history();
    ASSERT_EQ(h.weeks.size(), 3u);
    EXPECT_EQ(h.first, monday);
    EXPECT_EQ(h.sizesOn(monday), std::vector<qint64>{6});  // 10 now, 5 added after, 1 removed after

    // The size chart: the category's colour just above the axis in the middle of the plot, white
    // high above the stack (6 to 11 entries under a scale of at least 11).
    HealthChart* size = w.findChild<HealthChart*>(QStringLiteral("chartSize"));
    ASSERT_NE(size, nullptr);
    const QRect plot = size->plotArea();
    EXPECT_EQ(pixel(size, {plot.center().x(), plot.bottom() - 3}), HealthChart::categoryColour(0));
    EXPECT_EQ(pixel(size, {plot.left() + 3, plot.top() + 2}), QColor(Qt::white));
    EXPECT_TRUE(size->figuresAt({plot.left() + 1, plot.center().y()}).contains(QStringLiteral("News: 6")));
    EXPECT_TRUE(size->figuresAt({plot.right(), plot.center().y()}).contains(QStringLiteral("Total: 10")));

    // Weekly bars: additions in the first week's slot, bounces in the second's.
    HealthChart* changes = w.findChild<HealthChart*>(QStringLiteral("chartChanges"));
    const QRect cp = changes->plotArea();
    const double slot = double(cp.width()) / 3.0;
    const QPoint firstWeekAdded(cp.left() + int(slot * 0.2), cp.bottom() - 3);
    EXPECT_EQ(pixel(changes, firstWeekAdded), HealthChart::kAdded);
    EXPECT_TRUE(changes->figuresAt(firstWeekAdded).contains(QStringLiteral("Added: 5")));
    HealthChart* bounces = w.findChild<HealthChart*>(QStringLiteral("chartBounces"));
    const QRect bp = bounces->plotArea();
    EXPECT_EQ(pixel(bounces, {bp.left() + int(slot * 1.5), bp.bottom() - 3}), HealthChart::kRemovedByBounce);
    EXPECT_EQ(pixel(bounces, {bp.left() + int(slot * 1.15), bp.bottom() - 3}), HealthChart::kBounces);
    EXPECT_EQ(pixel(bounces, {bp.left() + int(slot * 0.5), bp.bottom() - 3}), QColor(Qt::white));

    // The period: 8 weeks and all start at the tally's start here; the charts follow the choice.
    auto* period = w.findChild<QComboBox*>(QStringLiteral("cbxPeriod"));
    ASSERT_NE(period, nullptr);
    EXPECT_EQ(period->count(), 3);
    period->setCurrentIndex(2);
    EXPECT_EQ(w.history().first, monday);
    EXPECT_EQ(w.history().weeks.size(), 3u);
}

TEST_F(ListHealth, ExportsAChartAsPngAndSvg) {
    ListHealthWindow w(table(), today, app().ui, form);
    const QString png = env.root() + QStringLiteral("size.png");
    const QString svg = env.root() + QStringLiteral("changes.svg");
    env.scripted.expectFile(png);
    w.findChild<QPushButton*>(QStringLiteral("btnPngSize"))->click();
    env.scripted.expectFile(svg);
    w.findChild<QPushButton*>(QStringLiteral("btnSvgChanges"))->click();
    const QImage image(png);
    EXPECT_EQ(image.size(), QSize(800, 300));
    EXPECT_EQ(image.pixelColor(400, 300 - 22 - 3), HealthChart::categoryColour(0));
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("Weekly additions and removals"));
    // A file that cannot be written is said so.
    env.scripted.expectFile(env.root() + QStringLiteral("no/such/folder/x.png"));
    w.findChild<QPushButton*>(QStringLiteral("btnPngBounces"))->click();
    ASSERT_FALSE(env.scripted.texts().isEmpty());
    EXPECT_TRUE(env.scripted.texts().last().startsWith(QStringLiteral("The chart could not be saved to ")));
}

}  // namespace
}  // namespace mv::test
