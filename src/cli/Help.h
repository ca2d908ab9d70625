#pragma once
// What mailvane-cli says about its own use: the usage of all commands (--help), of one command
// (COMMAND --help, and after a usage error), and the check of a command's options against its
// usage before the command reads them.
#include <QStringList>
#include <QTextStream>

#include "cli/Cli.h"

namespace mv::cli {

// The options before the command.
inline constexpr const char* kGlobalOptions = "[--yes|--no] [--db DIR|URI] [--quiet]";

// "usage: mailvane-cli OPTIONS COMMAND" and every command's arguments, the exit statuses.
void printUsage(QTextStream& s);
// The usage line of one command.
void printCommandUsage(const Command& c, QTextStream& s);
// The usage line and what the command does (COMMAND --help).
void printCommandHelp(const Command& c, QTextStream& s);
// The first argument that looks like an option ("--name") and is none of the command's (its
// usage names them), skipping the values of the options that take one; empty when all are
// known. Nothing after a lone "--" is looked at.
QString unknownOption(const Command& c, const QStringList& args);
// Whether "--help" stands among the command's arguments (before a lone "--").
bool asksForHelp(const QStringList& args);
// Takes every "--quiet" out of the command's arguments (before a lone "--"); true when any was.
bool takeQuiet(QStringList& args);

}  // namespace mv::cli
