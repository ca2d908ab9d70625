// mailvane-cli check: one check as "Check for New Entries" runs it: the request folder pass,
// then the members' messages pass when members may send (or one combined pass when both are the
// same folder). One line per pass on standard output: the folder, the messages examined, the
// messages handled, separated by tabs.
#include "cli/Cli.h"
#include "mailbox/CheckScheduler.h"
#include "mailbox/MailboxCheck.h"
#include "platform/engine/EngineError.h"
#include "platform/mail/MailError.h"

namespace mv::cli {

namespace {

int runCheck(Context& c) {
    App& app = c.app;
    bool failed = false;
    CheckScheduler::runPasses(app.settings, [&](const ScanPass& pass) {
        ScanResult r;
        try {
            MailboxCheck check(app.processing, app.addressCache, app.mail);
            r = check.run(pass, [&](int done, int total) {
                app.processing.showprogress(true, done, QStringLiteral("Checking for new entries"), total);
            });
        } catch (const mail::MailError& e) {
            app.ui.prompter.error(e.message());
            r.failed = true;
        } catch (const engine::EngineError& e) {
            app.ui.prompter.error(e.message());
            r.failed = true;
        }
        app.processing.showprogress(false, 0, {}, 0);
        c.out << r.folder << '\t' << r.examined << '\t' << r.handled << '\n';
        c.out.flush();
        failed = failed || r.failed;
    });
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
