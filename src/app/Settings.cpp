/*
 * Converts between the settings record and the string forms held in the registry. flagText and
 * readFlag handle flags. readNumber handles decimal integers. Both readers fall back to the
 * caller's default when a value is absent or unreadable. storedValues turns the whole record into
 * name and text pairs for the writer. Each optional number packs its on/off switch into one stored
 * value that the loader in SettingsStore.cpp decodes again. When off, BounceMax is written as 0
 * and LogLimit as -1.
 */
#include "app/Settings.h"

namespace mv {

// The mixed-case "False" is the stored form; readFlag upper-cases before comparing, so "true",
// "False" and "FALSE" all read back correctly.
QString flagText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("False"); }

// A null pointer stands for an absent value and gives def. Any letter case of true or false is
// accepted; for example "tRuE" gives true, while "yes" or "1" gives def.
bool readFlag(const QString* stored, bool def) {
    if (!stored) return def;
    const QString up = stored->toUpper();
    if (up == QLatin1String("TRUE")) return true;
    if (up == QLatin1String("FALSE")) return false;
    return def;
}

int readNumber(const QString* stored, int def) {
    if (!stored) return def;
    // A decimal integer with an optional sign; anything else gives the default.
    const QString& s = *stored;
    // An empty string is rejected before the loop, so it yields def rather than reaching toInt.
    if (s.isEmpty()) return def;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Only ASCII 0-9 pass, because QChar::isDigit also accepts digits from other scripts.
        if (c.isDigit() && c.unicode() < 128) continue;
        // A sign is accepted only at position 0 and only when more characters follow. So "-12"
        // passes, while a lone "-" or "+", and "1-2", give def.
        if (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && s.size() > 1) continue;
        return def;
    }
    bool ok = false;
    // The character check does not bound the size. A text like "99999999999" passes the loop, but
    // toInt sets ok to false on overflow, so def is returned.
    const int v = s.toInt(&ok);
    return ok ? v : def;
}

QList<QPair<QString, QString>> storedValues(const Settings& s) {
    // Numbers are written as plain decimal text, which readNumber accepts on the way back.
    auto num = [](int v) { return QString::number(v); };
    // The pairs follow the order of the settings tables, with the database values last. BounceMax
    // writes "0" when off, and the loader reads any n < 1 as off. LogLimit writes "-1" when off,
    // and the loader reads n < 0 as off. A StaggerDelay of 0 or less is written as "0".
    return {
        {QStringLiteral("MailingListGroup"), s.MailingListGroup},
        {QStringLiteral("RootFolder"), s.RootFolder},
        {QStringLiteral("GetSenderMethod"), num(s.GetSenderMethod)},
        {QStringLiteral("ScanAllEmailLines"), flagText(s.ScanAllEmailLines)},
        {QStringLiteral("ProcessAsUnread"), flagText(s.ProcessAsUnread)},
        {QStringLiteral("allowfromaddressasentry"), flagText(s.allowfromaddressasentry)},
        {QStringLiteral("FailedMail"), flagText(s.FailedMail)},
        {QStringLiteral("AutoScanStartUp"), flagText(s.AutoScanStartUp)},
        {QStringLiteral("AutoScanDelayed"), flagText(s.AutoScanDelayed)},
        {QStringLiteral("AutoScanDelayedTime"), num(s.AutoScanDelayedTime)},
        {QStringLiteral("Except"), flagText(s.Except)},
        {QStringLiteral("MultipleCategorySupport"), flagText(s.MultipleCategorySupport)},
        {QStringLiteral("RestrictCategories"), flagText(s.RestrictCategories)},
        {QStringLiteral("WrongCategoryIsError"), flagText(s.WrongCategoryIsError)},
        {QStringLiteral("AlternativeCategory"), s.AlternativeCategory},
        {QStringLiteral("defaultcategory"), s.defaultcategory},
        {QStringLiteral("UpdateCommentsWhenEntryExists"), flagText(s.UpdateCommentsWhenEntryExists)},
        {QStringLiteral("GuessSalutation"), flagText(s.GuessSalutation)},
        {QStringLiteral("DefaultNoUserSend"), flagText(s.DefaultNoUserSend)},
        {QStringLiteral("BounceMax"), s.BounceMaxOn ? num(s.BounceMax) : QStringLiteral("0")},
        {QStringLiteral("SendAcknowledgement"), flagText(s.SendAcknowledgement)},
        {QStringLiteral("AcknowledgementSubject"), s.AcknowledgementSubject},
        {QStringLiteral("SendCount "), num(s.SendCount)},
        {QStringLiteral("DefaultToAddress"), s.DefaultToAddress},
        {QStringLiteral("Acknowledge"), flagText(s.Acknowledge)},
        {QStringLiteral("StaggerDelay"), s.StaggerDelay > 0 ? num(s.StaggerDelay) : QStringLiteral("0")},
        {QStringLiteral("UseExternalMAPI"), flagText(s.UseExternalMAPI)},
        {QStringLiteral("AlwaysResolveAddresses"), flagText(s.AlwaysResolveAddresses)},
        {QStringLiteral("AddSignaturePrior"), flagText(s.AddSignaturePrior)},
        {QStringLiteral("DefaultSalutation"), s.DefaultSalutation},
        {QStringLiteral("DefaultSalutationFieldIsName"), flagText(s.DefaultSalutationFieldIsName)},
        {QStringLiteral("UserSending"), flagText(s.UserSending)},
        {QStringLiteral("UserSendingFolder"), s.UserSendingFolder},
        {QStringLiteral("ForwardAll"), flagText(s.ForwardAll)},
        {QStringLiteral("ForwardToWhom"), s.ForwardToWhom},
        {QStringLiteral("CheckUser"), flagText(s.CheckUser)},
        {QStringLiteral("LoadAllRecords"), flagText(s.LoadAllRecords)},
        {QStringLiteral("ShowGroupPanel"), flagText(s.ShowGroupPanel)},
        {QStringLiteral("AllowEditing"), flagText(s.AllowEditing)},
        {QStringLiteral("LogLimit"), s.LogLimitOn ? num(s.LogLimit) : QStringLiteral("-1")},
        {QStringLiteral("newbackupfilename"), flagText(s.newbackupfilename)},
        {QStringLiteral("DBPath"), s.DBPath},
        {QStringLiteral("StrictChangeDetection"), flagText(s.StrictChangeDetection)},
        {QStringLiteral("DBExclusive"), flagText(s.DBExclusive)},
    };
}

}  // namespace mv
