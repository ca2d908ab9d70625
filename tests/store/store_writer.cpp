// A second copy of the program for the store's tests: opens the entry table of a folder
// exclusive or shared and appends entries, printing on standard output what is durable.
//
//   store_writer FOLDER exclusive|shared hold            opens, prints "open", waits for stdin to close
//   store_writer FOLDER exclusive|shared write PREFIX COUNT [GROUP]
//       appends PREFIX<i>@example.com for i = 0 .. COUNT-1 (COUNT -1: until killed); prints i
//       after each append returns, or, with GROUP, after each group of GROUP appends ends.
//       Prints "done" at the end.
// Exit status 0, or 1 with the engine's message on standard error (its code first).
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "platform/engine/EntryTable.h"

using namespace mv::engine;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() < 4) {
        err << "usage: store_writer FOLDER exclusive|shared hold|write PREFIX COUNT [GROUP]\n";
        return 2;
    }
    const QString folder = args.at(1);
    const OpenMode mode = args.at(2) == QLatin1String("exclusive") ? OpenMode::Exclusive : OpenMode::Shared;
    try {
        EntryTable t;
        t.open(folder, mode);
        out << "open" << Qt::endl;
        if (args.at(3) == QLatin1String("hold")) {
            char buf[256];
            while (fgets(buf, sizeof buf, stdin)) {
            }
            return 0;
        }
        const QString prefix = args.value(4);
        const qint64 count = args.value(5).toLongLong();
        const int group = args.value(6).toInt();
        Entry e;
        e.Category = QStringLiteral("news");
        for (qint64 i = 0; count < 0 || i < count;) {
            if (group > 0) {
                WriteGroup g(t);
                for (int k = 0; k < group && (count < 0 || i < count); ++k, ++i) {
                    e.Item = prefix + QString::number(i) + QStringLiteral("@example.com");
                    t.append(e);
                }
                g.commit();
                out << (i - 1) << Qt::endl;
            } else {
                e.Item = prefix + QString::number(i) + QStringLiteral("@example.com");
                t.append(e);
                out << i << Qt::endl;
                ++i;
            }
        }
        out << "done" << Qt::endl;
    } catch (const EngineError& e) {
        err << e.code() << " " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
