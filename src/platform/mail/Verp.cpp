#include "platform/mail/Verp.h"

namespace mv::mail {

namespace {

constexpr int kMaxLocalPart = 64;

struct Parts {
    QString local, domain;
};

// An address split at its last "@"; nothing when either side is empty.
std::optional<Parts> split(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == address.size() - 1) return std::nullopt;
    return Parts{address.left(at), address.mid(at + 1)};
}

// What a plain (dot-atom) local part may hold, as RFC 5322 atext: a recipient whose address needs
// quotes is not carried.
bool atext(QChar c) {
    if (c.unicode() > 127) return true;  // internationalised addresses (RFC 6531)
    if (c.isLetterOrNumber()) return true;
    return QStringView(u"!#$%&'*+-/=?^_`{|}~.").contains(c);
}

bool plainLocal(const QString& s) {
    if (s.isEmpty() || s.startsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char('.')) ||
        s.contains(QLatin1String("..")))
        return false;
    for (const QChar c : s)
        if (!atext(c)) return false;
    return true;
}

}  // namespace

QString verpAddress(const QString& listAddress, const QString& recipient) {
    const std::optional<Parts> list = split(listAddress.trimmed());
    const std::optional<Parts> to = split(recipient.trimmed());
    if (!list || !to || !plainLocal(list->local) || !plainLocal(to->local) || to->domain.contains(QLatin1Char('=')))
        return {};
    const QString local = list->local + QLatin1Char('+') + to->local + QLatin1Char('=') + to->domain;
    if (local.size() > kMaxLocalPart || !plainLocal(local)) return {};
    return local + QLatin1Char('@') + list->domain;
}

std::optional<QString> verpRecipient(const QString& listAddress, const QString& returnPath) {
    const std::optional<Parts> list = split(listAddress.trimmed());
    const std::optional<Parts> got = split(returnPath.trimmed());
    if (!list || !got || got->domain.compare(list->domain, Qt::CaseInsensitive) != 0) return std::nullopt;
    const QString prefix = list->local + QLatin1Char('+');
    if (!got->local.startsWith(prefix, Qt::CaseInsensitive)) return std::nullopt;
    const QString carried = got->local.mid(prefix.size());
    // The recipient's domain never holds "=", so the last one ends the recipient's local part.
    const qsizetype eq = carried.lastIndexOf(QLatin1Char('='));
    if (eq <= 0 || eq == carried.size() - 1) return std::nullopt;
    return carried.left(eq) + QLatin1Char('@') + carried.mid(eq + 1);
}

}  // namespace mv::mail
