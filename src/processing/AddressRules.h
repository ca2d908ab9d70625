#pragma once
// The small text rules every way into the list shares: whether a text is an acceptable e-mail
// address, how "Display Name <address>" is split, how a first name is guessed, how a category
// typed by the operator is checked, and the path, file-name and date-stamp helpers.
// None of them keeps state; settings and lists are read at the moment of the call.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace mv {

class RuleList;
struct Settings;
struct ProgramContext;

namespace ui {
class Prompter;
}

// Removes blanks and control characters (codes up to 32) from both ends.
QString trimText(QStringView s);

// True when the address is acceptable. With Except off every text passes. applyExceptions adds
// the except.txt patterns (compared unchanged against the lower-cased address) and the "mial"
// rule. Never throws.
bool validemailaddress(const Settings& settings, const RuleList& except, const QString& address,
                       bool applyExceptions);

// "Display Name <address>": afterwards address holds the bare address and name the cleaned
// display name (the given name wins when there is one). An address without "<" is left as it is.
void SMTPAddressToEmailName(QString& address, QString& name);
// Trimmed; empty when it holds "@"; one leading and one trailing double quote removed.
QString CleanDisplayName(QStringView name);
// The text before the first space (trimmed), or the whole name.
QString SalutationFromName(const QString& name);

// A category typed by the operator: a comma refuses it (with a message), a space asks first.
bool CheckCategory(ui::Prompter& prompter, const QString& category);

// The path trimmed, with one trailing separator added (withSeparator) or removed. "/" and "\"
// both count as an existing separator; the one added is "/".
QString fixpath(const QString& path, bool withSeparator);
// The file-name part (after the last "/") without its extension (from the last "." on).
QString FileNameWithoutExt(const QString& name);
// The name itself when no such file exists, else the first free stem_N.ext for N = 2, 3, ...
// (the 2,000,000th candidate when every one exists).
QString UniqueFileName(const QString& name);

// The current local date and time (the context's clock) in the operator's locale: short date,
// a space, long time; the date alone at exactly midnight. Empty when formatting fails.
QString getdatetimestring(const ProgramContext& ctx);

}  // namespace mv
