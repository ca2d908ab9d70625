#pragma once
// The fields of the entry table, once: the schema, the upgrades, the reads and writes of the
// table, the grid's columns and the export all take them from kEntryFields.
#include <QString>
#include <array>

namespace mv::engine {

enum class Field { Index, Item, Category, Bounces, Comments, Name, Salutation, SendRights };

// Field sizes in characters; longer texts are cut on write.
constexpr int kItemSize = 80, kCategorySize = 80, kCommentsSize = 80, kNameSize = 50, kSalutationSize = 25;

// Layouts (PRAGMA user_version).
constexpr int kLayout10 = 10, kLayout11 = 11, kLayout20 = 20;

enum class FieldType {
    AutoIncrement,  // INTEGER PRIMARY KEY AUTOINCREMENT
    Text,           // VARCHAR(size)
    Integer,        // INTEGER
    Boolean         // BOOLEAN, stored as 0 or 1
};

struct FieldInfo {
    Field field;
    const char* name;        // column name, as stored
    FieldType type;
    int size;                // characters of a Text field, else 0
    bool caseless;           // compared and ordered without regard to letter case (NOCASE)
    const char* sqlDefault;  // the column's default in SQL, or nullptr
    int sinceLayout;         // the first layout that has the field
    const char* caption;     // the grid column's caption
    int exportColumn;        // position in an export line (1..6), 0 when not exported
    const char* exportName;  // the name under which export and import offer the field
};

// In stored order; kEntryFields[int(f)] is the field f.
inline constexpr std::array<FieldInfo, 8> kEntryFields{{
    {Field::Index, "Index", FieldType::AutoIncrement, 0, false, nullptr, kLayout11, "Index", 0, nullptr},
    {Field::Item, "Item", FieldType::Text, kItemSize, true, nullptr, kLayout10, "E-mail", 1, "E-mail"},
    {Field::Category, "Category", FieldType::Text, kCategorySize, true, nullptr, kLayout10, "List Category", 2,
     "Category"},
    {Field::Bounces, "Bounces", FieldType::Integer, 0, false, "0", kLayout10, "Bounce Count", 6, "Bounces"},
    {Field::Comments, "Comments", FieldType::Text, kCommentsSize, false, nullptr, kLayout10, "Comments", 5,
     "Comments"},
    {Field::Name, "Name", FieldType::Text, kNameSize, false, nullptr, kLayout20, "Full Name", 3, "Full Name"},
    {Field::Salutation, "Salutation", FieldType::Text, kSalutationSize, false, nullptr, kLayout20, "First Name", 4,
     "First Name"},
    {Field::SendRights, "SendRights", FieldType::Boolean, 0, false, "1", kLayout20, "Can Send", 0, nullptr},
}};

constexpr const FieldInfo& fieldInfo(Field f) { return kEntryFields[size_t(f)]; }

constexpr bool entryFieldsWellFormed() {
    int exported = 0;
    for (size_t i = 0; i < kEntryFields.size(); ++i) {
        if (kEntryFields[i].field != Field(i)) return false;
        if ((kEntryFields[i].type == FieldType::Text) != (kEntryFields[i].size > 0)) return false;
        if (kEntryFields[i].exportColumn) exported |= 1 << kEntryFields[i].exportColumn;
    }
    return exported == 0b1111110;  // columns 1 to 6, each once
}
static_assert(entryFieldsWellFormed());

// The secondary indexes, in the order they are created.
struct IndexInfo {
    const char* name;
    Field field;
};
inline constexpr std::array<IndexInfo, 3> kEntryIndexes{{
    {"ByCategory", Field::Category},
    {"ByBounce", Field::Bounces},
    {"ByItem", Field::Item},
}};

// The field's column name ready for SQL ("Index" is a keyword and is quoted).
QString columnSql(Field f);

}  // namespace mv::engine
