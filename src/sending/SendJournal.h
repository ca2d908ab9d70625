#pragma once
// The record of a mailing on disk, so that a run stopped by Cancel, a failing transport or a
// crash can be continued without sending anyone the message twice, and so that a finished run
// can be sent again to the recipients it could not reach. It holds the message as composed and,
// per recipient in the order of the run, whether it was sent or refused and the server's reply.
// The results of one message are committed together right after that message left, so at most
// the one message in flight when the program died can go out a second time.
//
// The record is an SQLite file of its own in the database folder (sendrun.dat): the working
// table lives in memory and is gone with the dialog, and the entry table is not touched. For a
// list on a PostgreSQL server the record is kept in the list's database (tables send_run,
// send_recipient, send_several), so that a mailing stopped on one machine continues on another.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "sending/Recipients.h"

namespace mv::engine {
class Connection;
class PgConnection;
class WorkingTable;
}  // namespace mv::engine

namespace mv {

// The message of a run, as the bulk-mail dialog held it when the run started.
struct JournalMessage {
    QString subject, text, greeting;
    bool salutation = false;  // "Add Salutation" checked and enabled
    bool personalFields = false;
    int sendCount = 1;
    QStringList to, cc, attachments;
    // What each message's List-Unsubscribe link is made from; its addresses in several categories
    // are kept beside the message (SendJournal::severalCategories).
    MailingCategories categories;
    bool operator==(const JournalMessage&) const = default;
};

// The record of the last mailing of a list copied to another list's database (migrate).
struct MailingRecordCopy {
    bool copied = false;
    qint64 rows = 0;
    // A record that stays behind (the target holds one of its own); empty when none.
    QString left;
};

class SendJournal {
public:
    enum class RowState { Pending = 0, Sent = 1, Refused = 2, Failed = 3 };
    enum class RunState { None, Running, Finished };

    struct Row {
        qint64 seq = 0;
        QString email, name;
    };
    struct Summary {
        RunState state = RunState::None;
        qint64 total = 0, sent = 0, refused = 0, failed = 0;
        bool retryOffered = false;
        JournalMessage message;
        qint64 pending() const { return total - sent - refused - failed; }
        qint64 undelivered() const { return refused + failed; }
    };

    // The record file of a database folder (which ends with its separator).
    static QString fileIn(const QString& dbFolder);

    // Whether there may be a record to read at the location (a file that exists, or a server).
    static bool mayHoldRun(const QString& location);

    // Opens (or creates) the record: a file, or a server's location (postgresql://...), whose
    // database then holds it. Throws engine::EngineError.
    explicit SendJournal(const QString& file);
    ~SendJournal();
    SendJournal(const SendJournal&) = delete;
    SendJournal& operator=(const SendJournal&) = delete;

    Summary summary() const;
    // A new run of the message to the rows of the working table, in its key order; the record of
    // an earlier run is replaced.
    void start(const JournalMessage& message, const engine::WorkingTable& temp);
    // The run's addresses in several of its categories (MailingCategories::several).
    QSet<QString> severalCategories() const;
    // Continues the run with its refused and failed recipients only (they become pending).
    void retryUndelivered();
    // The run's retry was offered once; it is not offered again.
    void markRetryOffered();
    // Up to limit pending rows after seq, in run order.
    std::vector<Row> pending(qint64 afterSeq, int limit) const;
    // The outcome of one message, committed at once: each row given its state and reply, and the
    // address its text resolved to (a contact's name) when that is another, which the row keeps.
    struct Result {
        qint64 seq;
        RowState state;
        QString reply;
        QString address = QString();
    };
    void record(const std::vector<Result>& results);
    // The run has reached its last row.
    void finish();
    struct Undelivered {
        QString email;
        RowState state;
        QString reply;
    };
    // The refused and failed rows in run order, with the server's reply.
    std::vector<Undelivered> undelivered() const;
    // The rows in run order with their state and reply ("address|state|reply"), for tests and
    // the operator's questions.
    QStringList dump() const;
    // Copies the whole record (the run, every row with its state and reply, the addresses in
    // several categories) into target, replacing what it held, in one transaction of target's.
    // Returns the number of rows copied. Throws engine::EngineError.
    qint64 copyTo(SendJournal& target) const;

    // The record's location for a list's location: the file in a database folder, the
    // database of a server.
    static QString of(const QString& list);

private:
    // Runs work in one write transaction, undone when it throws.
    void inTransaction(const std::function<void()>& work);
    std::unique_ptr<engine::Connection> db_;
    std::unique_ptr<engine::PgConnection> pg_;
};

// Copies the record of the last mailing of the list at from (when there is one) to the list at
// to, unless that holds a record of its own; the counts are checked. Throws engine::EngineError.
MailingRecordCopy copyMailingRecord(const QString& from, const QString& to);

}  // namespace mv
