#pragma once
// MailProfile.ini edited in place, for the operator's mail accounts dialog: what the operator did
// not change stays as it was written (comments, blank lines, keys this program does not know, the
// order of the sections and the spelling of keys); a changed value rewrites only its own line, and
// the file is replaced atomically. The text is read as MailProfile::load reads it: "[Name]"
// starts a section, "Key=Value" sets a key (names without regard to letter case, the first line
// of a key counting), a line starting with "#" or ";" is a comment.
#include <QList>
#include <QString>
#include <QStringList>

namespace mv::mail {

class ProfileFile {
public:
    ProfileFile() = default;
    explicit ProfileFile(const QString& text);
    // The file as it stands; no file is an empty profile. Throws MailError when it cannot be read.
    static ProfileFile read(const QString& path);
    // Replaces the file (made with its folder when missing) by the text, atomically: a reader
    // sees the old file or the new one, never a part. Throws MailError.
    void write(const QString& path) const;
    QString text() const;

    // The sections in file order, each by an id that stays while sections are added, moved and
    // removed.
    QList<int> sections() const;
    QString name(int section) const;
    void rename(int section, const QString& name);
    // The value of the section's first line with the key; empty when it has none.
    QString value(int section, const QString& key) const;
    // Sets the key's first line to the value (the line stays as it is when the value does not
    // change), or adds "Key=value" after the section's last key; an empty value removes every
    // line of the key. Line breaks in the value become blanks.
    void setValue(int section, const QString& key, const QString& value);
    // Adds an empty section at the position (0 first, sections().size() last); gives its id.
    int add(const QString& name, int position);
    void remove(int section);
    // Moves the section, with the comment lines directly above it, to the position it takes
    // among the sections once it is taken out.
    void move(int section, int position);
    int position(int section) const;

private:
    struct Block {
        int id;
        QStringList lines;  // comment lines directly above the header, the header, the body
        int header;         // the header's index in lines
    };
    Block& block(int section);
    const Block& block(int section) const;
    // Blank lines between a block and the next one.
    void separate(int position);

    QStringList preamble_;  // lines before the first section
    QList<Block> blocks_;
    int nextId_ = 0;
    bool crlf_ = false;
    bool finalNewline_ = true;
};

// The accounts of a profile as its file writes them (values as written, not interpreted), each
// with the section it came from: what the mail accounts dialog shows and edits.
struct IdentityAccount {
    int section = -1;  // -1: no such section yet
    QString address, name;
};

struct StoreAccount {
    enum class Kind { Maildir, Imap };
    int section = -1;
    Kind kind = Kind::Maildir;  // an IMAP server when the section has a URL
    QString name;
    QString root, layout;                                // a Maildir folder
    QString url, user, passwordCommand, caFile, auth;    // an IMAP server
};

struct TransportAccount {
    enum class Kind { None, Smtp, Program };
    int section = -1;
    Kind kind = Kind::None;
    QString url, user, passwordCommand, tls, caFile, timeout, auth, program;
    // The most messages in a minute, an hour, a day; empty (or 0): no limit.
    QString maxPerMinute, maxPerHour, maxPerDay;
};

struct Accounts {
    IdentityAccount identity;
    QList<StoreAccount> stores;  // in namespace order
    // [Transport], [Transport 2], ... in the order of their numbers; empty when the file has none.
    QList<TransportAccount> transports;

    static Accounts read(const ProfileFile& file);
    // Writes into file what differs from before (what read gave): each value whose meaning
    // changed, the stores removed, added and put in this order (numbered sections renumbered,
    // named ones kept), and the sections that did not exist. The transport accounts likewise:
    // the removed go, the others take the places from the first one's on in this order, renamed
    // [Transport], [Transport 2], ...; a new account that sets nothing is not written. When a
    // store or a transport account changes its kind, the keys of the old kind go.
    void applyTo(ProfileFile& file, const Accounts& before) const;
};

}  // namespace mv::mail
