#include "listview/ColumnSelector.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "listview/GridLayout.h"

namespace mv {

ColumnSelector::ColumnSelector(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("ColumnSelector"));
    setWindowTitle(QStringLiteral("Customize"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("Double-click a column to show it in the grid."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstHiddenColumns"));
    layout->addWidget(list_);
    resize(180, 220);
    auto show = [this](QListWidgetItem* item) {
        if (item) Q_EMIT showColumnRequested(item->data(Qt::UserRole).toInt());
    };
    connect(list_, &QListWidget::itemActivated, this, show);
    connect(list_, &QListWidget::itemDoubleClicked, this, show);
}

void ColumnSelector::setHiddenColumns(const std::vector<int>& columns) {
    list_->clear();
    for (int c : columns) {
        auto* item = new QListWidgetItem(QLatin1String(kGridColumns[c].caption), list_);
        item->setData(Qt::UserRole, c);
    }
}

void ColumnSelector::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    Q_EMIT closed();
}

}  // namespace mv
