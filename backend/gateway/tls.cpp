/*
 * Prepares the local TLS material and the random secrets under one data folder. Certificates are
 * made by running the openssl program in steps that feed each other: authority key, authority
 * certificate, server key, signing request, signed server certificate; the last two files are then
 * loaded into a Qt TLS configuration. Secrets come from Qt's system random generator instead and
 * are kept as hex text. Files that still qualify are reused, so repeated calls give the same
 * identity, and failures surface as std::runtime_error. The secret functions create no folder, so
 * the data folder must exist before they are called; the certificate function creates it.
 */
#include "backend/gateway/tls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <stdexcept>
#include <sys/stat.h>

namespace orvanta::backend {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Blocks until openssl ends. A failed start, a run over 60 seconds, a crash and a nonzero exit
// code all throw, so a later step can rely on the files of the earlier ones.
void openssl(const QStringList& arguments)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty())
        fail(QStringLiteral("openssl not found (install the openssl package)"));
    QProcess process;
    // Folds stderr into stdout, so that readAll() below puts openssl's own error text into the
    // exception.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec: key files are owner-only from the moment openssl
    // creates them, while this process keeps its own umask.
    process.setChildProcessModifier([] { ::umask(077); });
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        fail(QStringLiteral("openssl %1 failed: %2")
                 .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()).trimmed()));
}

// A missing, unreadable or empty file all give an empty array; callers treat that as "no secret
// yet" or end up with a null key.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// fromPath() gives an empty list for a missing or unparsable file, so those count as unusable just
// like a certificate with less than `marginDays` left.
bool usable(const QString& path, qint64 marginDays)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(path);
    return !certs.isEmpty() && !certs.first().isNull()
        && certs.first().expiryDate() > QDateTime::currentDateTimeUtc().addDays(marginDays);
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        fail(QStringLiteral("Cannot write %1").arg(path));
}

} // namespace

DevelopmentCertificates ensureDevelopmentCertificates(const QString& dataDir)
{
    const QString dir = dataDir + QStringLiteral("/tls");
    if (!QDir().mkpath(dir))
        fail(QStringLiteral("Cannot create %1").arg(dir));
    const QString caKey = dir + QStringLiteral("/ca.key");
    const QString caCert = dir + QStringLiteral("/ca.crt");
    const QString serverKey = dir + QStringLiteral("/server.key");
    const QString serverCert = dir + QStringLiteral("/server.crt");

    // Key and certificate are replaced as a pair, since a certificate is of no use for signing
    // without its own key.
    const bool newAuthority = !QFile::exists(caKey) || !usable(caCert, 60);
    if (newAuthority) {
        openssl({ QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
            caKey });
        // pathlen:0 lets this authority sign end certificates but no further authorities.
        openssl({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"),
            QStringLiteral("-key"), caKey, QStringLiteral("-sha256"), QStringLiteral("-days"),
            QStringLiteral("3650"), QStringLiteral("-subj"),
            QStringLiteral("/O=Orvanta development/CN=Orvanta Development CA"), QStringLiteral("-addext"),
            QStringLiteral("basicConstraints=critical,CA:TRUE,pathlen:0"), QStringLiteral("-addext"),
            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-addext"),
            QStringLiteral("nameConstraints=critical,permitted;IP:127.0.0.0/255.0.0.0,"
                           "permitted;DNS:localhost"),
            QStringLiteral("-out"), caCert });
    }
    // A new authority forces a new server certificate even if the old one has time left, because
    // the old one was signed by the replaced key. Otherwise the 30-day margin decides: with a life
    // of 397 days, the first call after about day 367 renews it.
    if (newAuthority || !QFile::exists(serverKey) || !usable(serverCert, 30)) {
        // Holds only the request and the extension file; both vanish with this object at the end
        // of the block.
        QTemporaryDir work;
        if (!work.isValid())
            fail(QStringLiteral("Cannot create a temporary folder"));
        const QString csr = work.filePath(QStringLiteral("server.csr"));
        const QString extensions = work.filePath(QStringLiteral("server.ext"));
        // The extensions are passed to the signing step from this file. Clients match the address
        // they connect to against subjectAltName, so both the IP and the DNS form are listed.
        writeText(extensions,
            "basicConstraints=critical,CA:FALSE\n"
            "keyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\n"
            "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        openssl({ QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
            serverKey });
        openssl({ QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), serverKey,
            QStringLiteral("-subj"), QStringLiteral("/O=Orvanta development/CN=localhost"),
            QStringLiteral("-out"), csr });
        // The mask clears the top bit, leaving a random serial of at most 63 bits that stays
        // positive as a signed number.
        const QString serial = QStringLiteral("0x")
            + QString::number(QRandomGenerator::system()->generate64() & 0x7fffffffffffffffULL, 16);
        openssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
            QStringLiteral("-CA"), caCert, QStringLiteral("-CAkey"), caKey, QStringLiteral("-set_serial"),
            serial, QStringLiteral("-days"), QStringLiteral("397"), QStringLiteral("-sha256"),
            QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), serverCert });
    }
    // Applied on every call, so reused files are corrected too. The umask above left the authority
    // certificate owner-only as well; clients under other accounts need to read it.
    QFile::setPermissions(caKey, ownerOnly);
    QFile::setPermissions(serverKey, ownerOnly);
    QFile::setPermissions(caCert, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    const QList<QSslCertificate> chain = QSslCertificate::fromPath(serverCert);
    // The algorithm must match the EC key generated above; a mismatch would yield a null key and
    // the exception below.
    const QSslKey key(readFile(serverKey), QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        fail(QStringLiteral("The server certificate in %1 cannot be read").arg(dir));

    DevelopmentCertificates out;
    out.authorityCertificate = caCert;
    out.server = QSslConfiguration::defaultConfiguration();
    out.server.setLocalCertificateChain(chain);
    out.server.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    out.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    out.server.setProtocol(QSsl::TlsV1_2OrLater);
    return out;
}

namespace {

// A random secret of 32 bytes, hex-encoded, kept owner-only at `path`; created when missing.
QByteArray ensureSecretFile(const QString& path)
{
    // Trimming tolerates a trailing newline. Anything of 32 characters or more is kept as it
    // stands; a shorter or missing value is replaced by a new one.
    QByteArray secret = readFile(path).trimmed();
    if (secret.size() >= 32)
        return secret;
    QByteArray random(32, Qt::Uninitialized);
    // fillRange() works on 32-bit words: 32 bytes are 8 words, and become 64 hex characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    secret = random.toHex();
    const QString temporary = path + QStringLiteral(".new");
    {
        // The inner scope closes the file, and so flushes it, before the rename. Permissions are
        // narrowed before the secret is written.
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("Cannot write %1").arg(path));
        file.setPermissions(ownerOnly);
        if (file.write(secret) != secret.size())
            fail(QStringLiteral("Cannot write %1").arg(path));
    }
    // QFile::rename() refuses to overwrite, so an old, too short file has to go first.
    QFile::remove(path);
    if (!QFile::rename(temporary, path))
        fail(QStringLiteral("Cannot write %1").arg(path));
    return secret;
}

} // namespace

QByteArray ensureSigningSecret(const QString& dataDir)
{
    return ensureSecretFile(dataDir + QStringLiteral("/jwt-secret"));
}

QString serviceKeyPath(const QString& dataDir)
{
    return dataDir + QStringLiteral("/service-key");
}

QByteArray ensureServiceKey(const QString& dataDir)
{
    return ensureSecretFile(serviceKeyPath(dataDir));
}

} // namespace orvanta::backend
