#include "platform/mail/FailureNotice.h"

#include <QRegularExpression>
#include <QSet>

namespace mv::mail {

namespace {

// A mail address as servers write it in their texts. A quote is left out of the local part, so
// that 'gone@example.com' and "gone@example.com" give the address without it.
#define MV_ADDR                                                                                 \
    "[A-Za-z0-9!#$%&*+/=?^_`{|}~.-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9]" \
    "(?:[A-Za-z0-9-]*[A-Za-z0-9])?)+"

QRegularExpression pattern(const char* text) {
    return QRegularExpression(QString::fromUtf8(text), QRegularExpression::CaseInsensitiveOption |
                                                           QRegularExpression::UseUnicodePropertiesOption);
}

// The sentences that open the list of the recipients that failed for good.
const QRegularExpression& failedIntro() {
    static const QRegularExpression re = pattern(
        "following address(?:\\(es\\)|es)? failed"                                  // Exim
        "|(?:wasn't|was not|not) able to deliver your message to the following"     // qmail
        "|unable to deliver (?:your |the )?message to the following"                // Yahoo
        "|(?:had )?permanent fatal errors"                                          // Sendmail, AOL
        "|delivery has failed to these recipients"                                  // Exchange, cloud
        "|following recipient(?:\\(s\\)|s)? (?:cannot|could not|can't) be reached"  // Exchange
        "|(?:cannot|could not|can't|couldn't) be delivered to the following"        // iPlanet, generic
        "|(?:was|were) not (?:be )?delivered to\\s*:"                               // Domino
        "|undeliverable to the following"                                           // GroupWise
        "|did not receive this message"                                             // SMTP32
        "|delivery to the following recipients? (?:failed|was unsuccessful)"        // providers
        "|following recipients? (?:is|are|was|were) (?:unknown|invalid)"
        "|following (?:recipients?|address(?:es)?)[^.:]* (?:could not|couldn't|cannot|can't) be delivered"
        "|(?:could not|couldn't|cannot|can't|unable to) (?:be )?deliver(?:ed)? "
        "(?:(?:the|your|this) message )?to\\s*:"  // generic
        "|(?:could not|couldn't|cannot|can't) be delivered(?: to(?: the)?(?: following)?"
        "(?: recipients?| address(?:es)?)?)?\\s*:\\s*$"  // generic
        "|nicht zugestellt werden"                       // German
        "|zustellung an (?:folgende|diese) empf\\S+ (?:oder gruppen )?ist fehlgeschlagen"
        "|n'a pas pu (?:être|etre) (?:remis|distribu)"  // French
        "|(?:é|e)chec de (?:la )?remise"
        "|no se (?:pudo|ha podido|puede) entregar"  // Spanish
        "|error en la entrega"
        "|non (?:è|e') stato (?:possibile )?recapitat|impossibile recapitare"  // Italian
        "|recapito non riuscito"
        "|niet (?:worden )?(?:afgeleverd|bezorgd)|levering aan de volgende .* is mislukt"  // Dutch
        "|n(?:ã|a)o foi poss(?:í|i)vel entregar|n(?:ã|a)o p(?:ô|o)de ser entregue"         // Portuguese
        "|a entrega falhou");
    return re;
}

// The sentences that open a list of recipients to which delivery is still being tried.
const QRegularExpression& transientIntro() {
    static const QRegularExpression re = pattern(
        "transient non-fatal errors"
        "|has not yet been delivered"
        "|delivery is delayed to"
        "|still awaiting delivery"
        "|has been delayed"
        "|delivery to the following recipients? (?:has been )?delayed");
    return re;
}

// Words by which a notice says that it is a warning only.
const QRegularExpression& delayWords() {
    static const QRegularExpression re = pattern(
        "will keep trying|keep on trying|will (?:continue to |keep )?(?:try|retry)|will be retried"
        "|still being retried|will continue to be attempted|attempts will continue|will be attempted again"
        "|warning (?:message )?only|(?:do not|don't) need to resend|not yet been delivered"
        "|hasn't been delivered yet|has not been delivered yet|delivery is delayed|has been delayed"
        "|(?:^|\\W)delayed mail|delivery delayed|status notification \\(delay\\)|message delayed"
        "|could not send message for past"
        "|weiter(?:hin)? versucht|weitere zustellversuche|bisher nicht zugestellt|verz(?:ö|oe)gert"
        "|nouvelles? tentatives?|remise retard|continuerons"
        "|ritardat|nuovi tentativi|retrasad|se seguir(?:á|a) intentando|vertraagd|atrasad");
    return re;
}

// Words by which a notice says that delivery failed for good; they win over a delay's.
const QRegularExpression& permanentWords() {
    static const QRegularExpression re = pattern(
        "permanent (?:fatal )?error|permanently|(?:have|has|i've) given up|gave up|not going to try again"
        "|will not be retried|no further (?:delivery )?attempts|retry (?:timeout|time) (?:exceeded|expired)"
        "|following address(?:\\(es\\)|es)? failed|delivery has failed|dauerhaft|d(?:é|e)finitive");
    return re;
}

// A recipient written first on its line, in angle brackets, as qmail, Postfix and Yahoo write
// it: "<gone@example.com>:", or "<real@example.net> (expanded from <gone@example.com>):"; or
// without them, followed by its reason ("gone@example.com: unknown user").
const QRegularExpression& bracketedLine() {
    static const QRegularExpression re = pattern("^(?:<(" MV_ADDR ")>(?:\\s*\\(expanded from:?\\s*<?(" MV_ADDR
                                                 ")>?\\))?\\s*(?::|\\.\\.\\.|$)"
                                                 "|(" MV_ADDR "):\\s)");
    return re;
}

// A recipient first on its line in a list of failed ones: alone, quoted, or followed by its
// reason ("gone@example.com (user not found)", "gone@example.com on 1/8/2024",
// "gone@example.com<mailto:gone@example.com>").
const QRegularExpression& listedLine() {
    static const QRegularExpression re = pattern("^\\s*(?:[-*\\x{2022}]\\s+)?['\"]?<?(" MV_ADDR
                                                 ")>?['\"]?"
                                                 "(?:\\s*$|\\s*[:;,(\\[<]|\\.\\.\\.|\\s+on\\s|\\s+-\\s)");
    return re;
}

// A recipient under its name in a list of failed ones: "Gone User (gone@example.com)".
const QRegularExpression& namedLine() {
    static const QRegularExpression re = pattern(
        "^\\s*['\"]?[^@<>():'\"]{1,60}['\"]?\\s*[(<](?:mailto:)?(" MV_ADDR ")[)>](?:\\s+on\\s.*)?\\s*$");
    return re;
}

// A labelled recipient (Netscape and iPlanet servers, the cloud service's details).
const QRegularExpression& labelledLine() {
    static const QRegularExpression re = pattern(
        "^\\s*(original|recipient|failed|final|invalid|unknown)?[ "
        "-]?(?:address|recipient)(?:\\(es\\))?\\s*:\\s*"
        "(?:rfc822;\\s*)?<?(" MV_ADDR ")>?");
    return re;
}

// A recipient named in the sentence that says it failed.
const QRegularExpression& inlineSentence() {
    static const QRegularExpression re = pattern(
        "(?:message|mail|e-mail|email) (?:to|for) <?(" MV_ADDR
        ")>? "
        "(?:couldn't|could not|cannot|can't|wasn't|was not|has not been|could not be) (?:be )?delivered"
        "|(?:wasn't|was not|couldn't be|could not be|cannot be|can't be|not) delivered to <?(" MV_ADDR
        ")>?"
        "|(?:unable to deliver|failed to deliver|could not deliver|couldn't deliver)"
        "(?: (?:the|your|this) message)? to <?(" MV_ADDR
        ")"
        "|delivery (?:failed|failure) (?:for|to) <?(" MV_ADDR
        ")"
        "|delivery to <?(" MV_ADDR
        ")>? (?:failed|has failed|was not)"
        "|message to <?(" MV_ADDR
        ")>? was undeliverable"
        "|(?:konnte nicht|nicht) (?:an |zugestellt werden an:?\\s*)<?(" MV_ADDR ")>?");
    return re;
}

// A reason followed by the recipient it concerns, as SMTP32 and others write it.
const QRegularExpression& reasonLine() {
    static const QRegularExpression re = pattern(
        "^\\s*(?:unknown user|user unknown|no such user|invalid final delivery userid|invalid recipient"
        "|user mailbox exceeds allowed size|mailbox (?:is )?(?:full|unavailable|not found|disabled)"
        "|recipient (?:unknown|rejected|not found)|unknown recipient|address not found|unrouteable address"
        "|account (?:disabled|closed|inactive)|no mailbox here by that name|host unknown)"
        "[^:<]*[:<]\\s*<?(" MV_ADDR ")>?\\s*$");
    return re;
}

// The correction that names the address the list wrote to, below the one a forwarding reached.
const QRegularExpression& expandedFrom() {
    static const QRegularExpression re =
        pattern("^\\s*\\(?(?:expanded|generated) from:?\\s*<?(" MV_ADDR ")>?\\)?\\s*$");
    return re;
}

// Where a list of failed recipients ends: the transcript and the details for administrators
// repeat addresses in other senses.
const QRegularExpression& sectionEnd() {
    static const QRegularExpression re = pattern(
        "transcript of session|^\\s*because\\s*:|^\\s*-{3,}|diagnostic information for administrators"
        "|^\\s*(?:reason|grund|raison|motivo)\\s*:\\s*$|^\\s*possible solutions");
    return re;
}

const QRegularExpression& anyAddress() {
    static const QRegularExpression re(QStringLiteral(MV_ADDR));
    return re;
}

class Collector {
public:
    void add(const QString& address) {
        const QString key = address.toLower();
        if (seen_.contains(key)) return;
        seen_.insert(key);
        list_.append(address);
    }
    // A later line said which address the list wrote to: it takes the last one's place.
    void replaceLast(const QString& address) {
        if (list_.isEmpty()) return add(address);
        seen_.remove(list_.last().toLower());
        list_.removeLast();
        add(address);
    }
    qsizetype size() const { return list_.size(); }
    const QStringList& list() const { return list_; }

private:
    QStringList list_;
    QSet<QString> seen_;
};

QString firstCaptured(const QRegularExpressionMatch& m) {
    for (int i = 1; i <= m.lastCapturedIndex(); ++i)
        if (!m.captured(i).isEmpty()) return m.captured(i);
    return QString();
}

}  // namespace

bool isFailureNoticeSubject(const QString& subject) {
    static const QRegularExpression re = pattern(
        "undeliver|undelivered|non-?deliver|delivery (?:status|failure|has failed|failed)"
        "|failure notice|failed (?:mail|delivery)|returned mail|mail delivery (?:failed|failure|system)"
        "|could not be delivered|couldn't be delivered|not delivered|error delivering|mail system error"
        "|returned to sender|delivery (?:notification|report)|delayed mail|delivery delayed|message delayed"
        "|could not send message|unzustellbar|nicht zustellbar|zustellung fehlgeschlagen|non remis"
        "|non distribu|(?:é|e)chec de (?:la )?(?:remise|distribution)|non recapitat|mancato recapito"
        "|no se puede entregar|no entregado|onbestelbaar|n(?:ã|a)o (?:entregue|foi entregue)");
    return re.match(subject).hasMatch();
}

bool isMailSystemAddress(const QString& address) {
    static const QRegularExpression re = pattern(
        "^(?:mailer[-_.]?daemon|mail[-_.]?daemon|postmaster|mdaemon|double-bounce|bounces?|mail[-_.]?admin"
        "|nobody|noreply|no-reply|abuse|hostmaster|root)(?:[+@]|$)");
    return re.match(address).hasMatch();
}

QStringList addressesIn(const QString& text) {
    QStringList out;
    auto it = anyAddress().globalMatch(text);
    while (it.hasNext()) out.append(it.next().captured(0));
    return out;
}

FailureNoticeText readFailureNoticeText(const QString& subject, const QStringList& lines) {
    enum class Mode { Neutral, Failed, Transient };
    Mode mode = Mode::Neutral;
    Collector failed;
    bool delay = delayWords().match(subject).hasMatch();
    bool permanent = false;
    bool originalInBlock = false;  // the block of a labelled recipient named its original address
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            originalInBlock = false;
            continue;
        }
        if (delayWords().match(line).hasMatch()) delay = true;
        if (permanentWords().match(line).hasMatch()) permanent = true;
        if (transientIntro().match(line).hasMatch() && !failedIntro().match(line).hasMatch()) {
            mode = Mode::Transient;
            continue;
        }
        const bool intro = failedIntro().match(line).hasMatch();
        if (intro) mode = Mode::Failed;
        if (mode == Mode::Transient) continue;
        if (const QRegularExpressionMatch m = labelledLine().match(line); m.hasMatch()) {
            const bool original = m.captured(1).compare(QLatin1String("original"), Qt::CaseInsensitive) == 0;
            if (original) {
                if (!originalInBlock) failed.replaceLast(m.captured(2));
                originalInBlock = true;
            } else if (!originalInBlock) {
                failed.add(m.captured(2));
            }
            continue;
        }
        if (const QRegularExpressionMatch m = inlineSentence().match(line); m.hasMatch()) {
            failed.add(firstCaptured(m));
            continue;
        }
        if (intro) {
            // "could not be delivered to: gone@example.com" on one line.
            const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
            if (colon >= 0)
                if (const QRegularExpressionMatch m = anyAddress().match(line.mid(colon)); m.hasMatch())
                    failed.add(m.captured(0));
            continue;
        }
        if (sectionEnd().match(line).hasMatch()) {
            mode = Mode::Neutral;
            continue;
        }
        if (const QRegularExpressionMatch m = expandedFrom().match(line); m.hasMatch()) {
            if (failed.size() > 0) failed.replaceLast(m.captured(1));
            continue;
        }
        if (const QRegularExpressionMatch m = bracketedLine().match(line); m.hasMatch()) {
            failed.add(!m.captured(2).isEmpty() ? m.captured(2) : firstCaptured(m));
            continue;
        }
        if (const QRegularExpressionMatch m = reasonLine().match(line); m.hasMatch()) {
            failed.add(m.captured(1));
            continue;
        }
        if (mode == Mode::Failed)
            for (const QRegularExpression* re : {&listedLine(), &namedLine()})
                if (const QRegularExpressionMatch m = re->match(line); m.hasMatch()) {
                    failed.add(m.captured(1));
                    break;
                }
    }
    FailureNoticeText out;
    if (delay && !permanent) {
        out.kind = FailureNoticeText::Kind::Delay;
        return out;
    }
    out.failed = failed.list();
    if (!out.failed.isEmpty()) out.kind = FailureNoticeText::Kind::Failure;
    return out;
}

}  // namespace mv::mail
