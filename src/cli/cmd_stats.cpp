// mailvane-cli stats [--weeks N]: the list's health from the daily tally. One line per week
// (Monday first, the current week last): the week's first day, the entries added, removed,
// removed by bounces, the bounces counted, and each category's size at the week's end, separated
// by tabs under a heading line.
#include "cli/Cli.h"
#include "listview/ListHealth.h"
#include "platform/engine/EngineError.h"

namespace mv::cli {

namespace {

constexpr int kDefaultWeeks = 8;

int runStats(Context& c, int weeks) {
    HealthHistory h;
    try {
        h = HealthHistory::read(c.app.data.tblML, c.app.ctx.clock->now().date(), weeks);
    } catch (const engine::EngineError& e) {
        c.app.ui.prompter.error(e.message());
        return kFailed;
    }
    c.out << "Week\tAdded\tRemoved\tRemoved by bounce\tBounces";
    for (const QString& category : std::as_const(h.categories)) c.out << '\t' << categoryLabel(category);
    c.out << '\n';
    for (const HealthWeek& w : h.weeks) {
        c.out << w.monday.toString(Qt::ISODate) << '\t' << w.added << '\t' << w.removed << '\t' << w.removedByBounce
              << '\t' << w.bouncesCounted;
        for (qint64 size : w.sizes) c.out << '\t' << size;
        c.out << '\n';
    }
    c.out.flush();
    return kOk;
}

}  // namespace

std::optional<Run> parseStats(const QStringList& argsIn, QTextStream& err) {
    QStringList args = argsIn;
    int weeks = kDefaultWeeks;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        bool ok = false;
        if (a == QLatin1String("--weeks") && !args.isEmpty()) {
            weeks = args.takeFirst().toInt(&ok);
            ok = ok && weeks > 0 && weeks <= 100000;
        }
        if (!ok) {
            err << "mailvane-cli stats: unexpected argument " << a << " (--weeks takes a number of weeks)\n";
            return std::nullopt;
        }
    }
    return [weeks](Context& c) { return runStats(c, weeks); };
}

}  // namespace mv::cli
