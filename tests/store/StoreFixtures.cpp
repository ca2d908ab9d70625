#include "store/StoreFixtures.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <stdexcept>

namespace mv::test {

namespace {

sqlite3* openPlain(const QString& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file.toStdString());
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

}  // namespace

void execSql(const QString& file, const QString& sql) {
    sqlite3* db = openPlain(file);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + msg);
}

QStringList querySql(const QString& file, const QString& sql) {
    sqlite3* db = openPlain(file);
    sqlite3_stmt* st = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            out << (p ? QString::fromUtf8(p) : QString());
        }
        if (rc != SQLITE_DONE) out << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        out << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QString integrityCheck(const QString& file) {
    return querySql(file, QStringLiteral("PRAGMA integrity_check")).join('\n');
}

void makeOldTable(const QString& folder, int layout, const QList<OldEntry>& entries, qint64 lastAutoInc,
                  bool withComments) {
    const QString file = folder + QStringLiteral("mailist.dat");
    QString sql = QStringLiteral("CREATE TABLE mailist (");
    if (layout == 11) sql += QStringLiteral("\"Index\" INTEGER PRIMARY KEY AUTOINCREMENT, ");
    sql += QStringLiteral(
        "Item VARCHAR(80) COLLATE NOCASE, Category VARCHAR(80) COLLATE NOCASE, Bounces INTEGER");
    if (withComments) sql += QStringLiteral(", Comments VARCHAR(80)");
    sql += QStringLiteral(
        ");\n"
        "CREATE INDEX ByCategory ON mailist (Category COLLATE NOCASE);\n"
        "CREATE INDEX ByBounce ON mailist (Bounces);\n"
        "CREATE INDEX ByItem ON mailist (Item COLLATE NOCASE);\n");
    if (layout == 11)
        sql += QStringLiteral("INSERT INTO sqlite_sequence VALUES ('mailist', %1);\n").arg(lastAutoInc);
    for (const OldEntry& e : entries) {
        auto q = [](QString s) {
            return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        };
        sql += QStringLiteral("INSERT INTO mailist (Item, Category, Bounces%1) VALUES (%2, %3, %4%5);\n")
                   .arg(withComments ? QStringLiteral(", Comments") : QString(), q(e.Item), q(e.Category))
                   .arg(e.Bounces)
                   .arg(withComments ? QStringLiteral(", ") + q(e.Comments) : QString());
    }
    sql += QStringLiteral("PRAGMA user_version = %1;").arg(layout);
    execSql(file, sql);
}

QString writerProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/store_writer");
}

QString cliProgram() {
    const QByteArray build = qgetenv("MAILVANE_BUILD_DIR");
    if (!build.isEmpty()) return QString::fromLocal8Bit(build) + QStringLiteral("/src/mailvane-cli");
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/mailvane-cli");
}

}  // namespace mv::test
