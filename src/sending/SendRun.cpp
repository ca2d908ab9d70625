#include "sending/SendRun.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <optional>
#include <vector>

#include "platform/engine/EngineError.h"
#include "platform/engine/WorkingTable.h"
#include "platform/mail/AutoReply.h"
#include "platform/mail/MailError.h"
#include "platform/mail/Verp.h"
#include "platform/text/CaseFold.h"

namespace mv {

namespace {

// Pauses after a 421 or 454: one minute, doubled each time, five waits in all.
constexpr qint64 kFirstPauseMs = 60 * 1000;
constexpr int kThrottleWaits = 5;
// Messages held for the Outbox before they are delivered and recorded together.
constexpr qint64 kOutboxGroup = 256;

QString timeText(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

// The first attachment that is not a file this process can read, if any.
std::optional<QString> unreadableAttachment(const QStringList& paths) {
    for (const QString& path : paths) {
        QFile f(path);
        if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return path;
    }
    return std::nullopt;
}

}  // namespace

// The open batch of a run and the counters of its rows.
struct BulkMail::Pending {
    struct Row {
        SendJournal::Row row;
        QString entered;  // the text the entry rule put in the list (empty: dropped)
    };
    std::vector<Row> rows;
    SendJournal* journal = nullptr;
    // Outcomes of messages still held for the Outbox: recorded once those are delivered.
    std::vector<SendJournal::Result> held;
    qint64 heldMessages = 0;
    qint64 sent = 0, undelivered = 0, messages = 0;
    bool stopped = false;
    bool full = false;  // stopped at accounts that are all at a limit
};

int recipientsPerMessage(const Settings& settings) {
    return settings.VerpReturnPath ? 1 : settings.SendCount;
}

BulkMail::BulkMail(SendRunContext& ctx, MessageWays& ways, engine::WorkingTable& temp)
    : sendlog(ways.sendlog), ctx_(ctx), ways_(ways), temp_(temp) {}

BulkMail::~BulkMail() = default;

JournalMessage BulkMail::snapshot() const {
    JournalMessage m;
    m.subject = composition.subject;
    m.text = composition.text;
    m.greeting = composition.greeting;
    m.salutation = composition.salutationEnabled && composition.salutationChecked;
    m.personalFields = composition.personalFields;
    m.sendCount = recipientsPerMessage(ctx_.settings);
    m.to = composition.to;
    m.cc = composition.cc;
    m.attachments = composition.attachments;
    m.categories = categories;
    return m;
}

void BulkMail::load(const JournalMessage& m) {
    composition.subject = m.subject;
    composition.text = m.text;
    composition.greeting = m.greeting;
    composition.salutationEnabled = m.sendCount == 1;
    composition.salutationChecked = m.salutation;
    composition.personalFields = m.personalFields;
    composition.to = m.to;
    composition.cc = m.cc;
    composition.attachments = m.attachments;
    categories = m.categories;
    runSendCount_ = m.sendCount;
}

BulkMail::Offer BulkMail::offerAtOpening() {
    resume_ = false;
    if (!SendJournal::mayHoldRun(ctx_.journalFile)) return Offer::None;
    try {
        SendJournal journal(ctx_.journalFile);
        const SendJournal::Summary s = journal.summary();
        if (s.state == SendJournal::RunState::Running && s.pending() > 0) {
            const QString q = QStringLiteral(
                                  "A mailing to %1 recipients (subject \"%2\") was stopped after %3 of them. "
                                  "Do you want to continue it now, so that only the %4 recipients not yet sent "
                                  "to receive it?")
                                  .arg(s.total)
                                  .arg(s.message.subject)
                                  .arg(s.total - s.pending())
                                  .arg(s.pending());
            if (!ctx_.ui.prompter.yes(ui::Icon::Confirmation, q)) return Offer::None;
            load(s.message);
            categories.several = journal.severalCategories();
            resume_ = true;
            return Offer::Continue;
        }
        if (s.undelivered() > 0 && !s.retryOffered) {
            journal.markRetryOffered();
            const QString q = QStringLiteral(
                                  "The last mailing (subject \"%1\") could not be sent to %2 of its %3 recipients. "
                                  "Do you want to send it again to them only?")
                                  .arg(s.message.subject)
                                  .arg(s.undelivered())
                                  .arg(s.total);
            if (!ctx_.ui.prompter.yes(ui::Icon::Confirmation, q)) return Offer::None;
            journal.retryUndelivered();
            load(s.message);
            categories.several = journal.severalCategories();
            resume_ = true;
            return Offer::Retry;
        }
    } catch (const engine::EngineError&) {
        // An unreadable record offers nothing; the next run starts a new one.
    }
    return Offer::None;
}

void BulkMail::BitBtn1Click() {
    breakRequest = true;
    ctx_.ui.prompter.beep();
}

bool BulkMail::askBreak() {
    if (!breakRequest) return false;
    if (ctx_.ui.prompter.yes(ui::Icon::Warning, QStringLiteral("Really want to break?"))) return true;
    breakRequest = false;
    return false;
}

bool BulkMail::waitFor(qint64 ms, const QString& message) {
    const Clock& clock = ctx_.waitClock();
    const qint64 until = clock.steadyMs() + ms;
    if (ctx_.progress) ctx_.progress(true, 0, message, 0);
    for (qint64 now = clock.steadyMs(); now < until; now = clock.steadyMs()) {
        ctx_.ui.pump.processEvents();
        if (askBreak()) return false;
        ctx_.sleep(qMin<qint64>(200, until - now));
    }
    return true;
}

void BulkMail::SendClick() {
    greetingFix(composition.greeting);
    const QString name = composition.salutationEnabled && composition.salutationChecked ? QStringLiteral("Test_Name")
                                                                                          : QString();
    // Dressed as the mailing's messages are; its failure notice, though, names no member.
    composition.extraHeaders = mailingHeaders();
    composition.envelopeFrom.clear();
    if (const std::optional<QString> problem = personalFieldsProblem(1)) {
        ctx_.ui.prompter.warning(*problem);
        return;
    }
    // The test message shows each field's fallback.
    const MessageOutcome out = ways_.SendMail(composition.personalFields ? personal({}) : composition, lbBCC, name,
                                              ctx_.settings.AddSignaturePrior,
                                              ctx_.lists.signature.join(QStringLiteral("\r\n")));
    if (out.throttled) ways_.sendFailure();
    if (out.full) ctx_.ui.prompter.warning(out.reply);
    if (out.sent) {
        BCC.clear();
        lbBCC.clear();
    }
}

// Sends the open batch and records the outcome of each of its rows. False when the operator
// broke off while the run waited (the batch is then not sent and its rows stay pending).
bool BulkMail::sendBatch(Pending& p, const QString& name) {
    const Clock& clock = ctx_.waitClock();
    if (p.messages > 0 && ctx_.settings.StaggerDelay > 0) {
        recordHeld(p);
        const qint64 ms = qint64(ctx_.settings.StaggerDelay) * 60 * 1000;
        const QString at = timeText(clock.now().addMSecs(ms));
        if (!waitFor(ms, QStringLiteral("Next message leaves at ") + at)) return false;
    }
    const QString signature = ctx_.lists.signature.join(QStringLiteral("\r\n"));
    composition.extraHeaders = mailingHeaders();
    // The recipient's own return path (the list's address when it cannot carry that recipient).
    const bool one = runSendCount_ == 1 && p.rows.size() == 1 && !p.rows.front().entered.isEmpty();
    composition.envelopeFrom =
        verp_ && one ? mail::verpAddress(ctx_.list.address, p.rows.front().row.email) : QString();
    if (unsubscribeLinks_)
        composition.extraHeaders.append(
            {QByteArrayLiteral("List-Unsubscribe"),
             listUnsubscribeValue(ctx_.list.address, ctx_.lists.remstr.items().first(),
                                  unsubscribeCategory(p))});
    // With personal fields, the message of one recipient carries that recipient's own.
    Composition filled;
    QString filledSignature = signature;
    const bool fields = composition.personalFields && runSendCount_ == 1 && p.rows.size() == 1;
    if (fields) {
        const SendJournal::Row& row = p.rows.front().row;
        PersonalValues values;
        values.email = row.email;
        if (ctx_.personalValues) values = ctx_.personalValues(row.email, row.name);
        filled = personal(values);
        filledSignature = fillPersonalFields(signature, values);
    }
    const Composition& message = fields ? filled : composition;
    MessageOutcome out;
    for (int attempt = 0;;) {
        out = ways_.SendMail(message, lbBCC, name, ctx_.settings.AddSignaturePrior, filledSignature);
        if (out.full) {
            const QString line = QStringLiteral("Every mail account is at its limit; the next message leaves at %1 "
                                                "through %2")
                                     .arg(timeText(out.result.opensAt), out.result.opensAccount);
            sendlog << line;
            recordHeld(p);
            if (!ctx_.waitForRoom) {
                p.full = true;
                return false;
            }
            if (ctx_.waitNotice) ctx_.waitNotice(line);
            if (!waitFor(qMax<qint64>(1, clock.now().msecsTo(out.result.opensAt)), line)) return false;
            continue;
        }
        if (!out.throttled) break;
        if (attempt == kThrottleWaits) {
            ways_.sendFailure();
            break;
        }
        recordHeld(p);
        const qint64 ms = kFirstPauseMs << attempt;
        ++attempt;
        const QString at = timeText(clock.now().addMSecs(ms));
        sendlog << QStringLiteral("The mail server asked to wait (%1); trying again at %2").arg(out.reply, at);
        if (!waitFor(ms, QStringLiteral("The mail server asked to wait; trying again at ") + at)) return false;
    }
    ++p.messages;

    // Who received it: the transport's envelope less those it refused.
    QSet<QString> envelope, refused;
    QHash<QString, QString> replies;
    for (const QString& r : out.result.recipients) envelope.insert(foldCase(r));
    for (qsizetype i = 0; i < out.result.refused.size(); ++i) {
        const QString key = foldCase(out.result.refused.at(i));
        refused.insert(key);
        replies.insert(key, out.result.refusedReplies.value(i));
    }
    std::vector<SendJournal::Result> results;
    results.reserve(p.rows.size());
    for (const Pending::Row& r : p.rows) {
        // A text given by name is recorded under the address it resolved to.
        const QString resolved = r.entered.isEmpty() ? QString() : out.addresses.value(r.entered);
        const QString address = resolved.isEmpty() ? r.row.email : resolved;
        const QString key = foldCase(address);
        SendJournal::Result res{r.row.seq, SendJournal::RowState::Sent, QString()};
        if (r.entered.isEmpty()) {
            res = {r.row.seq, SendJournal::RowState::Refused, QStringLiteral("The address could not be resolved")};
        } else if (refused.contains(key)) {
            // Refused for good by the server, also when nobody else was in the message.
            res = {r.row.seq, SendJournal::RowState::Refused, replies.value(key)};
        } else if (!out.sent) {
            res = {r.row.seq, SendJournal::RowState::Failed, out.reply};
        } else if (!envelope.isEmpty() && !envelope.contains(key)) {
            res = {r.row.seq, SendJournal::RowState::Refused, QStringLiteral("Not an address the message could go to")};
        }
        if (key != foldCase(r.row.email)) res.address = address;
        if (res.state == SendJournal::RowState::Sent) {
            ++p.sent;
        } else {
            ++p.undelivered;
            if (out.sent) sendlog << QStringLiteral("Not sent to %1: %2").arg(address, res.reply);
        }
        results.push_back(res);
    }
    p.held.insert(p.held.end(), results.begin(), results.end());
    ++p.heldMessages;
    if (!ways_.sentOutboxHeld() || p.heldMessages >= kOutboxGroup) recordHeld(p);
    p.rows.clear();
    BCC.clear();
    lbBCC.clear();
    return true;
}

// Delivers the messages held for the Outbox, then records their outcomes: the record never
// names as sent a message that is not in the folder. Those that could not be delivered are
// recorded as failed.
void BulkMail::recordHeld(Pending& p) {
    if (p.held.empty()) return;
    try {
        ways_.releaseSentOutbox();
    } catch (const mail::MailError& e) {
        for (SendJournal::Result& r : p.held) {
            if (r.state != SendJournal::RowState::Sent) continue;
            r.state = SendJournal::RowState::Failed;
            r.reply = e.message();
            --p.sent;
            ++p.undelivered;
        }
        sendlog << e.message();
    }
    std::vector<SendJournal::Result> results;
    results.swap(p.held);
    p.heldMessages = 0;
    p.journal->record(results);
}

std::optional<QString> BulkMail::personalFieldsProblem(int perMessage) const {
    if (!composition.personalFields) return std::nullopt;
    if (perMessage != 1)
        return QStringLiteral("Personal fields need one message per recipient (\"Send separate e-mail to each "
                              "address\"). No message has been sent.");
    QString texts = composition.subject + QLatin1Char('\n') + composition.text;
    if (!ctx_.settings.AddSignaturePrior) texts += QLatin1Char('\n') + ctx_.lists.signature.join(QLatin1Char('\n'));
    if (const std::optional<QString> bad = unknownPersonalField(texts))
        return QStringLiteral("The message uses %1, which is not a personal field: the fields are {FirstName}, "
                              "{FullName}, {Email} and {Category}, with a fallback as in {FirstName|friend}. No "
                              "message has been sent.")
            .arg(*bad);
    return std::nullopt;
}

Composition BulkMail::personal(const PersonalValues& values) const {
    Composition c = composition;
    c.subject = fillPersonalFields(c.subject, values);
    c.text = fillPersonalFields(c.text, values);
    return c;
}

namespace {

// Whether a request naming the category reaches that category's entries: one word that the
// request line keeps as it stands and that the category policy takes unchanged.
bool nameableCategory(const QString& c, const Settings& s, const RuleLists& lists) {
    if (c.isEmpty() || c.contains(QLatin1Char('@')) || c.startsWith(QLatin1Char('"')) ||
        c.endsWith(QLatin1Char('"')))
        return false;
    for (const QChar ch : c)
        if (ch.unicode() <= 32 || ch.isSpace()) return false;
    // Both mean every category in a removal.
    if (sameText(c, QStringLiteral("ALL")) || sameText(c, QStringLiteral("ME"))) return false;
    return !s.RestrictCategories || lists.cats.isEmpty() || lists.cats.containsNoCase(c) ||
           sameText(c, s.defaultcategory);
}

}  // namespace

QString BulkMail::unsubscribeCategory(const Pending& p) const {
    if (!categories.fromEntries) return QString();
    std::optional<QString> common = categories.only;
    if (!common) {
        for (const Pending::Row& r : p.rows) {
            if (r.entered.isEmpty()) continue;  // not in the message
            if (categories.several.contains(foldCase(r.row.email)) || !ctx_.entryCategory) return QString();
            const std::optional<QString> c = ctx_.entryCategory(r.row.email, categories.filter);
            if (!c || (common && foldCase(*common) != foldCase(*c))) return QString();
            common = c;
        }
    }
    return common && nameableCategory(*common, ctx_.settings, ctx_.lists) ? *common : QString();
}

QList<QPair<QByteArray, QString>> BulkMail::mailingHeaders() const {
    // A mailing to one category is that category's list; any other, the entire list's.
    const QString category = categories.fromEntries && categories.only ? *categories.only : QString();
    return mail::bulkMailHeaders(category, ctx_.list);
}

BulkMail::Report BulkMail::Button2Click(const std::function<bool()>& recalculate) {
    Report report;
    greetingFix(composition.greeting);
    sendlog.clear();
    // Such an attachment would fail every message of the run, each with its own failure box:
    // the run does not start, and the operator can correct the list and send again.
    if (const std::optional<QString> path = unreadableAttachment(composition.attachments)) {
        const QString text =
            QStringLiteral("The attachment \"%1\" does not exist or cannot be read. No message has been sent.")
                .arg(*path);
        sendlog << text;
        ctx_.ui.prompter.warning(text);
        report.end = End::Failed;
        return report;
    }
    if (const std::optional<QString> problem =
            personalFieldsProblem(resume_ ? runSendCount_ : recipientsPerMessage(ctx_.settings))) {
        sendlog << *problem;
        ctx_.ui.prompter.warning(*problem);
        report.end = End::Failed;
        return report;
    }
    if (!resume_ && !recalculate()) {
        ctx_.ui.prompter.warning(QStringLiteral("An error was encoutnered creating your recipient list!"));
        report.end = End::ListFailed;
        return report;
    }
    const QStringList toCopy = composition.to;
    breakRequest = false;
    struct CloseProgress {
        SendRunContext& c;
        ~CloseProgress() {
            if (c.progress) c.progress(false, 0, QString(), 0);
        }
    } closeProgress{ctx_};
    // Each recipient's outcome is committed to the run's record once per message; the copies of
    // the sent messages follow in groups, all of them by the end of the run. Without a transport
    // the messages themselves go to the Outbox in groups, each recorded once it is delivered.
    struct HoldSentCopies {
        MessageWays& w;
        explicit HoldSentCopies(MessageWays& w) : w(w) {
            w.holdSentCopies(true);
            w.holdSentOutbox(true);
        }
        ~HoldSentCopies() {
            w.holdSentOutbox(false);
            w.holdSentCopies(false);
        }
    } holdSent{ways_};

    try {
        std::unique_ptr<SendJournal> journal =
            std::make_unique<SendJournal>(ctx_.journalFile.isEmpty() ? QStringLiteral(":memory:") : ctx_.journalFile);
        if (!resume_) {
            runSendCount_ = recipientsPerMessage(ctx_.settings);
            journal->start(snapshot(), temp_);
        }
        resume_ = false;
        unsubscribeLinks_ =
            ctx_.settings.AddListUnsubscribe && !ctx_.list.address.isEmpty() && !ctx_.lists.remstr.isEmpty();
        verp_ = ctx_.settings.VerpReturnPath;
        // What a check kept in the Outbox when the transport failed leaves before the mailing.
        ways_.deliverUnsent();

        const SendJournal::Summary s = journal->summary();
        const qint64 T = s.total;
        qint64 c = s.total - s.pending();
        int k = 0;
        const int sendCount = runSendCount_;
        Pending p;
        p.journal = journal.get();
        // Whatever way the run ends, what was delivered is recorded.
        struct RecordHeld {
            BulkMail& m;
            Pending& p;
            ~RecordHeld() {
                try {
                    m.recordHeld(p);
                } catch (const engine::EngineError&) {
                }
            }
        } recordAtEnd{*this, p};
        sendlog << QStringLiteral("Commencing send to %1 recipeints").arg(T);

        qint64 lastSeq = 0;
        bool broke = false, brokeWaiting = false;
        while (!broke) {
            const std::vector<SendJournal::Row> rows = journal->pending(lastSeq, 500);
            if (rows.empty()) break;
            for (const SendJournal::Row& row : rows) {
                lastSeq = row.seq;
                if (row.email.isEmpty()) {
                    // An empty line of a typed list: nobody to send to.
                    journal->record({{row.seq, SendJournal::RowState::Refused, QStringLiteral("No address")}});
                    ++p.undelivered;
                    ++c;
                    continue;
                }
                QString entered;
                if (sendCount == 1) {
                    composition.to = toCopy;
                    entered = ways_.entryRule(row.email);
                    if (!entered.isEmpty()) composition.to.append(entered);
                } else {
                    entered = ways_.entryRule(row.email);
                    if (!entered.isEmpty()) lbBCC.append(entered);
                }
                p.rows.push_back({row, entered});
                if (ctx_.progress)
                    ctx_.progress(true, c + 1, QStringLiteral("Sending e-mail to ") + row.email, T);
                ctx_.ui.pump.processEvents();
                if (askBreak()) {
                    broke = true;
                    if (sendCount == 1) p.rows.clear();  // that row is not sent
                    break;
                }
                ++k;
                if (sendCount == 1 || k == sendCount) {
                    if (!sendBatch(p, sendCount == 1 ? row.name : QString())) {
                        // Broken off while waiting: that message has not left, and its rows
                        // before this one do not count as processed.
                        broke = brokeWaiting = true;
                        c -= qint64(p.rows.size()) - 1;
                        break;
                    }
                    k = 0;
                }
                ++c;
            }
        }
        composition.to = toCopy;
        // The last, partial batch (or the open batch after a break).
        if (!brokeWaiting && !lbBCC.isEmpty()) sendBatch(p, QString());
        if (!brokeWaiting && !p.rows.empty() && sendCount != 1) {
            // Rows whose every address was dropped by the entry rule: nothing to send.
            std::vector<SendJournal::Result> dropped;
            for (const Pending::Row& r : p.rows)
                dropped.push_back({r.row.seq, SendJournal::RowState::Refused,
                                   QStringLiteral("The address could not be resolved")});
            p.undelivered += qint64(dropped.size());
            journal->record(dropped);
        }
        p.rows.clear();
        lbBCC.clear();
        recordHeld(p);
        ways_.endRun();
        const SendJournal::Summary after = journal->summary();
        if (after.pending() == 0) journal->finish();

        report.end = after.pending() == 0 ? End::Completed : End::Stopped;
        report.processed = c;
        report.sent = p.sent;
        report.undelivered = p.undelivered;
        report.remaining = after.pending();
        report.full = p.full;

        sendlog << QString() << QStringLiteral("Send to %1 recipients has been completed").arg(c);
        if (p.undelivered > 0)
            sendlog << QStringLiteral("%1 of them could not be sent to; each is named above").arg(p.undelivered);
        if (report.remaining > 0)
            sendlog << QStringLiteral("%1 recipients are still to be sent to").arg(report.remaining);
        if (ctx_.program.debugMode) {
            const QString path = ctx_.program.file(QStringLiteral("SendLog.txt"));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                f.write(sendlog.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
                f.close();
                ctx_.ui.prompter.information(QStringLiteral("Debug: The send log has been saved to '%1'").arg(path));
            }
        }
        QString closing = QStringLiteral("Your e-mails to %1 recipients have been sent to your Outlook Outbox.").arg(c);
        if (p.undelivered > 0)
            closing = QStringLiteral("Your e-mails to %1 recipients have been processed, but %2 of them could not be "
                                     "sent to (refused by the mail server, or their message failed); the send log "
                                     "names them. The next opening of this window offers to send to them again.")
                          .arg(c)
                          .arg(p.undelivered);
        if (report.remaining > 0)
            closing += QStringLiteral(" %1 recipients have not been sent to yet; the next opening of this window "
                                      "offers to continue.")
                           .arg(report.remaining);
        if (report.allSent())
            ctx_.ui.prompter.information(closing);
        else
            ctx_.ui.prompter.warning(closing);
        return report;
    } catch (const engine::EngineError&) {
    } catch (const mail::MailError&) {
    }
    composition.to = toCopy;
    ways_.endRun();
    ctx_.ui.prompter.error(QStringLiteral("An error was encountered sending your e-mail!"));
    report.end = End::Failed;
    return report;
}

}  // namespace mv
