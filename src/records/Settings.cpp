/*
 * Converts between the fields of Settings and their stored string forms, driven by the kSettings
 * rows. Each row reaches its field through a member pointer. findSetting finds a row by its exact
 * name; storedForm and applyStored convert a single value by the rules of its kind. storedValues
 * lists every value in table order.
 */
#include "records/Settings.h"

namespace mv {

// The two spellings differ in case; readFlag upper-cases before comparing, so both read back.
QString flagText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("False"); }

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
    if (s.isEmpty()) return def;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Only ASCII digits pass; other Unicode digits that isDigit accepts give the default.
        if (c.isDigit() && c.unicode() < 128) continue;
        // A sign counts only in first place and not alone: "+" and "12a" give the default.
        if (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && s.size() > 1) continue;
        return def;
    }
    bool ok = false;
    const int v = s.toInt(&ok);
    // toInt fails on overflow, so "99999999999" also gives the default.
    return ok ? v : def;
}

const SettingInfo* findSetting(const QString& name) {
    // A linear, case-sensitive match: "SendCount" without its trailing blank is not found.
    for (const SettingInfo& v : kSettings)
        if (name == QLatin1String(v.name)) return &v;
    return nullptr;
}

QString storedForm(const SettingInfo& v, const Settings& s) {
    switch (v.kind) {
        case SettingKind::Flag:
            return flagText(s.*v.flag);
        case SettingKind::Number:
            return QString::number(s.*v.number);
        case SettingKind::Text:
        case SettingKind::Choice:
            return s.*v.text;
        case SettingKind::Limit:
            // An off limit is written as offText, so BounceMax off is stored as "0" whatever
            // BounceMax holds.
            return s.*v.flag ? QString::number(s.*v.number) : QLatin1String(v.offText);
    }
    return {};
}

void applyStored(const SettingInfo& v, Settings& s, const QString* stored) {
    switch (v.kind) {
        case SettingKind::Flag:
            s.*v.flag = readFlag(stored, v.flagDefault);
            break;
        case SettingKind::Number: {
            // A number outside what the options dialog can set (a recipient count of 0, a
            // negative period) is as unreadable as one that is no number.
            const int n = readNumber(stored, v.numberDefault);
            s.*v.number = n >= v.min && n <= v.max ? n : v.numberDefault;
            break;
        }
        case SettingKind::Text: {
            const QString text = stored ? *stored : QString();
            // EmptyText::Unchanged leaves the field as it was. textDefaultFrom copies whatever the
            // other field holds at the time of this call.
            if (!text.isEmpty() || v.empty == EmptyText::Empty)
                s.*v.text = text;
            else if (v.empty == EmptyText::Default)
                s.*v.text = v.textDefaultFrom ? s.*v.textDefaultFrom : QString::fromUtf8(v.textDefault);
            break;
        }
        case SettingKind::Choice: {
            s.*v.text = QString::fromUtf8(v.textDefault);
            if (!stored) break;
            for (const QString& choice : QString::fromUtf8(v.choices).split(QLatin1Char('|')))
                if (stored->compare(choice, Qt::CaseInsensitive) == 0) s.*v.text = choice;
            break;
        }
        case SettingKind::Limit: {
            const int n = readNumber(stored, v.numberDefault);
            // An absent value reads as numberDefault, so an absent BounceMax comes back on at 10.
            // A LogLimit of "-1" is below min 0, so it turns off and the field shows 10000. Max is
            // not checked here.
            s.*v.flag = n >= v.min;
            s.*v.number = n >= v.min ? n : v.numberDefault;
            break;
        }
    }
}

QList<QPair<QString, QString>> storedValues(const Settings& s) {
    QList<QPair<QString, QString>> out;
    for (const SettingInfo& v : kSettings) out.append({QLatin1String(v.name), storedForm(v, s)});
    return out;
}

}  // namespace mv
