/*
 * Runs a private PostgreSQL server through the server's own command line programs. start() finds
 * those programs, settles which account and folder to use, creates the cluster if there is none,
 * brings the server up and makes sure the database exists. The other operations rely on the
 * m_binDir, m_root and m_running it leaves behind, so it has to come first. The programs are
 * launched by run(), which cleans the environment, gives up root where needed and turns failures
 * into exceptions.
 */
#include "backend/gateway/cluster.h"

#include "backend/gateway/postgres.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::backend {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// The newest installed server: Debian keeps each major version in /usr/lib/postgresql/<n>/bin.
QString findBinDir()
{
    // A folder named here wins over everything found below and is not checked for initdb.
    QString fromEnv = qEnvironmentVariable("ORVANTA_PG_BINDIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    int best = -1;
    for (const QString& entry : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        int version = entry.toInt(&ok);
        // Versions are compared as numbers, so 16 beats 9 where text order would not. A version
        // folder without initdb is passed over, since no cluster could be created with it.
        if (ok && version > best && QFileInfo::exists(lib.filePath(entry + QStringLiteral("/bin/initdb"))))
            best = version;
    }
    if (best >= 0)
        return lib.filePath(QString::number(best) + QStringLiteral("/bin"));
    QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    // Links are resolved first because run() takes pg_ctl from the same folder; cutting the last
    // section then turns /opt/pg/bin/initdb into /opt/pg/bin.
    if (!initdb.isEmpty())
        return QFileInfo(initdb).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    fail(QStringLiteral("PostgreSQL server programs not found (install the postgresql package)"));
}

// Whether a user other than the owner can walk down to `path` (every folder on the way
// searchable by others).
bool reachableByOthers(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    while (!current.isEmpty()) {
        struct stat info { };
        // A path that stat cannot read does not count as closed, so a folder not yet created is
        // judged by its parents.
        if (::stat(QFile::encodeName(current).constData(), &info) == 0 && !(info.st_mode & S_IXOTH))
            return false;
        if (current == QLatin1String("/"))
            break;
        current = QFileInfo(current).path();
    }
    return true;
}

// Changes the owner of this one path, not of what lies inside it. On a symbolic link lchown
// changes the link itself and not its target.
void chownTree(const QString& path, uid_t uid, gid_t gid)
{
    if (::lchown(QFile::encodeName(path).constData(), uid, gid) != 0)
        fail(QStringLiteral("Cannot hand %1 to the postgres user").arg(path));
}

QString quoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

LocalCluster::LocalCluster(QString dataDir)
    : m_dataDir(std::move(dataDir))
{ }

LocalCluster::~LocalCluster()
{
    stop();
}

// Needs m_asPostgresUser to be settled. Later starts must arrive at the same folder or an existing
// cluster would drop out of view, so a link from an earlier run is followed first, and a folder
// already in place is kept whatever the permissions above it.
QString LocalCluster::clusterRoot()
{
    QString inside = m_dataDir + QStringLiteral("/postgres");
    if (!m_asPostgresUser)
        return inside;
    QFileInfo link(inside);
    if (link.isSymLink())
        return link.symLinkTarget();
    if (link.isDir() || reachableByOthers(m_dataDir))
        return inside;
    // A root home folder is closed to other users: keep the cluster in a system folder and
    // leave a link to it with the rest of the data.
    QString hash = QString::fromLatin1(
        QCryptographicHash::hash(m_dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    // The name depends on m_dataDir alone: different data folders get clusters of their own, and
    // the same one leads here again even if the link could not be made.
    QString outside = QStringLiteral("/var/lib/orvanta-backend/cluster-") + hash;
    QDir().mkpath(outside);
    QFile::link(outside, inside);
    return outside;
}

void LocalCluster::run(
    const QString& program, const QStringList& arguments, int timeoutMs, bool allowFailure, int* exitCode)
{
    QProcess process;
    process.setProgram(m_binDir + QLatin1Char('/') + program);
    process.setArguments(arguments);
    process.setWorkingDirectory(m_root);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PostgreSQL's programs take defaults from variables such as PGDATA, PGHOST and PGPORT; left
    // in place, they could point a command at another server.
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("PG")))
            env.remove(name);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    if (m_asPostgresUser)
        env.insert(QStringLiteral("HOME"), m_root);
    process.setProcessEnvironment(env);
    const bool drop = m_asPostgresUser;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // This runs in the child between fork and exec, so it works on plain copies and keeps to
    // system calls. The umask leaves files the program creates closed to everyone but their owner.
    process.setChildProcessModifier([drop, uid, gid] {
        ::umask(077);
        if (drop) {
            // The user changes last, because after setuid the process may no longer change its
            // groups. If any step fails the child exits instead of carrying on as root.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        }
    });
    process.start();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        fail(QStringLiteral("%1 did not finish in time").arg(program));
    }
    // A crash becomes -1, so it cannot pass for an exit code of 0.
    int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (exitCode)
        *exitCode = code;
    if (code != 0 && !allowFailure)
        fail(QStringLiteral("%1 failed: %2")
                 .arg(program, QString::fromLocal8Bit(process.readAll()).trimmed()));
}

QString LocalCluster::start()
{
    m_binDir = findBinDir();
    if (::geteuid() == 0) {
        struct passwd* user = ::getpwnam("postgres");
        if (!user)
            fail(QStringLiteral("Running as root needs the postgres system user (install postgresql)"));
        m_asPostgresUser = true;
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    }
    // clusterRoot() reads m_asPostgresUser, so the account is settled above.
    m_root = clusterRoot();
    const QString data = m_root + QStringLiteral("/data");
    const QString sockets = m_root + QStringLiteral("/run");
    // Creates m_root on the way, which the permission and owner changes below need to exist.
    if (!QDir().mkpath(sockets))
        fail(QStringLiteral("Cannot create %1").arg(sockets));
    QFile::setPermissions(m_root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The cluster is created with trust authentication, which asks for no password, so it is these
    // folder permissions that keep other users away from the socket.
    QFile::setPermissions(sockets, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (m_asPostgresUser) {
        chownTree(m_root, m_uid, m_gid);
        chownTree(sockets, m_uid, m_gid);
    }

    // initdb writes PG_VERSION into each cluster. A data folder without it is left untouched and
    // reported, not initialised over.
    if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
        if (QFileInfo::exists(data))
            fail(QStringLiteral("%1 exists but holds no database cluster").arg(data));
        run(QStringLiteral("initdb"),
            { QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--no-locale") },
            180000);
        // Only the owner's socket in a private folder: no TCP listener at all.
        QFile conf(data + QStringLiteral("/postgresql.auto.conf"));
        // The server reads postgresql.auto.conf after postgresql.conf, so these settings win. They
        // are written only when the cluster is created; later starts find them in place.
        if (!conf.open(QIODevice::Append | QIODevice::Text))
            fail(QStringLiteral("Cannot configure the cluster in %1").arg(data));
        conf.write(QStringLiteral("listen_addresses = ''\nunix_socket_directories = %1\n"
                                  "unix_socket_permissions = 0700\ntimezone = 'UTC'\n")
                       .arg(quoted(sockets))
                       .toUtf8());
        conf.close();
    }

    // pg_ctl status exits with 0 only when a server runs on this folder, so another code is an
    // answer here and not a failure. A server left running by an earlier process is taken over
    // without a second start.
    int status = 0;
    run(QStringLiteral("pg_ctl"), { QStringLiteral("status"), QStringLiteral("-D"), data }, 30000, true,
        &status);
    if (status != 0)
        startServer(120);
    // Set before connecting, so that the destructor still stops the server if one of the queries
    // below throws.
    m_running = true;

    const QString server = QStringLiteral("host=%1 user=postgres").arg(quoted(sockets));
    PgConnection admin;
    admin.open(server + QStringLiteral(" dbname=postgres"));
    // CREATE DATABASE has no IF NOT EXISTS, so the catalog is asked first.
    SqlResult exists = admin.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = 'orvanta'"));
    if (exists.rows() == 0)
        admin.exec(QStringLiteral("CREATE DATABASE orvanta"));
    return server + QStringLiteral(" dbname=orvanta");
}

// pg_ctl waits up to waitSeconds itself, and run() allows 30 seconds more: 120 gives a limit of
// 150000 ms. That way pg_ctl gives up first and can report why.
void LocalCluster::startServer(int waitSeconds)
{
    run(QStringLiteral("pg_ctl"),
        { QStringLiteral("start"), QStringLiteral("-D"), m_root + QStringLiteral("/data"),
            QStringLiteral("-w"), QStringLiteral("-t"), QString::number(waitSeconds), QStringLiteral("-l"),
            m_root + QStringLiteral("/postgres.log") },
        (waitSeconds + 30) * 1000);
}

bool LocalCluster::serverRunning() const
{
    if (!m_running)
        return false;
    QFile lock(m_root + QStringLiteral("/data/postmaster.pid"));
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    // The first line of postmaster.pid is the server's process id; text that is not a number reads
    // as 0 and counts as not running.
    const qint64 pid = lock.readLine().trimmed().toLongLong();
    if (pid <= 0)
        return false;
    // A server killed outright may linger as a zombie until whoever adopted it reaps it: that is
    // not running either.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // In "812 (postgres) S 1" the last parenthesis is at 13 and the state letter at 15. The last
    // one is sought because a process name may hold parentheses too; with none, `state` is 1 and
    // the test below fails.
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() && line[state] != 'Z' && line[state] != 'X';
}

void LocalCluster::restart()
{
    // m_running stays set when the server dies by itself, since only stop() clears it; a cluster
    // never started or stopped on purpose is turned away.
    if (!m_running)
        throw std::runtime_error("the cluster was not started here");
    // The server itself refuses to start while a process of the old one still holds its shared
    // memory; the next attempt comes after a while.
    try {
        startServer(60);
    } catch (const std::exception& error) {
        // pg_ctl only points at the server's log: its last words say why.
        QFile log(m_root + QStringLiteral("/postgres.log"));
        QByteArray tail;
        if (log.open(QIODevice::ReadOnly)) {
            log.seek(std::max<qint64>(0, log.size() - 600));
            tail = log.readAll().trimmed();
            // Keeps the text after the last line break; without one, -1 + 1 keeps it all.
            tail = tail.mid(tail.lastIndexOf('\n', tail.size() - 2) + 1);
        }
        fail(QStringLiteral("%1 %2").arg(
            QString::fromUtf8(error.what()).simplified(), QString::fromUtf8(tail)));
    }
}

void LocalCluster::stop()
{
    if (!m_running)
        return;
    // Cleared first, so a stop that fails is not tried again. Errors are swallowed because the
    // destructor calls this, and an exception leaving it would end the program.
    m_running = false;
    try {
        run(QStringLiteral("pg_ctl"),
            { QStringLiteral("stop"), QStringLiteral("-D"), m_root + QStringLiteral("/data"),
                QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w") },
            60000, true);
    } catch (const std::exception&) { }
}

} // namespace orvanta::backend
