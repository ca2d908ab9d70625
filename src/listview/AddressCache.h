#pragma once
// The address cache read by the forwarding of members' messages: the sorted, duplicate-free
// addresses of one category (named in capitals) or of the whole table ("ALL"). Any entry posted
// to or deleted from the table makes it stale, so that an address just removed gets no more
// copies.
#include <QObject>
#include <QString>
#include <QStringList>

namespace mv::engine {
class EntryTable;
}

namespace mv {

class AddressCache : public QObject {
    Q_OBJECT
public:
    explicit AddressCache(engine::EntryTable& table, QObject* parent = nullptr);

    // What the cache holds: a category in capitals, "ALL", or empty when it is invalid.
    const QString& name() const { return name_; }
    bool valid() const { return !name_.isEmpty(); }
    const QStringList& addresses() const { return addresses_; }

    // Makes the cache hold the addresses of category (the whole table when empty) and returns
    // them; a valid cache of the same name is reused. A failure while reading the table leaves
    // the cache empty and invalid.
    const QStringList& LoadCacheEntries(const QString& category);
    void invalidate();

Q_SIGNALS:
    // After the cache was filled, emptied or made invalid.
    void changed();

private:
    engine::EntryTable& table_;
    QString name_;
    QStringList addresses_;
};

}  // namespace mv
