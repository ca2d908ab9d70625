/*
 * Presents EntryRows to views as a flat Qt table. The constructor relays each reset, insert,
 * remove and change notification from EntryRows to the matching QAbstractTableModel calls, so the
 * model keeps no row state of its own. data answers group header rows with their caption, bold
 * font, button background, arrow icon and group roles, and answers entry rows with values read
 * from EntryRows only for the roles that show them. setData turns a view's edit into the field's
 * type and passes it to EntryRows::edit. Edits are refused until setEditable(true) is called.
 */
#include "listview/GridModel.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>

namespace mv {

using engine::Field;

GridModel::GridModel(engine::EntryTable& table, QObject* parent)
    : QAbstractTableModel(parent), rows_(table) {
    // Each begin call must reach Qt before EntryRows changes its rows, and each end call after, so
    // the signals are relayed in pairs.
    connect(&rows_, &EntryRows::aboutToReset, this, [this] { beginResetModel(); });
    connect(&rows_, &EntryRows::wasReset, this, [this] { endResetModel(); });
    connect(&rows_, &EntryRows::aboutToInsert, this, [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(&rows_, &EntryRows::inserted, this, [this] { endInsertRows(); });
    connect(&rows_, &EntryRows::aboutToRemove, this, [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(&rows_, &EntryRows::removed, this, [this] { endRemoveRows(); });
    connect(&rows_, &EntryRows::changed, this,
            [this](int first, int last) { Q_EMIT dataChanged(index(first, 0), index(last, kColumnCount - 1)); });
    connect(&rows_, &EntryRows::editFailed, this, &GridModel::editFailed);
    connect(&rows_, &EntryRows::cacheLoaded, this, &GridModel::cacheLoaded);
    connect(&rows_, &EntryRows::rowsRebuilt, this, &GridModel::rowsRebuilt);
    connect(&rows_, &EntryRows::reloadDone, this, &GridModel::reloadDone);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.rowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // Checking against rowCount() keeps an index held from before a reset from reading past the
    // current rows.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
    const int row = index.row(), column = index.column();
    if (rows_.isGroupRow(row)) {
        switch (role) {
            case Qt::DisplayRole:
                return rows_.groupText(row);
            case Qt::FontRole:
                // The group font is made bold once, on first request, and then reused; it is
                // mutable so this const method can set it up.
                if (!groupFont_.bold()) groupFont_.setBold(true);
                return groupFont_;
            case Qt::BackgroundRole:
                return QApplication::palette().brush(QPalette::Button);
            case Qt::DecorationRole: {
                // Expanded groups get the down arrow and collapsed groups the right arrow. Each
                // icon is fetched from the style the first time it is needed, and the address
                // comparison tells which of the two is being filled.
                QIcon& icon = rows_.groupExpanded(row) ? openIcon_ : closedIcon_;
                if (icon.isNull())
                    icon = QApplication::style()->standardIcon(&icon == &openIcon_ ? QStyle::SP_ArrowDown
                                                                                   : QStyle::SP_ArrowRight);
                return icon;
            }
            case GroupLevelRole:
                return rows_.groupLevel(row);
            case GroupExpandedRole:
                return rows_.groupExpanded(row);
            default:
                return {};
        }
    }
    switch (role) {
        case GroupLevelRole:
            // Entry rows report level -1 so a delegate can tell them apart from group headers.
            return -1;
        case EntryIndexRole: {
            const auto i = rows_.indexAt(row);
            // When the row has no Index, an invalid QVariant is returned.
            return i ? QVariant(*i) : QVariant();
        }
        case Qt::TextAlignmentRole:
            // Only the Bounces column is right-aligned; every other column keeps the view's
            // default alignment.
            if (column == colBounces) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            break;
    }
    // Only the roles that show the value need the row read.
    if (column == colSendRights) {
        // SendRights is drawn as a checkbox, so it gives no DisplayRole text. Its value appears
        // only as the check state, as a bool for editing, and as "True" or "False" in the tooltip.
        if (role != Qt::CheckStateRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
        const QVariant v = rows_.value(row, Field::SendRights);
        // When EntryRows gives no value for this row, neither a check state nor a tooltip is
        // shown.
        if (!v.isValid()) return {};
        const bool on = v.toBool();
        if (role == Qt::CheckStateRole) return on ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole) return on;
        return on ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return rows_.value(row, kGridColumns[column].field);
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Rows without an Index, such as group headers, are never editable, and neither is anything
    // while the model is not editable.
    if (!editable_ || !index.isValid() || !rows_.indexAt(index.row())) return false;
    const int column = index.column();
    QVariant v;
    if (column == colSendRights) {
        if (role != Qt::CheckStateRole && role != Qt::EditRole) return false;
        // A checkbox click arrives as an int that is compared with Qt::Checked, while an editor
        // sends a bool.
        v = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
    } else {
        if (role != Qt::EditRole) return false;
        if (column == colBounces) {
            bool ok = false;
            // Bounces text must parse as a whole integer after trimming: " 3 " becomes 3, and
            // "three" is rejected before it reaches the table.
            const int n = value.toString().trimmed().toInt(&ok);
            if (!ok) return false;
            v = n;
        } else {
            v = value.toString();
        }
    }
    return rows_.edit(index.row(), kGridColumns[column].field, v);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    // Only horizontal headers have text, which is the caption from kGridColumns, so "E-mail" is
    // shown for column 0.
    if (role == Qt::DisplayRole) return QLatin1String(kGridColumns[section].caption);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Group header rows are enabled but cannot be selected or edited.
    if (rows_.isGroupRow(index.row())) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // While the model is editable, the SendRights column gets a user checkbox and every other
    // column gets an editor.
    if (editable_) f |= index.column() == colSendRights ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

}  // namespace mv
