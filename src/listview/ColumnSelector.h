#pragma once
// The grid's column-customizing window: the hidden columns, any of which is shown again by a
// double click (or Enter) on it.
#include <QWidget>
#include <functional>

class QListWidget;

namespace mv {

class ColumnSelector : public QWidget {
    Q_OBJECT
public:
    explicit ColumnSelector(QWidget* parent);
    // Lists the hidden columns (model column numbers).
    void setHiddenColumns(const std::vector<int>& columns);
    QListWidget* list() const { return list_; }

Q_SIGNALS:
    void showColumnRequested(int column);
    // The window was closed (customizing ended).
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QListWidget* list_;
};

}  // namespace mv
