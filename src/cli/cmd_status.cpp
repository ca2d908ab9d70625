// mailvane-cli status: the last mailing's record (sent, refused with the server's reply, not yet
// sent) and each transport account's use of its windows, on standard output.
#include "cli/Cli.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailProfile.h"
#include "sending/SendJournal.h"
#include "sending/SendStatus.h"

namespace mv::cli {

std::optional<Run> parseStatus(const QStringList& args, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "mailvane-cli status: unexpected argument " << args.first() << "\n";
        return std::nullopt;
    }
    return [](Context& c) {
        App& app = c.app;
        QString folder = app.data.tblML.folder();
        // A list on a server keeps the mailing's record in its database.
        if (!app.data.tblML.onServer() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        const QString record = app.data.tblML.onServer() ? folder : SendJournal::fileIn(folder);
        for (const QString& line : mailingStatus(record)) c.out << line << "\n";
        int status = kOk;
        try {
            const mail::MailProfile profile = mail::MailProfile::load(app.ctx.programFolder, app.ctx.configFolder);
            for (const QString& line : accountsStatus(profile, app.mail)) c.out << line << "\n";
        } catch (const mail::MailError& e) {
            c.err << e.message() << "\n";
            status = kFailed;
        }
        c.out.flush();
        return status;
    };
}

}  // namespace mv::cli
