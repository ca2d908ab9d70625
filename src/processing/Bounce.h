#pragma once
// Bounce handling: one bounce counted against an address, the list of addresses a scan gathers
// from delivery-failure reports, and the reset of all counts.
#include <QString>
#include <QStringList>
#include <map>

namespace mv {

struct ProcessingContext;

namespace result {
inline const QString kBounceIncremented = QStringLiteral("Bounce count incremented!");
inline const QString kBounceNotIncremented = QStringLiteral("Bounce count could not be incremented!");
}  // namespace result

// Counts one bounce against the first entry of the address; at the BounceMax threshold the
// entry is deleted instead. Logs "Update Undeliverable <address> -> <result>". A failing lookup
// passes to the caller.
void processbounce(ProcessingContext& ctx, const QString& address);

// The addresses one scan gathers from delivery-failure reports: sorted without regard to letter
// case, each address once (the form met first stays).
class BounceList {
public:
    // False when the address was already on the list.
    bool add(const QString& address);
    bool contains(const QString& address) const;
    int size() const { return int(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    // In sorted order.
    QStringList items() const;

private:
    std::map<QString, QString> items_;  // folded form -> form met first
};

// "Reset Bounce Count for all Entries": every entry's Bounces becomes 0 (one statement, with the
// view's filter lifted); a failure shows "Error resetting bounce counts!".
void ResetBounceCountforallEntries(ProcessingContext& ctx);

}  // namespace mv
