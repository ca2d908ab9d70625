/*
 * Stores registry keys and string values in an INI-style file through a QSettings format of its
 * own. readRaw parses the file into a flat map keyed "section/name", writeRaw writes that map
 * back, and RegistryKey opens one hive file with that format to read or change the values under
 * one key path. Lines before the first section, and section lines without "=", travel through the
 * map as raw bytes, so a write puts them back as they were. Changes wait in QSettings until
 * close() syncs them; the destructor calls close() when the caller has not.
 */
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QStandardPaths>

namespace mv::registry {

namespace {

// Map keys are the section path with "/" for "\" (as QSettings normalises them), "/", the name.
QString mapKey(const QString& section, const QString& name) {
    QString s = section;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    // For section "SOFTWARE\Ombrix\" and name "Port" the key is "SOFTWARE/Ombrix/Port". An empty
    // section gives just the name. An empty name, as the constructor passes, gives
    // "SOFTWARE/Ombrix/", the prefix of every value of that key.
    return s.isEmpty() ? name : s + QLatin1Char('/') + name;
}

// Lines before the first key (comments, blank lines, notes written by hand) belong to the
// operator: they are kept, raw and in their order, under keys that sort before every value and
// that no section can produce, and written back first.
constexpr QChar kPreludeMark = QChar(0x0001);

// The index is padded to eight digits so the map's string order matches line order: index 3 gives
// the mark then "00000003", which sorts before the mark then "00000010".
QString preludeKey(int index) { return kPreludeMark + QStringLiteral("%1").arg(index, 8, 10, QLatin1Char('0')); }

bool readRaw(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray data = device.readAll();
    // A false return reaches QSettings as a format error, which the RegistryKey constructor
    // reports as an unreadable file.
    if (data.contains('\0')) return false;  // a binary file is no registry file
    QString section;
    bool inSection = false;
    int preludeLines = 0;
    qsizetype pos = 0;
    // "<=" gives one more pass after the last byte, so a final line with no line break is still
    // read; after a trailing break that pass sees an empty line, which is skipped below.
    while (pos <= data.size()) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r') ++end;
        QByteArray raw = data.mid(pos, end - pos);
        // A "\r\n" pair counts as one break; a lone "\r" or "\n" also ends a line.
        if (end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ++end;
        pos = end + 1;
        QString line = QString::fromUtf8(raw);
        // Bytes that are not valid UTF-8 decode to replacement characters; unless the raw bytes
        // already held that character in UTF-8 form, the line is read as Latin-1 instead.
        if (line.contains(QChar::ReplacementCharacter) && !raw.contains("\xEF\xBF\xBD"))
            line = QString::fromLatin1(raw);  // a hand edit in an 8-bit editor
        // Until the first section header, every line, blank ones included, is prelude and is kept
        // as raw bytes.
        if (!inSection && !(line.startsWith(QLatin1Char('[')) && line.trimmed().endsWith(QLatin1Char(']')))) {
            // The last line break ends the last line; it does not start another one.
            if (!(pos > data.size() && raw.isEmpty())) map.insert(preludeKey(preludeLines++), QVariant::fromValue(raw));
            continue;
        }
        // Inside sections blank lines carry nothing and are dropped; writeRaw puts its own blank
        // line between sections.
        if (line.trimmed().isEmpty()) continue;
        if (line.startsWith(QLatin1Char('[')) && line.trimmed().endsWith(QLatin1Char(']'))) {
            const QString t = line.trimmed();
            // The text between the brackets of the trimmed line keeps its backslashes; mapKey
            // turns them into "/".
            section = t.mid(1, t.size() - 2);
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            // A value of another type; its raw line is kept so that a write leaves it alone.
            map.insert(mapKey(section, line), QVariant::fromValue(raw));
        } else {
            // Only the first "=" splits, so "Url=a=b" has name "Url" and text "a=b". Neither side
            // is trimmed, and a later line with the same name replaces the earlier one in the map.
            map.insert(mapKey(section, line.left(eq)), line.mid(eq + 1));
        }
    }
    return true;
}

bool writeRaw(QIODevice& device, const QSettings::SettingsMap& map) {
    QString current;
    bool first = true;
    QByteArray out;
    // QMap is sorted, so all values of one key follow one another.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString& k = it.key();
        // Prelude keys sort first, so their raw lines come out before any section header, each
        // followed by "\n".
        if (k.startsWith(kPreludeMark)) {
            out += it.value().toByteArray() + '\n';
            continue;
        }
        // The last "/" splits section from name: "SOFTWARE/Ombrix/Port" gives section
        // "SOFTWARE\Ombrix" (after the replace below) and name "Port". A key with no "/" goes
        // under an empty header "[]", which readRaw reads back as the empty section.
        const qsizetype slash = k.lastIndexOf(QLatin1Char('/'));
        QString section = slash < 0 ? QString() : k.left(slash);
        const QString name = slash < 0 ? k : k.mid(slash + 1);
        section.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (first || section != current) {
            // A blank line separates sections; none goes before the first header.
            if (!first) out += "\n";
            out += '[' + section.toUtf8() + "]\n";
            current = section;
            first = false;
        }
        // QString values are the "Name=text" lines readRaw built; anything else is a raw line
        // readRaw kept, and it is written unchanged.
        if (it.value().typeId() == QMetaType::QString) {
            out += name.toUtf8() + '=' + it.value().toString().toUtf8() + '\n';
        } else {
            out += it.value().toByteArray() + '\n';
        }
    }
    // Success only when every byte was written.
    return device.write(out) == out.size();
}

QSettings::Format rawFormat() {
    // The function-local static makes the registration happen only on the first call, so every key
    // shares one format.
    static const QSettings::Format f = QSettings::registerFormat(QStringLiteral("ini"), readRaw, writeRaw);
    return f;
}

}  // namespace

QString defaultConfigFolder() {
    const QString env = qEnvironmentVariable("MAILVANE_CONFIG");
    if (!env.isEmpty()) return env;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Ombrix");
}

QString hiveFile(const QString& configFolder, Hive hive) {
    QString folder = configFolder;
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder +
           (hive == Hive::LocalMachine ? QStringLiteral("/HKEY_LOCAL_MACHINE.ini")
                                       : QStringLiteral("/HKEY_CURRENT_USER.ini"));
}

RegistryKey::RegistryKey(const QString& configFolder, Hive hive, const QString& keyPath, Access access)
    : writable_(access == Access::ReadWrite) {
    const QString file = hiveFile(configFolder, hive);
    const QFileInfo info(file);
    // A hive file that does not exist yet is allowed; reading it finds no values.
    if (info.exists() && (!info.isFile() || !info.isReadable()))
        throw RegistryError(QStringLiteral("The registry file %1 cannot be read").arg(file));
    if (writable_) {
        QDir dir(info.absolutePath());
        // The folder is created now, so a later write has somewhere to go.
        if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
            throw RegistryError(QStringLiteral("The registry folder %1 cannot be created").arg(dir.absolutePath()));
        const QFileInfo dirInfo(dir.absolutePath());
        if (!dirInfo.isDir() || !dirInfo.isWritable() || (info.exists() && !info.isWritable()))
            throw RegistryError(QStringLiteral("The registry file %1 cannot be written").arg(file));
    }
    settings_ = std::make_unique<QSettings>(file, rawFormat());
    // With atomic sync QSettings writes a temporary file and renames it over the hive, so a failed
    // write leaves the old file whole.
    settings_->setAtomicSyncRequired(true);
    // readRaw's false for a file holding a NUL byte shows up here as a status error.
    if (settings_->status() != QSettings::NoError)
        throw RegistryError(QStringLiteral("The registry file %1 cannot be read").arg(file));
    // prefix_ ends in "/" (or is empty for an empty key path), so key() only has to append the
    // name.
    prefix_ = mapKey(keyPath, QString());
}

RegistryKey::~RegistryKey() {
    // Skipped when the caller already closed, and also when that close threw, since close() sets
    // closed_ first.
    if (!closed_) {
        try {
            close();
        } catch (const RegistryError&) {
            // A destructor cannot report; callers that care call close() themselves.
        }
    }
}

QString RegistryKey::key(const QString& name) const { return prefix_ + name; }

bool RegistryKey::valueExists(const QString& name) const { return settings_->contains(key(name)); }

std::optional<QString> RegistryKey::readString(const QString& name) const {
    if (!settings_->contains(key(name))) return std::nullopt;
    const QVariant v = settings_->value(key(name));
    // A raw line (a section line without "=") is held as bytes, not a string, and makes this
    // throw.
    if (v.typeId() != QMetaType::QString)
        throw RegistryError(QStringLiteral("The registry value %1 is not a string").arg(name));
    return v.toString();
}

void RegistryKey::writeString(const QString& name, const QString& value) {
    if (!writable_) throw RegistryError(QStringLiteral("The registry key is open for reading only"));
    // The change stays in QSettings until close() syncs it to the file.
    settings_->setValue(key(name), value);
}

void RegistryKey::deleteValue(const QString& name) {
    if (!writable_) throw RegistryError(QStringLiteral("The registry key is open for reading only"));
    settings_->remove(key(name));
}

QStringList RegistryKey::valueNames() const {
    QStringList names;
    const QString p = prefix_;
    for (const QString& k : settings_->allKeys()) {
        // The prefix ends in "/", so for key "A/B" the keys of "A/BC" do not match.
        if (!k.startsWith(p)) continue;
        const QString rest = k.mid(p.size());
        // A name with a further "/" belongs to a subkey and is left to subKeyNames.
        if (!rest.contains(QLatin1Char('/'))) names << rest;
    }
    return names;
}

QStringList RegistryKey::subKeyNames() const {
    QStringList names;
    for (const QString& k : settings_->allKeys()) {
        if (!k.startsWith(prefix_)) continue;
        const QString rest = k.mid(prefix_.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        // slash > 0 takes only the first path part after the prefix, each once, in the order
        // allKeys gives. For prefix "A/", keys "A/B/x" and "A/B/C/y" both give "B". A section with
        // no values leaves no keys, so it is not listed.
        if (slash > 0 && !names.contains(rest.left(slash))) names << rest.left(slash);
    }
    return names;
}

void RegistryKey::close() {
    // closed_ is set first so that the destructor does not retry a sync that failed.
    closed_ = true;
    // A read-only key has nothing to write.
    if (!writable_) return;
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw RegistryError(QStringLiteral("The registry file could not be written"));
}

}  // namespace mv::registry
