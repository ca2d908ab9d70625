#pragma once
// SQL functions of our own connections that compare without regard to letter case over all of
// Unicode (SQLite's NOCASE folds ASCII letters only). They are registered on each connection we
// open and never stored in a table file's schema, so that any SQLite tool can still read it.
//   mv_fold(text)             the text case-folded
//   mv_prefix(text, folded)   1 when the folded text begins with folded (already case-folded)
#include <sqlite3.h>

namespace mv::engine {

void registerCaseFunctions(sqlite3* db);

}  // namespace mv::engine
