#pragma once

#include <QString>

namespace orvanta::backend {

// The PostgreSQL cluster the backend keeps for itself when no server is given. PostgreSQL
// refuses to run as root, so under root the cluster runs as the `postgres` system user in a
// folder that user can reach.
class LocalCluster {
public:
    explicit LocalCluster(QString dataDir);
    ~LocalCluster();

    // Creates the cluster on first use, starts it (or adopts one left running) and returns the
    // connection string of the program's database. Throws std::runtime_error with the reason.
    QString start();
    // Stops the cluster if this process started or adopted it.
    void stop();
    // Whether the cluster's server process still runs (false before start and after stop).
    bool serverRunning() const;
    // Starts the server of a cluster that was running and stopped (killed, crashed). Throws
    // std::runtime_error with the reason when it does not come up.
    void restart();

private:
    QString clusterRoot();
    void startServer(int waitSeconds);
    void run(const QString& program, const QStringList& arguments, int timeoutMs, bool allowFailure = false,
        int* exitCode = nullptr);

    QString m_dataDir;
    QString m_root;
    QString m_binDir;
    bool m_asPostgresUser = false;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
    bool m_running = false;
};

} // namespace orvanta::backend
