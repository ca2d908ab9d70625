// mailvane-screenshots DIR: pictures of the program's real windows for the README. It starts the
// desktop program's parts as mailvane does (the same App, Desktop, main window and dialogs) on a
// small list of its own in a temporary folder, and writes main-window.png, options.png,
// list-editor.png, mail-accounts.png and list-health.png into DIR. scripts/screenshots runs it under a virtual display.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextStream>

#include "app/App.h"
#include "app/forms/MailAccounts.h"
#include "app/forms/edtentry.h"
#include "app/forms/options.h"
#include "gui/Desktop.h"
#include "listview/forms/ListHealthWindow.h"
#include "platform/engine/Sqlite.h"
#include "platform/engine/EntryTable.h"
#include "platform/mail/MailProfile.h"
#include "platform/ui/QtUi.h"
#include "processing/InsertEntry.h"

namespace {

bool save(QWidget& w, const QString& file) {
    QApplication::processEvents();
    w.repaint();
    QApplication::processEvents();
    if (w.grab().save(file)) return true;
    QTextStream(stderr) << "mailvane-screenshots: cannot write " << file << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    mv::Desktop::setApplicationTitle();
    if (argc != 2) {
        QTextStream(stderr) << "usage: mailvane-screenshots DIR\n";
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    QDir().mkpath(out);

    // A run of its own: program, settings and database folders that nothing else uses.
    QTemporaryDir tmp;
    const QString root = tmp.path() + QLatin1Char('/');
    for (const char* sub : {"program", "config", "db"}) QDir().mkpath(root + QLatin1String(sub));
    qputenv("MAILVANE_HOME", (root + QStringLiteral("program")).toUtf8());
    qputenv("MAILVANE_CONFIG", (root + QStringLiteral("config")).toUtf8());

    const mv::ProgramContext ctx =
        mv::ProgramContext::fromEnvironment(QCoreApplication::applicationFilePath(), {QStringLiteral("mailvane")});
    mv::ui::QtUi qtui(ctx.document(QStringLiteral("help/mailvane.html")));
    mv::App app(ctx, qtui.ui());
    mv::engine::EntryTable::create(root + QStringLiteral("db"));
    app.settings.DBPath = root + QStringLiteral("db/");
    mv::saveDBPath(ctx.configFolder, app.settings);
    mv::Desktop desktop(app, qtui);
    app.data.dmMLCreate();
    if (!app.data.databaseLoaded) return 1;

    struct Demo {
        const char *address, *category, *name;
    };
    const Demo demo[] = {
        {"ann.baker@example.org", "news", "Ann Baker"},     {"carlos@example.net", "news", "Carlos Diaz"},
        {"dora.e@example.com", "events", "Dora Evans"},     {"f.green@example.org", "events", "Frank Green"},
        {"hana@example.jp", "news", "Hana Ito"},            {"j.king@example.co.uk", "members", "Jack King"},
        {"lena.m@example.de", "members", "Lena Meyer"},     {"omar@example.org", "news", "Omar Nasser"},
    };
    for (const Demo& d : demo)
        mv::insertentry(app.processing, true, QLatin1String(d.address), QLatin1String(d.category),
                        QLatin1String(d.name), QString(), QString(), 0, true, false);

    bool ok = true;
    mv::Tfrmmain& window = desktop.window;
    window.show();
    ok &= save(window, out + QStringLiteral("main-window.png"));

    mv::Tdlgoptions& options = *desktop.options;
    options.show();
    options.tmrFolders->stop();
    ok &= save(options, out + QStringLiteral("options.png"));
    options.hide();

    mv::Tdlgeditentries editor(&window);
    editor.memEntries->setPlainText(app.lists.failed.items().join(QLatin1Char('\n')));
    editor.show();
    ok &= save(editor, out + QStringLiteral("list-editor.png"));
    editor.hide();

    // The mail accounts dialog on a profile with an IMAP account and its SMTP server.
    QFile profile(mv::mail::MailProfile::path(ctx.configFolder));
    if (profile.open(QIODevice::WriteOnly)) {
        profile.write("[Identity]\nAddress=lists@example.org\nName=Example Lists\n\n"
                      "[Store]\nName=Personal Folders\nURL=imaps://imap.example.org\nUser=lists@example.org\n"
                      "PasswordCommand=secret-tool lookup service mailvane account lists@example.org\n\n"
                      "[Transport]\nURL=smtp://smtp.example.org:587\nUser=lists@example.org\n"
                      "PasswordCommand=secret-tool lookup service mailvane account lists@example.org\n");
        profile.close();
    }
    mv::TdlgMailAccounts accounts(mv::MailAccountsContext{ctx.programFolder, ctx.configFolder, app.ui},
                                  mv::mail::ProfileFile::read(profile.fileName()), &window);
    accounts.show();
    ok &= save(accounts, out + QStringLiteral("mail-accounts.png"));
    accounts.hide();

    // The list health window on half a year of made-up history: a list of some hundreds, growing
    // with the seasons, a few bounces a week.
    {
        mv::engine::EntryTable& table = app.data.tblML;
        const char* const categories[] = {"news", "events", "members"};
        const int counts[] = {420, 380, 250};
        {
            mv::engine::WriteGroup group(table);
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < counts[c]; ++i) {
                    mv::engine::Entry e;
                    e.Item = QStringLiteral("reader%1.%2@example.org").arg(c).arg(i);
                    e.Category = QLatin1String(categories[c]);
                    table.append(e);
                }
            group.commit();
        }
        mv::engine::Connection& db = table.connection();
        db.exec(QStringLiteral("DELETE FROM tally"));
        const QDate today = QDate::currentDate();
        for (int d = 182; d >= 1; --d) {
            const QDate day = today.addDays(-d);
            for (int c = 0; c < 3; ++c) {
                const int added = (d * 7 + c * 5) % (5 - c) + (day.month() % 3 == c ? 1 : 0);
                const int byBounce = (d + c) % 9 == 0 ? 1 : 0;
                const int removed = (d * 3 + c) % 4 == 0 ? 1 + byBounce : byBounce;
                const int bounces = (d * 5 + c) % 3 == 0 ? 1 + byBounce : byBounce;
                db.prepare(QStringLiteral("INSERT INTO tally VALUES (?1, ?2, ?3, ?4, ?5, ?6)"))
                    .bind(1, day.toString(Qt::ISODate))
                    .bind(2, QLatin1String(categories[c]))
                    .bind(3, added)
                    .bind(4, removed)
                    .bind(5, byBounce)
                    .bind(6, bounces)
                    .run();
            }
        }
        mv::ListHealthWindow health(table, today, app.ui, &window);
        health.findChild<QComboBox*>(QStringLiteral("cbxPeriod"))->setCurrentIndex(1);
        health.resize(820, 760);
        health.show();
        ok &= save(health, out + QStringLiteral("list-health.png"));
        health.hide();
    }
    window.close();
    return ok ? 0 : 1;
}
