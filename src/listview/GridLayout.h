#pragma once
// The list view's columns and the layout stored under HKEY_CURRENT_USER: four values of the grid
// in the key itself, and for every column a subkey named after it with Visible, Index,
// GroupIndex, Width and Sorted.
#include <QString>
#include <array>
#include <vector>

#include "platform/engine/EntryTable.h"

namespace mv {

inline const QString kGridLayoutKey = QStringLiteral("SOFTWARE\\Ombrix\\Mailvane");

struct GridColumn {
    const char* name;  // component name, also the registry subkey
    const char* caption;
    engine::Field field;
    bool shown;  // shown at first start
    int width;   // design width
};

// The seven columns in their design order (the model's column numbers).
inline constexpr std::array<GridColumn, 7> kGridColumns{{
    {"dxDBGrid1Item", "E-mail", engine::Field::Item, true, 142},
    {"dxDBGrid1Category", "List Category", engine::Field::Category, true, 87},
    {"dxDBGrid1Bounces", "Bounce Count", engine::Field::Bounces, true, 56},
    {"dxDBGrid1Comments", "Comments", engine::Field::Comments, true, 88},
    {"dxDBGrid1Name", "Full Name", engine::Field::Name, false, 60},
    {"dxDBGrid1Salutation", "First Name", engine::Field::Salutation, false, 40},
    {"dxDBGrid1SendRights", "Can Send", engine::Field::SendRights, false, 16},
}};
inline constexpr int kColumnCount = int(kGridColumns.size());
enum GridColumnId { colItem, colCategory, colBounces, colComments, colName, colSalutation, colSendRights };

// A column's sort mark as stored: none, the down arrow (ascending) or the up arrow (descending).
enum class SortMark { None = 0, Down = 1, Up = 2 };

struct ColumnLayout {
    bool visible = true;
    int index = 0;        // position from 0
    int groupIndex = -1;  // grouping level, -1 when not grouped
    int width = 0;
    SortMark sorted = SortMark::None;
    bool operator==(const ColumnLayout&) const = default;
};

struct GridOptions {
    bool showGroupPanel = false;
    bool flatStyle = true;
    bool autoWidth = true;
    bool autoPreview = false;
};

// Writes the grid's four values and every column's five values. Throws registry::RegistryError.
void SaveGridLayout(const QString& configFolder, const GridOptions& options, const std::array<ColumnLayout, kColumnCount>& columns);

// Reads every column's values; a value that is absent or not a plain number in its range keeps
// the column's current one. The grid's four values are not read back. A registry file that
// cannot be read leaves everything as it is (throws registry::RegistryError).
std::array<ColumnLayout, kColumnCount> LoadGridLayout(const QString& configFolder, const std::array<ColumnLayout, kColumnCount>& current);

}  // namespace mv
