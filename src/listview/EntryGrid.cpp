/*
 * Provides the entry grid's view and its delegate. EntryGrid is a QTableView over GridModel. It
 * paints group header rows across the viewport after the table's own painting, toggles groups by
 * key and mouse, and runs incremental search through the incrementalSearch callback. It also turns
 * the Delete key and right clicks into signals, and starts a drag carrying the column number when
 * a header section is pulled upward. GridDelegate draws the colSendRights column as a centred
 * check box and toggles it on click or Space. It also cancels an in-line editor when the focus
 * leaves the grid. Values come from the model's roles (GroupLevelRole, GroupExpandedRole,
 * CheckStateRole) and go back through setData or the model's group methods.
 */
#include "listview/EntryGrid.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "listview/GridModel.h"

namespace mv {

// The drag of a column header to the grouping panel carries the column's number.
const char* const kColumnMime = "application/x-mailvane-column";

// --- Delegate ----------------------------------------------------------------------------

GridDelegate::GridDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // Only entry rows of the send-rights column are drawn here; a GroupLevelRole of 0 or more
    // marks a group row, which gets the default painting like every other column.
    if (index.column() != colSendRights || index.data(GridModel::GroupLevelRole).toInt() >= 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // "Can Send": the item's background, and the check box in the middle of the cell.
    QStyleOptionViewItem opt = option;
    // The check indicator and text are removed from the copied option so that drawControl paints
    // only the background and selection state of the cell.
    initStyleOption(&opt, index);
    const QVariant check = index.data(Qt::CheckStateRole);
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    // An invalid CheckStateRole value leaves the cell with just its background.
    if (!check.isValid()) return;
    QStyleOptionViewItem box = option;
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, opt.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, opt.widget);
    // Centred on the cell: for a cell at x 100 with width 100, QRect::center gives x 149, and an
    // indicator 13 wide starts at 149 - 6 = 143.
    box.rect = QRect(option.rect.center().x() - w / 2, option.rect.center().y() - h / 2, w, h);
    // The focus flag is dropped so the indicator draws no focus frame of its own; On or Off comes
    // from the model's check state.
    box.state = (option.state & ~QStyle::State_HasFocus) |
                (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, opt.widget);
}

bool GridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    // Only checkable cells of the send-rights column are handled here; every other cell goes to
    // the base class.
    if (index.column() == colSendRights && (index.flags() & Qt::ItemIsUserCheckable)) {
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            // A left release counts only inside the cell, so a press elsewhere that is released
            // over the cell does not toggle it.
            toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
        } else if (event->type() == QEvent::KeyPress) {
            toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // A double click is reported as handled without toggling, so the base class never sees
            // it in this column.
            return true;
        }
        if (!toggle) return false;
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The new state is the opposite of the current one, written through the model; the result
        // of setData is the event's result.
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool GridDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto* editor = qobject_cast<QWidget*>(object);
        const auto* fe = static_cast<QFocusEvent*>(event);
        QWidget* now = QApplication::focusWidget();
        // Focus moving to the view or any widget inside it, such as another cell's editor, keeps
        // the edit open.
        const bool stillInGrid = now && (now == view_ || view_->isAncestorOf(now));
        // Switching to another window or opening a popup also leaves the editor open; only focus
        // going elsewhere in the application closes it.
        if (editor && fe->reason() != Qt::ActiveWindowFocusReason && fe->reason() != Qt::PopupFocusReason &&
            !stillInGrid) {
            // Leaving the grid cancels the edit.
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            // False after closing, so the FocusOut still reaches the editor itself;
            // RevertModelCache closes without committing the edited value.
            return false;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// --- Grid --------------------------------------------------------------------------------

EntryGrid::EntryGrid(GridModel* model, QWidget* parent) : QTableView(parent), model_(model) {
    setObjectName(QStringLiteral("dxDBGrid1"));
    setModel(model);
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    // No editing until setInlineEditing turns it on.
    setEditTriggers(NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height of the font's line height plus 6 pixels, the same for every row.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* h = horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setHighlightSections(false);
    h->setSortIndicatorShown(true);
    // Column -1: the indicator is shown but no column is marked as sorted at the start.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    h->setStretchLastSection(true);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setMinimumSectionSize(16);
    // Lets eventFilter see the header's mouse events for the grouping drag and the header menu.
    h->viewport()->installEventFilter(this);
    // An invalid timer makes the first keyboardSearch start with an empty buffer.
    searchTimer_.invalidate();
}

void EntryGrid::setInlineEditing(bool on) {
    inlineEditing_ = on;
    // Turning editing off while an editor is open closes the editor at the current cell before the
    // triggers are removed.
    if (state() == EditingState && !on) closePersistentEditor(currentIndex());
    setSelectionBehavior(on ? SelectItems : SelectRows);
    setEditTriggers(on ? (CurrentChanged | SelectedClicked | DoubleClicked | AnyKeyPressed | EditKeyPressed)
                       : NoEditTriggers);
}

void EntryGrid::focusRow(int row) {
    // Rows outside the model are ignored.
    if (row < 0 || row >= model_->rowCount()) return;
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    // The current column is kept when visible; otherwise the first visible column in visual order,
    // found through logicalIndex, so moved columns are respected.
    if (column < 0 || isColumnHidden(column)) {
        column = 0;
        for (int v = 0; v < horizontalHeader()->count(); ++v) {
            const int l = horizontalHeader()->logicalIndex(v);
            if (!isColumnHidden(l)) {
                column = l;
                break;
            }
        }
    }
    const QModelIndex idx = model_->index(row, column);
    // In in-line mode NoUpdate adds no flag and only the cell is selected; otherwise Rows selects
    // the whole row.
    selectionModel()->setCurrentIndex(
        idx, QItemSelectionModel::ClearAndSelect |
                 (inlineEditing_ ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
    scrollTo(idx, EnsureVisible);
}

std::vector<int> EntryGrid::selectedEntryRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    // Selection ranges can overlap and come in any order, so rows are gathered from all of them
    // and then sorted and made unique.
    for (const QItemSelectionRange& r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (!model_->isGroupRow(row)) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void EntryGrid::keyboardSearch(const QString& search) {
    if (!incrementalSearch || search.isEmpty()) return;
    // Keys typed within the application's keyboard input interval extend the buffer; after a
    // longer pause it starts over.
    if (!searchTimer_.isValid() || searchTimer_.elapsed() > QApplication::keyboardInputInterval())
        search_.clear();
    searchTimer_.restart();
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    // Without a current cell the search uses the column shown first.
    if (column < 0) column = horizontalHeader()->logicalIndex(0);
    const QString text = search_ + search;
    const int row = incrementalSearch(column, text);
    // The buffer grows only on a match: if "ab" matched and "abx" finds nothing, search_ stays
    // "ab" and the current row stays where it was.
    if (row < 0) return;
    search_ = text;
    const QModelIndex idx = model_->index(row, column);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx, EnsureVisible);
}

void EntryGrid::keyPressEvent(QKeyEvent* e) {
    const int row = currentIndex().row();
    // On a group header row, when no editor is open, the expand and collapse keys are taken here
    // and not passed on.
    if (state() != EditingState && model_->isGroupRow(row)) {
        switch (e->key()) {
            case Qt::Key_Right:
            case Qt::Key_Plus:
                model_->setGroupExpanded(row, true);
                return;
            case Qt::Key_Left:
            case Qt::Key_Minus:
                model_->setGroupExpanded(row, false);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                model_->toggleGroup(row);
                return;
            default:
                break;
        }
    }
    QTableView::keyPressEvent(e);
}

void EntryGrid::keyReleaseEvent(QKeyEvent* e) {
    // Only a plain Delete release outside editing, not an auto-repeat; the keypad modifier is
    // ignored so the keypad's Delete counts too.
    if (e->key() == Qt::Key_Delete && state() != EditingState && !e->isAutoRepeat() &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Q_EMIT deleteKeyReleased();
        return;
    }
    QTableView::keyReleaseEvent(e);
}

void EntryGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // The base handling runs first, so the selection is settled before the row menu is
        // requested.
        QTableView::mouseReleaseEvent(e);
        Q_EMIT rowMenuRequested(e->globalPosition().toPoint());
        return;
    }
    // The row is taken before the base class handles the release.
    const int row = rowAt(e->position().toPoint().y());
    QTableView::mouseReleaseEvent(e);
    // A left release on a group header row opens or closes the group.
    if (e->button() == Qt::LeftButton && model_->isGroupRow(row)) model_->toggleGroup(row);
}

void EntryGrid::paintEvent(QPaintEvent* e) {
    QTableView::paintEvent(e);
    // Group rows are painted after the table, over the cells it drew for them.
    if (model_->grouped()) paintGroupRows();
}

// Group header rows are drawn across the whole width, over the cells the table drew.
void EntryGrid::paintGroupRows() {
    const int first = rowAt(0);
    // No row at the top of the viewport means there are no rows to paint.
    if (first < 0) return;
    int last = rowAt(viewport()->height() - 1);
    // When the rows end above the viewport's bottom, painting goes on to the model's last row.
    if (last < 0) last = model_->rowCount() - 1;
    QPainter p(viewport());
    const QPalette& pal = palette();
    QFont bold = font();
    bold.setBold(true);
    for (int row = first; row <= last; ++row) {
        if (!model_->isGroupRow(row)) continue;
        const QRect rect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
        p.fillRect(rect, pal.brush(QPalette::Button));
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        const QModelIndex idx = model_->index(row, 0);
        // Indent grows 18 pixels per level: level 0 starts at 6, level 2 at 42.
        const int indent = 6 + 18 * model_->groupLevel(row);
        QStyleOption arrow;
        arrow.initFrom(this);
        // A 12 by 12 arrow, centred vertically, pointing down for an open group and right for a
        // closed one.
        arrow.rect = QRect(rect.left() + indent, rect.top() + (rect.height() - 12) / 2, 12, 12);
        style()->drawPrimitive(idx.data(GridModel::GroupExpandedRole).toBool()
                                   ? QStyle::PE_IndicatorArrowDown
                                   : QStyle::PE_IndicatorArrowRight,
                               &arrow, &p, this);
        p.setFont(bold);
        p.setPen(pal.color(QPalette::ButtonText));
        // Text starts 18 pixels after the arrow's left edge (12 for the arrow, 6 of gap) and keeps
        // 4 pixels from the right edge; longer text is elided.
        const QRect textRect = rect.adjusted(indent + 18, 0, -4, 0);
        p.drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(idx.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
        // The header row covers the table's own focus frame, so the current group row gets its
        // frame redrawn while the grid has the focus.
        if (currentIndex().row() == row && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect.adjusted(1, 1, -1, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
}

bool EntryGrid::eventFilter(QObject* watched, QEvent* event) {
    QHeaderView* h = horizontalHeader();
    // Only events of the header's viewport are handled here; all others go to the base class.
    if (watched != h->viewport()) return QTableView::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                pressPos_ = me->position().toPoint();
                // The section under a left press is remembered for a possible drag to the grouping
                // panel.
                pressedSection_ = h->logicalIndexAt(pressPos_);
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!groupDragEnabled || pressedSection_ < 0 || !(me->buttons() & Qt::LeftButton)) break;
            // The drag starts only when the cursor is at least half the header's height above its
            // top edge: with a 24-pixel header, at y -12 or above.
            if (me->position().toPoint().y() > -h->height() / 2) break;
            // Dragged above the header: the column goes to the grouping panel.
            const int column = pressedSection_;
            // Cleared first so one press starts at most one drag.
            pressedSection_ = -1;
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pressPos_), me->globalPosition(),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            // A release sent at the press position lets the header end its own press handling,
            // such as moving the section, before the drag takes over.
            QApplication::sendEvent(h->viewport(), &release);
            auto* drag = new QDrag(this);
            auto* mime = new QMimeData;
            // The column's logical number is sent as decimal text under kColumnMime.
            mime->setData(QLatin1String(kColumnMime), QByteArray::number(column));
            drag->setMimeData(mime);
            const QRect sectionRect(h->sectionViewportPosition(column), 0, h->sectionSize(column),
                                    h->height());
            // The drag shows the section as it appears in the header.
            drag->setPixmap(h->viewport()->grab(sectionRect));
            drag->exec(Qt::MoveAction);
            // exec runs until the drop; true keeps this move event from the header.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            pressedSection_ = -1;
            if (me->button() == Qt::RightButton) {
                // A right release on the header asks for the header menu with the logical column
                // under the cursor, -1 beyond the last section, and is consumed.
                Q_EMIT headerMenuRequested(h->logicalIndexAt(me->position().toPoint()),
                                           me->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QTableView::eventFilter(watched, event);
}

}  // namespace mv
