#pragma once
// The working table "TempTable": an in-memory table of unique recipients with the fields Email
// (80) and Name (50), unique on Email without regard to letter case; appending an Email that is
// already there fails.
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/EngineError.h"

namespace mv::engine {

class Connection;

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
    void empty();

private:
    std::unique_ptr<Connection> db_;
};

}  // namespace mv::engine
