#pragma once
// The grouping panel above the grid: the columns the rows are grouped by, outermost first, each
// with a button that removes its grouping; a column header dropped here groups by that column.
#include <QFrame>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace mv {

class GroupPanel : public QFrame {
    Q_OBJECT
public:
    explicit GroupPanel(QWidget* parent = nullptr);
    // Shows the grouped columns (model column numbers, outermost first).
    void setColumns(const std::vector<int>& columns);

Q_SIGNALS:
    void groupRequested(int column);
    void ungroupRequested(int column);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QHBoxLayout* layout_;
    QLabel* hint_;
    std::vector<QWidget*> chips_;
};

}  // namespace mv
