#pragma once
// The grid of entries (dxDBGrid1): a table view over the GridModel with whole-row selection of
// several rows, movable and sizable columns, case-insensitive incremental search on the focused
// column, group header rows drawn across the whole width, a centred check box for "Can Send",
// and in-line editors that are cancelled when the grid loses the focus.
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

namespace mv {

class GridModel;

// The drag of a column header to the grouping panel carries the column's number.
extern const char* const kColumnMime;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(QAbstractItemView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    QAbstractItemView* view_;
};

class EntryGrid : public QTableView {
    Q_OBJECT
public:
    explicit EntryGrid(GridModel* model, QWidget* parent = nullptr);
    GridModel* gridModel() const { return model_; }

    // In-line editing: cell selection and editors that open at once, or whole rows and no editing.
    void setInlineEditing(bool on);
    bool inlineEditing() const { return inlineEditing_; }
    // An editor is open.
    bool editing() const { return state() == EditingState; }

    // Moves the focus to a row (in the focused column), selects it alone and scrolls to it.
    void focusRow(int row);
    // The rows whose entries are selected, in view order (group header rows left out).
    std::vector<int> selectedEntryRows() const;

    // Incremental search: finds the first row, in view order, whose value in the column starts
    // with the text (letter case ignored); -1 when none. Set by the list view.
    std::function<int(int column, const QString& text)> incrementalSearch;
    // Whether a column header dragged above the header starts a drag to the grouping panel.
    bool groupDragEnabled = false;

    void keyboardSearch(const QString& search) override;

Q_SIGNALS:
    // The Delete key was released over the grid (not while editing).
    void deleteKeyReleased();
    // The right mouse button was released over a column header or over the rows.
    void headerMenuRequested(int column, const QPoint& globalPos);
    void rowMenuRequested(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintGroupRows();

    GridModel* model_;
    bool inlineEditing_ = false;
    QString search_;
    QElapsedTimer searchTimer_;
    int pressedSection_ = -1;
    QPoint pressPos_;
};

}  // namespace mv
