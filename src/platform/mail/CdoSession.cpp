/*
 * Implements the CDO-style session objects on top of the mail namespace. Logon opens a Namespace,
 * and Outbox and GetMessage pass its shared MailContext to folders and messages.
 * MessageCollection::Add and Message::attach hand that context on to the recipient collection's
 * init hook, so every recipient added later can resolve. Message::build turns recipients and read
 * attachments into an OutgoingMessage; Update checks it and Send submits it. Every failure
 * surfaces as MailError.
 */
#include "platform/mail/CdoSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "platform/mail/MailError.h"

namespace mv::mail::cdo {

void Recipient::Resolve() {
    // The context comes only from the init hook that Message::attach installs, so a Recipient
    // created outside a message's collection cannot resolve.
    if (!ctx_) throw MailError(QStringLiteral("The session is not logged on"));
    const Resolution r = Namespace(ctx_).resolve(Name);
    if (r.status == Resolution::Ambiguous)
        throw MailError(QStringLiteral("The name \"%1\" matches more than one contact").arg(Name));
    if (r.status != Resolution::Resolved)
        throw MailError(QStringLiteral("The name \"%1\" is not known").arg(Name));
    // After a successful Resolve, Name and Address become the contact's, and resolved_ lets build
    // keep that display name.
    Name = r.mailbox.name;
    Address = r.mailbox.address;
    resolved_ = true;
}

void Attachment::ReadFromFile(const QString& path) {
    QFile f(path);
    // Checking isFile first means a directory or a missing path is refused rather than opened.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("The attachment %1 cannot be read").arg(path));
    data_ = f.readAll();
    // A read that stops partway sets an error, so a truncated file is refused rather than attached
    // short.
    if (f.error() != QFileDevice::NoError)
        throw MailError(QStringLiteral("The attachment %1 cannot be read").arg(path));
    path_ = path;
    read_ = true;
}

OutgoingMessage Message::build() {
    if (!ctx_) throw MailError(QStringLiteral("The session is not logged on"));
    OutgoingMessage m;
    m.subject = Subject;
    m.body = Text;
    m.extraHeaders = extraHeaders;
    m.envelopeFrom = envelopeFrom;
    for (const auto& r : recipients_.items()) {
        QString address = r->Address.trimmed();
        if (address.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive))
            address = address.mid(5).trimmed();
        // An unresolved recipient's Name is dropped, so only resolved contacts keep a display
        // name.
        Mailbox box{r->resolved_ ? r->Name : QString(), address};
        if (address.isEmpty())
            throw MailError(QStringLiteral("The recipient \"%1\" has no address").arg(r->Name));
        if (!isPlainAddress(address)) {
            // An address given with a display name ("Name <a@b>") is taken apart.
            const std::optional<Mailbox> named = singleMailbox(address);
            if (!named) throw MailError(QStringLiteral("\"%1\" is not an e-mail address").arg(address));
            box = *named;
        }
        (r->Type == CdoBcc ? m.bcc : r->Type == CdoCc ? m.cc : m.to).append(box);
    }
    static const QMimeDatabase mimeTypes;
    for (const auto& a : attachments_.items()) {
        if (!a->read_) throw MailError(QStringLiteral("An attachment has no contents"));
        AttachmentData d;
        // Source, when set, only names the file; the MIME type is guessed from the extension of
        // the path that was read.
        const QString name = a->Source.isEmpty() ? a->path_ : a->Source;
        d.fileName = QFileInfo(name).fileName();
        d.mimeType = mimeTypes.mimeTypeForFile(a->path_, QMimeDatabase::MatchExtension).name().toLatin1();
        d.data = a->data_;
        m.attachments.append(d);
    }
    return m;
}

void Message::Update() {
    const OutgoingMessage m = build();
    // A message without recipients is not checked yet, so Update can run before recipients are
    // added.
    if (m.to.isEmpty() && m.cc.isEmpty() && m.bcc.isEmpty()) return;  // recipients may follow
    // Building checks every address.
    OutgoingMessage check = m;
    // From is filled in from the profile so that the check sees a complete message.
    check.from = Namespace(ctx_).profile().from();
    const BuiltMessage built(check);
}

void Message::Send() {
    const OutgoingMessage m = build();
    // last_ is stored before the throw, so lastResult also describes a failed send.
    last_ = Namespace(ctx_).submit(m);
    if (!last_.ok) throw MailError(last_.error);
}

mail::AddressEntry Message::Sender() const {
    // sender_ is set only by GetMessage; a new message falls back to the profile.
    if (sender_) return {sender_->displayName(), sender_->address};
    if (!ctx_) throw MailError(QStringLiteral("The session is not logged on"));
    const Mailbox from = Namespace(ctx_).profile().from();
    return {from.displayName(), from.address};
}

void Message::attach(std::shared_ptr<MailContext> ctx) {
    ctx_ = std::move(ctx);
    // The lambda holds its own copy of the context pointer, so each recipient keeps the context
    // alive.
    recipients_.init = [c = ctx_](Recipient& r) { r.ctx_ = c; };
}

std::shared_ptr<Message> MessageCollection::Add() {
    auto m = std::make_shared<Message>();
    m->attach(ctx_);
    return m;
}

MessageCollection Folder::Messages() const {
    MessageCollection c;
    c.ctx_ = ctx_;
    return c;
}

Session::Session(MailSystem& system) : system_(system) {}

void Session::Logon(const QString&, const QString&, bool, bool, qintptr) {
    // The CDO arguments are ignored, and a second Logon replaces the open namespace.
    ns_.emplace(Namespace::open(system_));
}

void Session::Logoff() {
    if (!ns_) throw MailError(QStringLiteral("The session is not logged on"));
    ns_.reset();
}

Namespace& Session::mailNamespace() {
    if (!ns_) throw MailError(QStringLiteral("The session is not logged on"));
    return *ns_;
}

Folder Session::Outbox() {
    Folder f;
    f.ctx_ = mailNamespace().context();
    return f;
}

std::shared_ptr<Message> Session::GetMessage(const QString& entryId, const QString& storeId) {
    Namespace& ns = mailNamespace();
    const std::optional<QByteArray> bytes = ns.findMessage(entryId, storeId);
    if (!bytes) throw MailError(QStringLiteral("The message %1 cannot be found").arg(entryId));
    const MessageSummary s = parseMessage(*bytes);
    auto m = std::make_shared<Message>();
    m->attach(ns.context());
    m->Subject = s.subject;
    m->Text = s.body;
    // A received message without a parsable From is refused here, which keeps sender_ set on every
    // message GetMessage returns.
    if (s.from.isEmpty()) throw MailError(QStringLiteral("The message %1 has no sender").arg(entryId));
    m->sender_ = s.from.first();
    return m;
}

}  // namespace mv::mail::cdo
