#include "platform/engine/EntryScan.h"

#include <sqlite3.h>

#include "platform/engine/EntryTable.h"
#include "platform/engine/Sqlite.h"

namespace mv::engine {

namespace {

std::string_view textOf(sqlite3_stmt* st, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(st, col))) : std::string_view();
}

}  // namespace

bool scanEntries(const EntryTable& table, qint64 after, const std::function<bool(const RawEntry&)>& visit) {
    Statement st = table.connection().prepare(
        QStringLiteral(R"(SELECT "Index", Item, Category, Bounces, Comments, Name, Salutation, SendRights )"
                       R"(FROM mailist WHERE "Index" > ?1 ORDER BY "Index")"));
    st.bind(1, after);
    sqlite3_stmt* h = st.handle();
    RawEntry e;
    while (st.step()) {
        e.index = sqlite3_column_int64(h, 0);
        e.item = textOf(h, 1);
        e.category = textOf(h, 2);
        e.bounces = sqlite3_column_int(h, 3);
        e.comments = textOf(h, 4);
        e.name = textOf(h, 5);
        e.salutation = textOf(h, 6);
        e.sendRights = sqlite3_column_type(h, 7) == SQLITE_NULL || sqlite3_column_int64(h, 7) != 0;
        if (!visit(e)) return true;
    }
    return false;
}

}  // namespace mv::engine
