/*
 * Saves and restores the grid's layout in the registry under the current user. The four grid
 * options go into the layout key itself as "1" or "0", and each column's five values go into a
 * subkey named after the column, every value written as text. Loading starts from the caller's
 * layout and replaces a column value only when its stored text parses as a number inside that
 * value's range, so a partial or hand-edited key leaves the other values as they were. The grid
 * options are written here but never read back.
 */
#include "listview/GridLayout.h"

#include <optional>

#include "platform/registry/Registry.h"

namespace mv {

using registry::Hive;
using registry::RegistryKey;

namespace {

// The layout key, a backslash, then the column's component name from kGridColumns; column 0 gives
// the layout key followed by "\dxDBGrid1Item".
QString subKey(int column) {
    return kGridLayoutKey + QLatin1Char('\\') + QLatin1String(kGridColumns[column].name);
}

QString flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// A stored number in [lo, hi], or nothing for an absent, non-numeric or out-of-range value.
std::optional<int> number(const RegistryKey& key, const QString& name, int lo, int hi) {
    std::optional<QString> text;
    try {
        // readString gives an empty optional when the value is absent and throws when the value
        // has another type; both cases end as nothing.
        text = key.readString(name);
    } catch (const registry::RegistryError&) {
        return std::nullopt;  // a value of another type
    }
    if (!text) return std::nullopt;
    bool ok = false;
    // Surrounding whitespace is dropped first, so " 56 " reads as 56, while "56px" fails toInt and
    // gives nothing.
    const int v = text->trimmed().toInt(&ok);
    // Both bounds are inclusive: for Sorted with range [0, 2], a stored 3 is rejected and the
    // column keeps its current mark.
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

}  // namespace

void SaveGridLayout(const QString& configFolder, const GridOptions& options, const std::array<ColumnLayout, kColumnCount>& columns) {
    {
        // The options key lives in its own block, so it is closed and destroyed before any column
        // subkey is opened.
        RegistryKey key(configFolder, Hive::CurrentUser, kGridLayoutKey);
        key.writeString(QStringLiteral("ShowGroupPanel"), flag(options.showGroupPanel));
        key.writeString(QStringLiteral("FlatStyle"), flag(options.flatStyle));
        key.writeString(QStringLiteral("AutoWidth"), flag(options.autoWidth));
        key.writeString(QStringLiteral("AutoPreview"), flag(options.autoPreview));
        key.close();
    }
    for (int c = 0; c < kColumnCount; ++c) {
        const ColumnLayout& l = columns[c];
        RegistryKey key(configFolder, Hive::CurrentUser, subKey(c));
        key.writeString(QStringLiteral("Visible"), flag(l.visible));
        key.writeString(QStringLiteral("Index"), QString::number(l.index));
        key.writeString(QStringLiteral("GroupIndex"), QString::number(l.groupIndex));
        key.writeString(QStringLiteral("Width"), QString::number(l.width));
        // The sort mark is stored as its underlying value 0, 1 or 2, which is the same range
        // LoadGridLayout accepts.
        key.writeString(QStringLiteral("Sorted"), QString::number(int(l.sorted)));
        key.close();
    }
}

std::array<ColumnLayout, kColumnCount> LoadGridLayout(const QString& configFolder, const std::array<ColumnLayout, kColumnCount>& current) {
    // Starting from the current layout means any value that is skipped below keeps the caller's
    // setting.
    std::array<ColumnLayout, kColumnCount> out = current;
    for (int c = 0; c < kColumnCount; ++c) {
        RegistryKey key(configFolder, Hive::CurrentUser, subKey(c), RegistryKey::Access::Read);
        ColumnLayout& l = out[c];
        if (auto v = number(key, QStringLiteral("Visible"), 0, 1)) l.visible = *v == 1;
        if (auto v = number(key, QStringLiteral("Index"), 0, kColumnCount - 1)) l.index = *v;
        // -1 is allowed here because it means the column is not grouped.
        if (auto v = number(key, QStringLiteral("GroupIndex"), -1, kColumnCount - 1)) l.groupIndex = *v;
        // A stored width of 0 or anything above 10000 is ignored, and the current width stays.
        if (auto v = number(key, QStringLiteral("Width"), 1, 10000)) l.width = *v;
        if (auto v = number(key, QStringLiteral("Sorted"), 0, 2)) l.sorted = SortMark(*v);
    }
    return out;
}

}  // namespace mv
