/*
 * Builds a dialog with a period chooser and three HealthChart widgets that all share one
 * HealthHistory. reload reads the tally for the chosen number of weeks and hands the same shared
 * object to every chart; a failed read is reported and the charts get an empty history. Each
 * chart's PNG and SVG buttons go through exportClick to exportChart, which repaints the chart with
 * its own paint at a fixed size rather than copying the widget.
 */
#include "listview/forms/ListHealthWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "listview/forms/HealthChart.h"
#include "listview/forms/SvgPicture.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/EntryTable.h"

namespace mv {

namespace {

// The index order matches weeksOf: 0 is 8 weeks, 1 is 52, anything else is all. kChartNames gives
// object names such as chartSize, whose tail exportClick reuses for the suggested file name.
const char* const kPeriods[] = {"8 Weeks", "A Year", "All"};
const char* const kChartNames[] = {"Size", "Changes", "Bounces"};

}  // namespace

int ListHealthWindow::weeksOf(int choice) {
    switch (choice) {
        case 0: return 8;
        case 1: return 52;
        default: return 0;
    }
}

ListHealthWindow::ListHealthWindow(const engine::EntryTable& table, QDate today, ui::Ui ui, QWidget* parent)
    : QDialog(parent), table_(table), today_(today), ui_(ui) {
    setObjectName(QStringLiteral("dlgListHealth"));
    setWindowTitle(QStringLiteral("List Health"));
    resize(760, 720);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Period:"), this);
    cbxPeriod = new QComboBox(this);
    cbxPeriod->setObjectName(QStringLiteral("cbxPeriod"));
    for (const char* p : kPeriods) cbxPeriod->addItem(QString::fromLatin1(p));
    label->setBuddy(cbxPeriod);
    top->addWidget(label);
    top->addWidget(cbxPeriod);
    top->addStretch();
    layout->addLayout(top);

    const HealthChart::Kind kinds[] = {HealthChart::Kind::Size, HealthChart::Kind::Changes, HealthChart::Kind::Bounces};
    for (int i = 0; i < 3; ++i) {
        auto* chart = new HealthChart(kinds[i], this);
        chart->setObjectName(QStringLiteral("chart") + QLatin1String(kChartNames[i]));
        charts_.push_back(chart);
        layout->addWidget(chart, 1);
        auto* row = new QHBoxLayout;
        row->addStretch();
        for (const bool svg : {false, true}) {
            auto* button = new QPushButton(svg ? QStringLiteral("Save as SVG...") : QStringLiteral("Save as PNG..."), this);
            button->setObjectName(QString::fromLatin1(svg ? "btnSvg" : "btnPng") + QLatin1String(kChartNames[i]));
            // Keeps the export buttons from becoming the default button that Enter presses.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, chart, svg] { exportClick(chart, svg); });
            row->addWidget(button);
        }
        layout->addLayout(row);
    }
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Connected only after the items are added, so filling the combo box triggers no read; the
    // explicit reload below does the first one.
    connect(cbxPeriod, &QComboBox::currentIndexChanged, this, &ListHealthWindow::reload);
    reload();
}

void ListHealthWindow::reload() {
    // A new object each time, so a history handed out earlier is never changed under its holder;
    // on an EngineError it stays empty.
    auto history = std::make_shared<HealthHistory>();
    try {
        *history = HealthHistory::read(table_, today_, weeksOf(cbxPeriod->currentIndex()));
    } catch (const engine::EngineError& e) {
        ui_.prompter.error(e.message());
    }
    history_ = history;
    for (HealthChart* c : charts_) c->setHistory(history_);
}

bool ListHealthWindow::exportChart(const HealthChart& chart, const QString& file, QSize size) {
    const QRect area(QPoint(0, 0), size);
    // Any name not ending in .svg, in any letter case, is written as PNG.
    if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return writeSvgPicture(file, size, chart.title(), [&](QPainter& p) { chart.paint(p, area); });
    QImage image(size, QImage::Format_RGB32);
    {
        // The painter ends when this block closes, before the image is saved.
        QPainter p(&image);
        chart.paint(p, area);
    }
    return image.save(file, "PNG");
}

void ListHealthWindow::exportClick(HealthChart* chart, bool svg) {
    // Suggests a name such as list-health-size.png, built from the object name without its first
    // five letters, chart.
    const QString file = ui_.files.saveFileName(
        QStringLiteral("Save Chart"), svg ? QStringLiteral("SVG pictures (*.svg)") : QStringLiteral("PNG pictures (*.png)"),
        QStringLiteral("list-health-%1.%2")
            .arg(chart->objectName().mid(5).toLower(), svg ? QStringLiteral("svg") : QStringLiteral("png")));
    // An empty name means the save dialog was cancelled.
    if (file.isEmpty()) return;
    if (!exportChart(*chart, file)) ui_.prompter.error(QStringLiteral("The chart could not be saved to ") + file);
}

}  // namespace mv
