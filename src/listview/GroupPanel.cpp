/*
 * Shows, in a frame above the grid, the grouped columns as buttons and accepts column headers
 * dropped onto it. setColumns rebuilds every button from scratch, placing them in the given order
 * ahead of the hint and the stretch, and hides the hint whenever any column is grouped. A drop
 * carrying the column MIME format is read as a column number and reported through groupRequested,
 * and a button click reports ungroupRequested for its column. Neither signal changes the buttons;
 * they change only when setColumns is called again.
 */
#include "listview/GroupPanel.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

#include "listview/EntryGrid.h"
#include "listview/GridLayout.h"

namespace mv {

GroupPanel::GroupPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("dxDBGrid1GroupPanel"));
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Mid);
    setAutoFillBackground(true);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(6, 4, 6, 4);
    layout_->setSpacing(4);
    hint_ = new QLabel(QStringLiteral("Drag a column header here to group by that column"), this);
    hint_->setObjectName(QStringLiteral("lblGroupHint"));
    QPalette pal = hint_->palette();
    pal.setColor(QPalette::WindowText, palette().color(QPalette::Light));
    hint_->setPalette(pal);
    layout_->addWidget(hint_);
    layout_->addStretch(1);
    // The minimum height is the hint's height plus 14 pixels, which is more than the 4 + 4
    // vertical margins, so the panel keeps its height when buttons take the hint's place.
    setMinimumHeight(hint_->sizeHint().height() + 14);
}

void GroupPanel::setColumns(const std::vector<int>& columns) {
    // The old buttons are deleted outright; a deleted widget is removed from its layout, so no
    // empty slots are left behind.
    for (QWidget* w : chips_) delete w;
    chips_.clear();
    hint_->setVisible(columns.empty());
    int at = 0;
    for (int c : columns) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("grp_") + QLatin1String(kGridColumns[c].name));
        b->setText(QLatin1String(kGridColumns[c].caption) + QStringLiteral("  \u00d7"));
        b->setToolTip(QStringLiteral("Remove this grouping"));
        b->setAutoRaise(false);
        connect(b, &QToolButton::clicked, this, [this, c] { Q_EMIT ungroupRequested(c); });
        // Inserting at an increasing position keeps the outermost grouping leftmost and every
        // button ahead of the hint and the stretch.
        layout_->insertWidget(at++, b);
        chips_.push_back(b);
    }
}

void GroupPanel::dragEnterEvent(QDragEnterEvent* e) {
    // Drags without the column format are not accepted, so a drop of anything else is never
    // delivered here.
    if (e->mimeData()->hasFormat(QLatin1String(kColumnMime))) e->acceptProposedAction();
}

void GroupPanel::dropEvent(QDropEvent* e) {
    bool ok = false;
    const int column = e->mimeData()->data(QLatin1String(kColumnMime)).toInt(&ok);
    // A payload that is not a number or is outside 0..kColumnCount-1 is ignored without accepting
    // the drop.
    if (!ok || column < 0 || column >= kColumnCount) return;
    e->acceptProposedAction();
    Q_EMIT groupRequested(column);
}

}  // namespace mv
