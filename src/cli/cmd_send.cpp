// mailvane-cli send: the bulk-mail dialog's run with the choices given on the command line. The
// dialog opens as from the main window (DefaultToAddress starts the To list, --to and --cc join
// the picker's lists through the entry rule), the recipients are calculated, then "Send Message!"
// runs, or "Send Test Message" with --test. When the dialog's opening offers to continue a
// stopped run or to retry a run's refused recipients, --yes takes the offer: that run's own
// message goes out instead of the one given here. When every transport account is at a limit,
// the run waits for the earliest opening (a line on standard output for each wait), or with
// --no-wait stops there with exit status 4. A test message is never such an offer's: it
// goes to its own To, and the recorded run stays offered.
#include <QThread>

#include "records/TextFile.h"
#include "cli/Cli.h"
#include "platform/mail/SimpleMapi.h"
#include "sending/SendSession.h"

namespace mv::cli {

namespace {

struct SendArgs {
    QString subject, text, textFile, salutation, toFile;
    bool haveSubject = false, haveText = false, haveSalutation = false, fullName = false, ignoreInvalid = false,
         test = false, noWait = false, personalFields = false;
    SendSession::Choice choice = SendSession::Choice::All;
    QString categories;
    QStringList to, cc, attach;
};

int runSend(Context& c, const SendArgs& a);

}  // namespace

std::optional<Run> parseSend(const QStringList& argsIn, QTextStream& err) {
    QStringList args = argsIn;
    SendArgs s;
    int recipientChoices = 0;
    const auto value = [&](const QString& name, QString& into) {
        if (args.isEmpty()) {
            err << "mailvane-cli send: " << name << " needs a value\n";
            return false;
        }
        into = args.takeFirst();
        return true;
    };
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        QString v;
        if (a == QLatin1String("--subject")) {
            if (!value(a, s.subject)) return std::nullopt;
            s.haveSubject = true;
        } else if (a == QLatin1String("--text")) {
            if (!value(a, s.text) || s.haveText) return std::nullopt;
            s.haveText = true;
        } else if (a == QLatin1String("--text-file")) {
            if (!value(a, s.textFile) || s.haveText) return std::nullopt;
            s.haveText = true;
        } else if (a == QLatin1String("--category") || a == QLatin1String("--not-category")) {
            if (!value(a, s.categories)) return std::nullopt;
            s.choice = a == QLatin1String("--category") ? SendSession::Choice::Include : SendSession::Choice::Exclude;
            ++recipientChoices;
        } else if (a == QLatin1String("--to-file")) {
            if (!value(a, s.toFile)) return std::nullopt;
            s.choice = SendSession::Choice::Manual;
            ++recipientChoices;
        } else if (a == QLatin1String("--ignore-invalid")) {
            s.ignoreInvalid = true;
        } else if (a == QLatin1String("--salutation")) {
            if (!value(a, s.salutation)) return std::nullopt;
            s.haveSalutation = true;
        } else if (a == QLatin1String("--full-name")) {
            s.fullName = true;
        } else if (a == QLatin1String("--to") || a == QLatin1String("--cc") || a == QLatin1String("--attach")) {
            if (!value(a, v)) return std::nullopt;
            (a == QLatin1String("--to") ? s.to : a == QLatin1String("--cc") ? s.cc : s.attach).append(v);
        } else if (a == QLatin1String("--test")) {
            s.test = true;
        } else if (a == QLatin1String("--no-wait")) {
            s.noWait = true;
        } else if (a == QLatin1String("--personal-fields")) {
            s.personalFields = true;
        } else {
            err << "mailvane-cli send: unexpected argument " << a << "\n";
            return std::nullopt;
        }
    }
    if (!s.haveSubject || !s.haveText) {
        err << "mailvane-cli send: --subject and one of --text or --text-file are needed\n";
        return std::nullopt;
    }
    if (recipientChoices > 1 || (s.ignoreInvalid && s.choice != SendSession::Choice::Manual) ||
        (s.fullName && !s.haveSalutation)) {
        err << "mailvane-cli send: one recipient choice; --ignore-invalid goes with --to-file, --full-name with "
               "--salutation\n";
        return std::nullopt;
    }
    return [s](Context& c) { return runSend(c, s); };
}

namespace {

int runSend(Context& c, const SendArgs& a) {
    App& app = c.app;
    QString text = a.text;
    QStringList manual;
    try {
        if (!a.textFile.isEmpty()) text = readLines(a.textFile).join(QStringLiteral("\r\n"));
        if (a.choice == SendSession::Choice::Manual) manual = readLines(a.toFile);
    } catch (const FileError& e) {
        app.ui.prompter.error(QStringLiteral("Load Error"));
        c.err << e.message() << "\n";
        return kFailed;
    }

    FormPreparation bracket(app.preparation);
    SendSessionContext ctx{app.ctx,
                           app.settings,
                           app.lists,
                           app.data,
                           app.ui,
                           app.mail,
                           [&app](bool show, qint64 pos, const QString& m, qint64 total) {
                               app.showprogress(show, pos, m, total);
                           },
                           {},
                           [](qint64 ms) { QThread::msleep(quint64(ms)); }};
    SendSession session(ctx);
    // With every account at a limit the run waits, one line a wait; or with --no-wait it stops
    // there (exit status 4), to continue when started again.
    session.runContext.waitForRoom = !a.noWait;
    session.runContext.waitNotice = [&c](const QString& line) {
        c.out << line << "\n";
        c.out.flush();
    };
    // The mail system leaves a recipient it cannot resolve out of each message; the window's
    // list shows the operator what was taken, here nothing would. So a --to or --cc that does
    // not name one address stops the command before anything is sent.
    for (const QString& t : a.to + a.cc) {
        if (session.ways.Email1().ResolveName(t).isEmpty()) {
            c.err << "mailvane-cli send: \"" << t
                  << "\" could not be resolved to one e-mail address; nothing was sent\n";
            return kFailed;
        }
    }
    session.startToList();
    for (const QString& t : a.to) session.addTo(t);
    for (const QString& t : a.cc) session.addCc(t);
    // A test message goes to its own To: it never takes up a recorded run.
    session.FormShow(QString(), false, !a.test);

    Composition& comp = session.bulk.composition;
    if (session.offer == BulkMail::Offer::None) {
        comp.subject = a.subject;
        // What the operator typed comes before the box's starting text (the signature).
        comp.text = text + comp.text;
        comp.attachments = a.attach;
        comp.personalFields = a.personalFields;
        if (a.haveSalutation) {
            comp.salutationChecked = comp.salutationEnabled;
            comp.greeting = a.salutation;
            session.greetingField = a.fullName ? 1 : 0;
        }
        session.choice = a.choice;
        session.edtfilter = a.choice == SendSession::Choice::Include ? a.categories : QString();
        session.edtnotfilter = a.choice == SendSession::Choice::Exclude ? a.categories : QString();
        session.memCustom = manual;
        session.chkvalidity = a.ignoreInvalid;
        session.choiceChanged();
    }

    int status = kOk;
    if (a.test) {
        session.bulk.SendClick();
        status = session.ways.sendlog.endsWith(QStringLiteral("SEND OK")) ? kOk : kFailed;
    } else {
        const qsizetype before = session.memrejects.size();
        const BulkMail::Report r = session.bulk.Button2Click([&session] {
            return !session.stale || session.recalculate();
        });
        for (qsizetype i = before; i < session.memrejects.size(); ++i)
            c.err << "Rejected: " << session.memrejects.at(i) << "\n";
        status = r.allSent() ? kOk : r.full ? kFull : kFailed;
        if (r.full) c.err << session.ways.sendlog.filter(QStringLiteral("at its limit")).value(0) << "\n";
    }
    session.FormClose();
    return status;
}

}  // namespace

}  // namespace mv::cli
