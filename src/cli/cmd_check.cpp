// mailvane-cli check: one check as "Check for New Entries" runs it: the request folder pass,
// then the members' messages pass when members may send (or one combined pass when both are the
// same folder). One line per pass on standard output: the folder, the messages examined, the
// messages handled, separated by tabs.
#include "cli/Cli.h"
#include "mailbox/CheckScheduler.h"
#include "mailbox/MemberForwarding.h"
#include "mailbox/RequestScan.h"
#include "platform/engine/EngineError.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "processing/Bounce.h"
#include "processing/InsertEntry.h"
#include "store/ScanJournal.h"

namespace mv::cli {

namespace {

int runCheck(Context& c) {
    App& app = c.app;
    std::optional<mail::Namespace> ns;
    std::optional<ScanJournal> journal;
    try {
        ns.emplace(mail::Namespace::open(app.ctx.programFolder));
        journal.emplace(app.data.tblML);
    } catch (const mail::MailError& e) {
        app.ui.prompter.error(e.message());
        return kFailed;
    } catch (const engine::EngineError& e) {
        app.ui.prompter.error(e.message());
        return kFailed;
    }
    MemberForwarding forwarding({app.settings, app.ui.prompter, [&](const QString& l) { app.AddToLog(l); },
                                 [&](const QString& a) { return UserCanSend(app, a); },
                                 [&](const QString& g) { return app.addressCache.LoadCacheEntries(g); }});
    bool failed = false;
    auto pass = [&](const ScanPass& p) {
        ScanContext ctx{app.settings,
                        app.lists,
                        app.ui.prompter,
                        *ns,
                        *app.ctx.clock,
                        app.ctx.programFolder,
                        [&](bool add, const QString& a, const QString& cat, const QString& n, const QString& s,
                            const QString& com, int b, bool ig, bool ack) {
                            insertentry(app, add, a, cat, n, s, com, b, ig, ack);
                        },
                        [&](const QString& a) { processbounce(app, a); },
                        [&](const QString& l) { app.AddToLog(l); },
                        *journal,
                        &forwarding,
                        {},
                        false};
        RequestScan scan(ctx);
        const ScanResult r = scan.run(p);
        c.out << r.folder << '\t' << r.examined << '\t' << r.handled << '\n';
        c.out.flush();
        failed = failed || r.failed;
    };
    CheckScheduler::runPasses(app.settings, pass);
    return failed ? kFailed : kOk;
}

}  // namespace

std::optional<Run> parseCheck(const QStringList& args, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: mailvane-cli check\n";
        return std::nullopt;
    }
    return Run(runCheck);
}

}  // namespace mv::cli
