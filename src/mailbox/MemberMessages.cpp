/*
 * Decides whether a subject marks a member's message, and which category that message is forwarded
 * to, from the Settings' ForwardAll and ForwardToWhom choices.
 */
#include "mailbox/MemberMessages.h"

#include "records/Settings.h"

namespace mv {

bool IsUserEmail(const Settings& settings, const QString& subject) {
    if (settings.ForwardAll) return true;
    // indexOf >= 1 only requires that "]" is not the first character, so "a]b[" passes as well.
    return subject.contains(QLatin1Char('[')) && subject.indexOf(QLatin1Char(']')) >= 1;
}

std::optional<QString> GetRecipientGroup(const Settings& settings, const QString& subject,
                                         const QString& firstRecipientAddress) {
    if (settings.ForwardToWhom == QLatin1String("All")) return QString();
    if (settings.ForwardToWhom == QLatin1String("Email")) {
        const qsizetype at = firstRecipientAddress.indexOf(QLatin1Char('@'));
        if (at < 0) return std::nullopt;
        return firstRecipientAddress.left(at);
    }
    // Positions counted from 1: "[" at 1 or later, "]" at 2 or later.
    const qsizetype open = subject.indexOf(QLatin1Char('['));
    const qsizetype close = subject.indexOf(QLatin1Char(']'));
    // "Re: [News] hi" gives open 4 and close 9. Since after is also 9, mid(5, 4) yields "News".
    if (open < 0 || close < 1) return std::nullopt;
    const qsizetype after = subject.indexOf(QLatin1Char(']'), open + 1);
    // When every "]" comes before the "[", as in "a]b[c", after is -1 and the group is the rest
    // after "[", here "c".
    const QString group = (after < 0 ? subject.mid(open + 1) : subject.mid(open + 1, after - open - 1)).trimmed();
    if (group.isEmpty()) return std::nullopt;
    return group;
}

}  // namespace mv
