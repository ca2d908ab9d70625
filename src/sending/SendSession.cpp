/*
 * Holds one use of the send command between the dialogs' opening and closing. The constructor
 * builds the run context from the session context, taking the list mailbox from the mail profile
 * and the record file from the entry table's folder, then wires two lookups into the list's entry
 * table, creates the working table and logs the mail component on. FormShow seeds the composition
 * from settings and may offer a recorded run, while choiceChanged and recalculate keep the count
 * and the stale flag in step with the recipient choice. FormClose writes the greeting back to
 * settings, and the destructor logs off and drops the working table, the reverse of the
 * constructor's order.
 */
#include "sending/SendSession.h"

#include "listview/CategoryFilter.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailProfile.h"
#include "platform/text/CaseFold.h"
#include "processing/AddressRules.h"
#include "sending/SendJournal.h"
#include "sending/SendStatus.h"
#include "store/MLdata.h"

namespace mv {

namespace {

// A profile that fails to load gives an empty mailbox instead of an error, so the session still
// opens.
mail::Mailbox listOf(const ProgramContext& program) {
    try {
        return mail::MailProfile::load(program.programFolder, program.configFolder).from();
    } catch (const mail::MailError&) {
        return mail::Mailbox{};
    }
}

QString journalFileOf(const TdmML& data) {
    // No open table: an empty name, which keeps the run's record in memory only.
    if (!data.tblML.isOpen()) return QString();
    QString folder = data.tblML.folder();
    // The record is a file beside a folder's table; a list on a server keeps it in its database.
    if (engine::EntryTable::isServer(folder)) return folder;
    // The folder is given a trailing slash before fileIn derives the record's file from it.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return SendJournal::fileIn(folder);
}

}  // namespace

// upper_bound places the line after every line that compares equal ignoring case, so equal lines
// keep their order of insertion; e.g. inserting "b" into ["A", "B", "c"] puts it between "B" and
// "c".
void insertSorted(QStringList& list, const QString& line) {
    auto at = std::upper_bound(list.begin(), list.end(), line,
                               [](const QString& a, const QString& b) { return compareNoCase(a, b) < 0; });
    list.insert(at, line);
}

// Members are built in declaration order (runContext, ways, bulk, then ctx_), so ctx is still
// whole while it is read here before being moved into ctx_, and bulk receives a runContext and
// ways that already exist.
SendSession::SendSession(SendSessionContext ctx)
    : runContext{ctx.program,
                 ctx.settings,
                 ctx.lists,
                 ctx.ui,
                 ctx.progress,
                 ctx.sleep,
                 ctx.clock,
                 journalFileOf(ctx.data),
                 listOf(ctx.program),
                 {},
                 true,
                 {},
                 {}},
      ways(ctx.mail, ctx.settings, ctx.ui.prompter, ctx.program.debugMode),
      bulk(runContext, ways, ctx.data.tblTemp),
      ctx_(std::move(ctx)) {
    // Both lookups capture this and read ctx_.data, so they hold only while the session lives;
    // each takes the first entry whose Item matches the address under the given filter, ordered by
    // Index.
    runContext.entryCategory = [this](const QString& address,
                                      const engine::CategoryFilter& f) -> std::optional<QString> {
        const engine::EntryTable& table = ctx_.data.tblML;
        if (!table.isOpen()) return std::nullopt;
        const std::optional<engine::Entry> e = table.findFirst(
            {engine::FieldMatch{engine::Field::Item, address}}, true, false, f, engine::Field::Index);
        if (!e) return std::nullopt;
        return e->Category;
    };
    // The filter used is whatever bulk.categories holds when the run asks, which is what the last
    // recalculate stored (an empty one after a Manual choice).
    runContext.personalValues = [this](const QString& address, const QString& name) {
        PersonalValues v;
        v.email = address;
        const engine::EntryTable& table = ctx_.data.tblML;
        std::optional<engine::Entry> e;
        if (table.isOpen())
            e = table.findFirst({engine::FieldMatch{engine::Field::Item, address}}, true, false,
                                bulk.categories.filter, engine::Field::Index);
        if (e) {
            v.fullName = e->Name.trimmed();
            v.firstName = firstNameOf(e->Salutation, e->Name);
            v.category = e->Category;
        } else {
            // A typed address: its display name is all there is.
            v.fullName = name.trimmed();
            v.firstName = firstNameOf(QString(), name);
        }
        return v;
    };
    // The working table is made before the logon; the destructor undoes the two in reverse.
    ctx_.data.CreateTemporaryTables();
    ways.logonAtCreate();
}

SendSession::~SendSession() {
    ways.logoffAtDestroy();
    ctx_.data.DestroyTemporaryTables();
}

bool SendSession::addTo(const QString& text) {
    // An empty rule means the text was dropped: nothing is inserted and false is returned.
    const QString r = ways.entryRule(text);
    if (!r.isEmpty()) insertSorted(lbTo(), r);
    return !r.isEmpty();
}

bool SendSession::addCc(const QString& text) {
    const QString r = ways.entryRule(text);
    if (!r.isEmpty()) insertSorted(lbCC(), r);
    return !r.isEmpty();
}

bool SendSession::addBcc(const QString& text) {
    const QString r = ways.entryRule(text);
    // Unlike To and CC, the batch list keeps the order of entry, and the BCC box is cleared even
    // when the text was dropped.
    if (!r.isEmpty()) bulk.lbBCC.append(r);
    bulk.BCC.clear();
    return !r.isEmpty();
}

void SendSession::startToList() {
    if (!ctx_.settings.DefaultToAddress.isEmpty()) addTo(ctx_.settings.DefaultToAddress);
}

void SendSession::FormShow(const QString& mainIncludeText, bool mainIncludeOn, bool offerRecordedRun) {
    edtfilter = mainIncludeText;
    if (mainIncludeOn) choice = Choice::Include;
    Composition& c = bulk.composition;
    // With AddSignaturePrior the text becomes a line break followed by the signature lines joined
    // with CRLF.
    if (ctx_.settings.AddSignaturePrior)
        c.text = QStringLiteral("\r\n") + ctx_.lists.signature.join(QStringLiteral("\r\n"));
    c.greeting = ctx_.settings.DefaultSalutation;
    // A greeting is offered only when each message has one recipient, and it starts checked only
    // when a default salutation was saved.
    c.salutationEnabled = recipientsPerMessage(ctx_.settings) == 1;
    c.salutationChecked = !c.greeting.isEmpty() && c.salutationEnabled;
    // The fallback "Dear " is set after the checked state was taken from the empty default, so it
    // shows unchecked.
    if (c.greeting.isEmpty()) c.greeting = QStringLiteral("Dear ");
    greetingField = ctx_.settings.DefaultSalutationFieldIsName ? 1 : 0;
    // choiceChanged calls forgetResume, so it must come before offerAtOpening, whose Yes would
    // otherwise be undone.
    choiceChanged();
    try {
        const mail::MailProfile profile = mail::MailProfile::load(ctx_.program.programFolder, ctx_.program.configFolder);
        // Status lines are built only with more than one account or with any account that has a
        // limit.
        bool limits = profile.transports.size() > 1;
        for (const mail::TransportConfig& t : profile.transports) limits = limits || t.limited();
        if (limits) sendStatus = mailingStatus(runContext.journalFile) + accountsStatus(profile, ctx_.mail);
    } catch (const mail::MailError&) {
        // The first message of a run says what is wrong with the profile.
    }
    if (!offerRecordedRun) return;
    offer = bulk.offerAtOpening();
    if (offer != BulkMail::Offer::None) {
        // The recorded run's recipients stand; the count shows them.
        try {
            SendJournal j(runContext.journalFile);
            const SendJournal::Summary s = j.summary();
            // A record that cannot be read leaves the count from choiceChanged, yet stale is still
            // cleared below.
            lblcount = uniqueRecipientsLabel(s.pending());
        } catch (const std::exception&) {
        }
        stale = false;
    }
}

void SendSession::FormClose() {
    if (ctx_.setFilter) ctx_.setFilter(engine::CategoryFilter{});
    const Composition& c = bulk.composition;
    // An unchecked greeting is saved as an empty DefaultSalutation, which the next FormShow reads
    // as unchecked.
    ctx_.settings.DefaultSalutation = c.salutationChecked ? c.greeting : QString();
    ctx_.settings.DefaultSalutationFieldIsName = greetingField == 1;
}

engine::CategoryFilter SendSession::filter() const {
    return SetFilter(choice == Choice::Include, edtfilter, edtnotfilter, choice == Choice::Exclude);
}

void SendSession::choiceChanged() {
    // Any change of choice makes the next run a new one. Manual counts every record, while the
    // other choices count the records the filter keeps and also push that filter to the main
    // window.
    bulk.forgetResume();
    qint64 count = 0;
    if (choice == Choice::Manual) {
        count = ctx_.data.tblML.isOpen() ? ctx_.data.tblML.recordCount() : 0;
    } else {
        const engine::CategoryFilter f = filter();
        if (ctx_.setFilter) ctx_.setFilter(f);
        count = ctx_.data.tblML.isOpen() ? ctx_.data.tblML.recordCount(f) : 0;
    }
    lblcount = QStringLiteral("  %1 Records").arg(count);
    stale = true;
}

bool SendSession::recalculate() {
    RecipientCalculation calc{ctx_.ui.prompter, ctx_.ui.cursor, ctx_.progress};
    const Composition& c = bulk.composition;
    bool ok = false;
    if (choice == Choice::Manual) {
        const auto valid = [this](const QString& a) {
            return validemailaddress(ctx_.settings, ctx_.lists.except, a, false);
        };
        ok = calculateManual(calc, memCustom, chkvalidity, valid, ctx_.data.tblTemp, memrejects);
        // Typed recipients have no entries, so no categories are known for their List-Unsubscribe
        // link.
        bulk.categories = MailingCategories{};
    } else {
        GreetingField field = GreetingField::None;
        // Names for the greeting are drawn only when the salutation is both enabled and checked.
        if (c.salutationEnabled && c.salutationChecked)
            field = greetingField == 1 ? GreetingField::FullName : GreetingField::FirstName;
        ok =
            calculateFromEntries(calc, ctx_.data.tblML, filter(), field, ctx_.data.tblTemp, &bulk.categories);
    }
    // On failure the count and the stale flag stay as they were.
    if (!ok) return false;
    lblcount = uniqueRecipientsLabel(ctx_.data.tblTemp.recordCount());
    stale = false;
    return true;
}

}  // namespace mv
