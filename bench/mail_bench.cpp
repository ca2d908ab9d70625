// Mail layer benchmark (release build): each figure next to a baseline measured in the same run.
//  1. Listing a folder of 10,000 messages and reading subject, sender, date and body of each,
//     against a plain read of the same files: three rounds of each in turn, the best of each
//     compared (elapsed time, and the processor time taken in the program and the kernel).
//  2. Building and delivering 1,000 messages with 500 Bcc recipients each into the Outbox
//     folder, against writing the same bytes to files with the same syncs.
//  3. The same 1,000 messages to a local SMTP sink over one connection, against a raw client
//     that speaks the same commands with the same bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/registry/Registry.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MessageBuilder.h"

using namespace mv::mail;

namespace {

QByteArray sampleMessage(int i) {
    const QByteArray date = "Date: Mon, " + QByteArray::number(1 + i % 28) +
                            " Jan 2024 10:" + QByteArray::number(10 + i % 50) + ":00 +0000\n";
    QByteArray text;
    for (int l = 0; l < 25; ++l)
        text += "Line " + QByteArray::number(l) + " of message " + QByteArray::number(i) +
                ", some words to read.\n";
    switch (i % 4) {
        case 0:
            return "From: Sender " + QByteArray::number(i) + " <s" + QByteArray::number(i) +
                   "@example.org>\nTo: list@example.net\n"
                   "Subject: SUBSCRIBE s" +
                   QByteArray::number(i) + "@example.org news\n" + date +
                   "Content-Type: text/plain; charset=utf-8\n\n" + text;
        case 1:
            return "From: =?iso-8859-1?Q?J=FCrgen?= <j" + QByteArray::number(i) +
                   "@example.de>\nTo: list@example.net\n"
                   "Subject: =?iso-8859-1?Q?Gr=FC=DFe_" +
                   QByteArray::number(i) + "?=\n" + date +
                   "MIME-Version: 1.0\nContent-Type: text/plain; "
                   "charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
                   "Gr=FC=DFe =80\n" +
                   text;
        case 2:
            return "From: m" + QByteArray::number(i) + "@example.com\nTo: list@example.net\nSubject: Mixed " +
                   QByteArray::number(i) + "\n" + date +
                   "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b\"\n\n--b\n"
                   "Content-Type: text/plain; charset=utf-8\n\n" +
                   text + "--b\nContent-Type: text/html\n\n<p>html</p>\n--b--\n";
        default:
            return "From: \"H " + QByteArray::number(i) + "\" <h" + QByteArray::number(i) +
                   "@example.com>\nTo: list@example.net\n"
                   "Subject: HTML " +
                   QByteArray::number(i) + "\n" + date +
                   "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>" +
                   text.replace("\n", "<br>\n") + "</p></body></html>\n";
    }
}

// Processor time used so far (user and system), in ms.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void line(const char* what, double ours, double base) {
    std::printf("%-58s %9.1f ms   baseline %9.1f ms   ratio %6.2fx\n", what, ours, base,
                base > 0 ? ours / base : 0.0);
    std::fflush(stdout);
}

// --- A minimal SMTP sink on 127.0.0.1 (replies 250 to everything, swallows DATA) -------------

class Sink {
public:
    Sink() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Sink() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (std::thread& t : clients_) t.join();
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    int messages() const { return messages_; }

private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++connections_;
            clients_.emplace_back([this, c] {
                handle(c);
                ::close(c);
            });
        }
    }
    static void say(int c, const char* s) { (void)!::write(c, s, strlen(s)); }
    void handle(int c) {
        say(c, "220 sink ESMTP\r\n");
        QByteArray buf;
        bool inData = false;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(c, chunk, sizeof chunk);
            if (n <= 0) return;
            buf.append(chunk, n);
            for (;;) {
                if (inData) {
                    const qsizetype end = buf.indexOf("\r\n.\r\n");
                    if (end < 0) {
                        if (buf.size() > 8) buf = buf.right(8);
                        break;
                    }
                    buf.remove(0, end + 5);
                    inData = false;
                    ++messages_;
                    say(c, "250 queued\r\n");
                    continue;
                }
                const qsizetype eol = buf.indexOf("\r\n");
                if (eol < 0) break;
                const QByteArray cmd = buf.left(eol).toUpper();
                buf.remove(0, eol + 2);
                if (cmd.startsWith("EHLO"))
                    say(c, "250-localhost\r\n250 8BITMIME\r\n");
                else if (cmd.startsWith("DATA")) {
                    say(c, "354 go ahead\r\n");
                    inData = true;
                } else if (cmd.startsWith("QUIT")) {
                    say(c, "221 bye\r\n");
                    return;
                } else
                    say(c, "250 OK\r\n");
            }
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> clients_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0}, messages_{0};
};

// The baseline client: the same commands and bytes, one reply awaited per command.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reply();
        command("EHLO bench\r\n");
    }
    ~RawClient() {
        command("QUIT\r\n");
        ::close(fd_);
    }
    void send(const QByteArray& from, const QStringList& rcpts, const QByteArray& data) {
        command("MAIL FROM:<" + from + ">\r\n");
        for (const QString& r : rcpts) command("RCPT TO:<" + r.toUtf8() + ">\r\n");
        command("DATA\r\n");
        QByteArray stuffed = data;
        stuffed.replace("\r\n.", "\r\n..");
        write(stuffed + "\r\n.\r\n");
        reply();
    }

private:
    void write(const QByteArray& b) {
        qsizetype done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(fd_, b.constData() + done, size_t(b.size() - done));
            if (n <= 0) return;
            done += n;
        }
    }
    void command(const QByteArray& c) {
        write(c);
        reply();
    }
    void reply() {
        // Reads until a line whose code is followed by a blank (the last line of a reply).
        for (;;) {
            const qsizetype eol = buf_.indexOf("\r\n");
            if (eol >= 0) {
                const QByteArray l = buf_.left(eol);
                buf_.remove(0, eol + 2);
                if (l.size() < 4 || l.at(3) == ' ') return;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return;
            buf_.append(chunk, n);
        }
    }
    int fd_ = -1;
    QByteArray buf_;
};

OutgoingMessage bulkMessage(int i) {
    OutgoingMessage m;
    m.to = {Mailbox{QStringLiteral("List"), QStringLiteral("list@example.net")}};
    for (int r = 0; r < 500; ++r)
        m.bcc.append(Mailbox{QString(), QStringLiteral("member%1.%2@example.org").arg(i).arg(r)});
    m.subject = QStringLiteral("Newsletter %1 – Grüße").arg(i);
    for (int l = 0; l < 40; ++l)
        m.body += QStringLiteral("Line %1 of the newsletter, with some text in it.\r\n").arg(l);
    return m;
}

// A profile read from a file names stores that its owner made; the benchmark makes them too.
MailProfile profileAt(const QString& root) {
    QDir().mkpath(root);
    MailProfile p;
    p.file = QStringLiteral("(bench)");
    p.address = QStringLiteral("owner@example.org");
    p.name = QStringLiteral("List Owner");
    p.stores.append(StoreConfig{QStringLiteral("Personal Folders"), root, StoreConfig::Layout::Auto});
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    // As mailvane-cli does: the C library then reads the time zone once, not on every
    // conversion of a message's date to local time.
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
    QCoreApplication app(argc, argv);
    const mv::SystemClock clock;
    mv::mail::MailSystem mailSystem(QString(), mv::registry::defaultConfigFolder(), clock);
    // Optional: the number of outgoing messages (default 1,000), for a quick run.
    const int outgoing = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 1000;
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/store");
    const QString folder = root + QStringLiteral("/Requests");
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(sub));
    const int n = 10000;
    qint64 totalBytes = 0;
    for (int i = 0; i < n; ++i) {
        QFile f(folder +
                QStringLiteral("/cur/%1.M%2P1.bench:2,%3").arg(1700000000 + i).arg(i).arg(i % 3 ? "S" : ""));
        f.open(QIODevice::WriteOnly);
        const QByteArray m = sampleMessage(i);
        totalBytes += m.size();
        f.write(m);
    }
    std::printf("10,000 messages, %.1f MB\n", double(totalBytes) / 1e6);

    // 1. In turn, so that a change of load on the machine meets both sides alike; the files are
    //    in the page cache from the start. Each round of the mail layer has a mail system of its
    //    own: nothing learnt in one round (sent times) spares the next any work.
    double plain = 1e18, ours = 1e18, plainCpu = 1e18, oursCpu = 1e18;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        double cpu = cpuMs();
        t.start();
        qint64 bytes = 0;
        const QStringList names = QDir(folder + QStringLiteral("/cur")).entryList(QDir::Files);
        for (const QString& name : names) {
            QFile f(folder + QStringLiteral("/cur/") + name);
            f.open(QIODevice::ReadOnly);
            bytes += f.readAll().size();
        }
        plain = qMin(plain, double(t.nsecsElapsed()) / 1e6);
        plainCpu = qMin(plainCpu, cpuMs() - cpu);
        if (bytes != totalBytes) std::printf("plain read mismatch\n");

        MailSystem system(QString(), mv::registry::defaultConfigFolder(), clock);
        cpu = cpuMs();
        t.restart();
        const Namespace ns(system, profileAt(root));
        const ItemList items = ns.Folders().Item(1).Folders().Item(QStringLiteral("Requests")).Items();
        qint64 chars = 0;
        for (int i = items.Count(); i >= 1; --i) {
            const MailItem item = items.Item(i);
            chars += item.subject().size() + item.sendername().size() + item.body().size();
            chars += item.senton().isValid() ? 1 : 0;
        }
        ours = qMin(ours, double(t.nsecsElapsed()) / 1e6);
        oursCpu = qMin(oursCpu, cpuMs() - cpu);
        if (chars == 0) std::printf("nothing read\n");
    }
    line("list + subject/sender/date/body of 10,000 messages", ours, plain);
    line("  the same, processor time (user + system)", oursCpu, plainCpu);

    // 2. Outbox delivery against plain writes of the same bytes with the same syncs.
    {
        const Namespace ns(mailSystem, profileAt(tmp.path() + QStringLiteral("/outbox-store")));
        (void)ns.outbox();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < outgoing; ++i) {
            const SendResult r = ns.submit(bulkMessage(i));
            if (!r.ok) std::printf("outbox failure: %s\n", qPrintable(r.error));
        }
        const double ours = double(t.nsecsElapsed()) / 1e6;
        OutgoingMessage probe = bulkMessage(0);
        probe.from = ns.profile().from();
        const QByteArray bytes = BuiltMessage(probe).bytes(BuiltMessage::Newlines::Lf, true);
        const QString plainDir = tmp.path() + QStringLiteral("/plain-writes");
        QDir().mkpath(plainDir);
        t.restart();
        for (int i = 0; i < outgoing; ++i) {
            const QByteArray path = QFile::encodeName(plainDir + QStringLiteral("/%1").arg(i));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
            ::fsync(fd);
            ::close(fd);
            const int dfd = ::open(QFile::encodeName(plainDir).constData(), O_RDONLY | O_DIRECTORY);
            ::fsync(dfd);
            ::close(dfd);
        }
        line(qPrintable(QStringLiteral("build + deliver %1 messages x 500 Bcc to the Outbox").arg(outgoing)),
             ours, double(t.nsecsElapsed()) / 1e6);
    }

    // 3. SMTP over one connection against the raw client.
    {
        Sink sink;
        MailProfile p = profileAt(tmp.path() + QStringLiteral("/smtp-store"));
        p.transport.kind = TransportConfig::Kind::Smtp;
        p.transport.url = QStringLiteral("smtp://127.0.0.1:%1").arg(sink.port());
        p.transport.requireTls = false;
        QElapsedTimer t;
        t.start();
        {
            const Namespace ns(mailSystem, p);  // one transport, so one connection, for the whole run
            for (int i = 0; i < outgoing; ++i) {
                const SendResult r = ns.submit(bulkMessage(i));
                if (!r.ok) std::printf("smtp failure: %s\n", qPrintable(r.error));
            }
        }
        const double ours = double(t.nsecsElapsed()) / 1e6;
        const int connections = sink.connections();
        std::vector<std::pair<QByteArray, QStringList>> prebuilt;
        for (int i = 0; i < outgoing; ++i) {
            OutgoingMessage m = bulkMessage(i);
            m.from = p.from();
            const BuiltMessage b(m);
            prebuilt.emplace_back(b.bytes(BuiltMessage::Newlines::CrLf, false), b.recipients());
        }
        t.restart();
        {
            RawClient raw(sink.port());
            for (const auto& [bytes, rcpts] : prebuilt) raw.send("owner@example.org", rcpts, bytes);
        }
        line(qPrintable(QStringLiteral("build + send %1 messages x 500 Bcc over SMTP").arg(outgoing)), ours,
             double(t.nsecsElapsed()) / 1e6);
        std::printf("SMTP connections used: %d; messages at the sink: %d\n", connections, sink.messages());
    }
    return 0;
}
