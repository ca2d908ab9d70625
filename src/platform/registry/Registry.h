#pragma once
// Keys and string values under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, kept in two INI files
// in the config folder. Each key is a section named by its path ([SOFTWARE\Ombrix\Mailvane]);
// each value a raw line "Name=text": the name is everything before the first "=", the text
// everything after it, with no quoting or escapes, so hand edits keep commas, blanks and
// backslashes. A line in a section that has no "=" is a value of another type, named by the
// line. Writes go through QSettings, which writes to a temporary file and renames it.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

namespace mv::registry {

enum class Hive { LocalMachine, CurrentUser };

class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The config folder a run uses when nothing else is said: $MAILVANE_CONFIG when set, else
// $XDG_CONFIG_HOME/Ombrix, else ~/.config/Ombrix. Read once at start, by whoever builds the
// program's context; the keys themselves are always given their folder.
QString defaultConfigFolder();
// The INI file in the config folder that holds a hive.
QString hiveFile(const QString& configFolder, Hive hive);

class RegistryKey {
public:
    enum class Access { Read, ReadWrite };

    // Opens the key. Throws RegistryError when the hive file exists but cannot be read or is not
    // a registry file, or (ReadWrite) when it cannot be written.
    RegistryKey(const QString& configFolder, Hive hive, const QString& keyPath, Access access = Access::ReadWrite);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool valueExists(const QString& name) const;
    // The value's text; nullopt when absent. Throws RegistryError for a value of another type.
    std::optional<QString> readString(const QString& name) const;
    void writeString(const QString& name, const QString& value);
    void deleteValue(const QString& name);
    QStringList valueNames() const;
    QStringList subKeyNames() const;

    // Writes pending changes to the file. Throws RegistryError when that fails.
    void close();

private:
    QString key(const QString& name) const;
    std::unique_ptr<QSettings> settings_;
    QString prefix_;
    bool writable_;
    bool closed_ = false;
};

}  // namespace mv::registry
