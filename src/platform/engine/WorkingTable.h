#pragma once
// The working table "TempTable": an in-memory table of unique recipients with the fields Email
// (80) and Name (50), unique on Email without regard to letter case; appending an Email that is
// already there fails.
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/EngineError.h"

namespace mv::engine {

class Connection;
class Statement;

class WorkingTable {
public:
    struct Row {
        QString Email;
        QString Name;
    };

    WorkingTable();
    ~WorkingTable();

    // Creates the table in memory and opens it (an existing one is dropped first).
    void create();
    // Closes the table and deletes it.
    void destroy();
    bool exists() const;

    // Throws EngineError (kKeyViolation) when the Email is already there, case ignored.
    void append(const QString& email, const QString& name);
    qint64 recordCount() const;
    bool contains(const QString& email) const;
    // The rows in Email order (case ignored).
    std::vector<Row> rows() const;
    // The same rows one at a time, without holding them all; visit returns false to stop.
    void forEachRow(const std::function<bool(const QString& email, const QString& name)>& visit) const;
    void empty();

    // Many appends in one transaction: a calculation over a whole table. append gives false
    // where the plain append fails for a key already there. Uncommitted rows are undone when the
    // appender ends without commit.
    class Appender {
    public:
        explicit Appender(WorkingTable& table);
        ~Appender();
        Appender(const Appender&) = delete;
        Appender& operator=(const Appender&) = delete;
        bool append(const QString& email, const QString& name);
        // The same with the texts as UTF-8 bytes (a calculation straight from stored entries).
        bool appendUtf8(QByteArrayView email, QByteArrayView name);
        void commit();

    private:
        WorkingTable& table_;
        std::unique_ptr<Statement> insert_;
        bool open_ = false;
    };

private:
    std::unique_ptr<Connection> db_;
};

}  // namespace mv::engine
