#pragma once
// View, "List Health...": the list's size per category over time, the weekly additions against
// removals and the weekly bounces, drawn from the daily tally, for a period (8 weeks, a year,
// all). Each chart can be saved as a PNG or SVG picture.
#include <QDialog>
#include <memory>

#include "listview/ListHealth.h"
#include "platform/ui/Ui.h"

class QComboBox;

namespace mv {

namespace engine {
class EntryTable;
}
class HealthChart;

class ListHealthWindow : public QDialog {
    Q_OBJECT
public:
    // today: the day shown last when the table keeps no tally of its own.
    ListHealthWindow(const engine::EntryTable& table, QDate today, ui::Ui ui, QWidget* parent = nullptr);

    // The period chooser's choices, in order, and their number of weeks (0: all).
    static int weeksOf(int choice);
    // Reads the tally again for the chosen period.
    void reload();
    HealthChart* chart(int i) const { return charts_[size_t(i)]; }
    const HealthHistory& history() const { return *history_; }

    // Writes the chart as a picture: PNG or SVG by the file name's ending. False on failure.
    static bool exportChart(const HealthChart& chart, const QString& file, QSize size = {800, 300});

private:
    void exportClick(HealthChart* chart, bool svg);

    const engine::EntryTable& table_;
    QDate today_;
    ui::Ui ui_;
    QComboBox* cbxPeriod = nullptr;
    std::vector<HealthChart*> charts_;
    std::shared_ptr<const HealthHistory> history_;
};

}  // namespace mv
