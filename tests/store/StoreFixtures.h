#pragma once
// What the store's tests share: table files of the earlier layouts written with plain SQL (as
// an older program left them), plain reads of a table file, and the helper writer process.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failures: QString and QStringList printed as text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{";
    for (const QString& s : l) *os << "\n  \"" << s.toStdString() << '"';
    *os << " }";
}

namespace mv::test {

// One entry of a layout-1.0 or layout-1.1 table: Item, Category, Bounces, Comments.
struct OldEntry {
    QString Item;
    QString Category;
    int Bounces = 0;
    QString Comments;
};

// Writes folder/mailist.dat in layout 10 or 11 (rollback journal, as an older program wrote
// it). layout 11 numbers the entries from lastAutoInc + 1. withComments false leaves out the
// Comments field, a table that no upgrade can read.
void makeOldTable(const QString& folder, int layout, const QList<OldEntry>& entries, qint64 lastAutoInc = 0,
                  bool withComments = true);

// Runs statements on a table file through a plain SQLite connection.
void execSql(const QString& file, const QString& sql);
// The first column of every row of a query on a table file, through a plain SQLite connection.
QStringList querySql(const QString& file, const QString& sql);
// PRAGMA integrity_check of a table file ("ok" when sound).
QString integrityCheck(const QString& file);

// The helper writer executable built beside the tests.
QString writerProgram();
// mailvane-cli of this build.
QString cliProgram();

}  // namespace mv::test
