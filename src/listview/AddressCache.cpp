#include "listview/AddressCache.h"

#include <QSet>
#include <algorithm>

#include "platform/text/CaseFold.h"
#include "platform/engine/EntryTable.h"

namespace mv {

AddressCache::AddressCache(engine::EntryTable& table, QObject* parent) : QObject(parent), table_(table) {
    connect(&table_, &engine::EntryTable::posted, this, &AddressCache::invalidate);
    connect(&table_, &engine::EntryTable::deleted, this, &AddressCache::invalidate);
    // A table opened, closed or emptied holds other entries.
    connect(&table_, &engine::EntryTable::tableReset, this, &AddressCache::invalidate);
}

void AddressCache::invalidate() {
    if (name_.isEmpty()) return;
    name_.clear();
    Q_EMIT changed();
}

const QStringList& AddressCache::LoadCacheEntries(const QString& category) {
    const QString wanted = category.toUpper();
    if (valid() && (name_ == wanted || (wanted.isEmpty() && name_ == QLatin1String("ALL"))))
        return addresses_;
    name_.clear();
    addresses_.clear();
    QStringList found;
    try {
        found = table_.itemsInCategory(wanted);
    } catch (const engine::EngineError&) {
        Q_EMIT changed();
        return addresses_;
    }
    // A sorted list that holds each address once (the list box's own order: case-insensitive).
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const QString& a, const QString& b) { return sameText(a, b); }),
                found.end());
    addresses_ = std::move(found);
    name_ = wanted.isEmpty() ? QStringLiteral("ALL") : wanted;
    Q_EMIT changed();
    return addresses_;
}

}  // namespace mv
