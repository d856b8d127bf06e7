/*
 * Builds the backend's settings from built-in defaults, the config.json in the data folder and the
 * command line. The data folder is settled first, because the file lies in it. Entries of --set
 * are then written into the parsed JSON, so one pair of lookups serves both sources, and the
 * dedicated options are checked and laid on top last. The first problem ends the work with a
 * message in the caller's string and no options.
 */
#include "backend/gateway/options.h"

#include "core/json.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace orvanta::backend {

namespace {

QString defaultDataDir()
{
    // An unset variable and an empty one both read as empty, so either leads to the folder under
    // the home directory.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/orvanta/backend");
}

} // namespace

std::optional<BackendOptions> parseOptions(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the Orvanta backend project."));
    parser.addHelpOption();
    QCommandLineOption data(
        QStringLiteral("data"), QStringLiteral("Folder that holds all backend data."), QStringLiteral("dir"));
    QCommandLineOption postgres(QStringLiteral("postgres"),
        QStringLiteral("Use this PostgreSQL server (libpq URL or key=value "
                       "string) instead of an own cluster."),
        QStringLiteral("url"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
        QStringLiteral("port"));
    QCommandLineOption key(
        QStringLiteral("publishable-key"), QStringLiteral("Publishable client key."), QStringLiteral("key"));
    QCommandLineOption maxBody(QStringLiteral("max-body"), QStringLiteral("Largest accepted request body."),
        QStringLiteral("bytes"));
    QCommandLineOption tokenSeconds(QStringLiteral("access-token-seconds"),
        QStringLiteral("Lifetime of access tokens."), QStringLiteral("seconds"));
    QCommandLineOption setting(QStringLiteral("set"),
        QStringLiteral("A numeric setting of config.json, such as refresh_reuse_seconds=2 (repeatable)."),
        QStringLiteral("name=value"));
    parser.addOptions({ data, postgres, port, key, maxBody, tokenSeconds, setting });
    // parse() only reports, where process() would print and end the program itself; errors and
    // help are thus left to the caller.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help takes the same way out as an error: its text in the string and no options.
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    BackendOptions options;
    // Made absolute here, so a relative --data is resolved against the working directory at start
    // and a later change of directory cannot move it.
    options.dataDir = QDir(parser.isSet(data) ? parser.value(data) : defaultDataDir()).absolutePath();
    options.postgres = parser.value(postgres);

    // Settings kept with the data win over the defaults; the command line wins over both.
    Json config = Json::object();
    QFile configFile(options.dataDir + QStringLiteral("/config.json"));
    // A missing file is no error: the empty object stays and the lookups below give their
    // defaults.
    if (configFile.exists()) {
        if (!configFile.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1").arg(configFile.fileName());
            return std::nullopt;
        }
        try {
            config = parseJson(configFile.readAll());
        } catch (const std::exception&) {
            // Null is not an object, so broken JSON and valid JSON of another kind, such as [1],
            // are refused by the one check below.
            config = nullptr;
        }
        if (!config.is_object()) {
            *error = QStringLiteral("%1 is not a JSON object").arg(configFile.fileName());
            return std::nullopt;
        }
    }
    // A value of the wrong type counts as absent: "link_scheme": 5 gives the default. An empty
    // string is still a string and is kept.
    auto configText = [&](const char* name, const QString& fallback) {
        auto it = config.find(name);
        return it != config.end() && it->is_string() ? toQString(*it) : fallback;
    };
    // Only JSON integers count; 5.0 or "5" in the file gives the fallback.
    auto configNumber = [&](const char* name, qint64 fallback) {
        auto it = config.find(name);
        return it != config.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
    };
    // Settings given on the command line with --set stand above those of the file.
    for (const QString& item : parser.values(setting)) {
        // The name must not be empty and the rest must be a whole number: "=5", "workers" and
        // "workers=x" all leave ok false and are refused.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        bool ok = false;
        const qint64 value = eq > 0 ? item.mid(eq + 1).toLongLong(&ok) : 0;
        if (!ok) {
            *error = QStringLiteral("Invalid value for --set: %1").arg(item);
            return std::nullopt;
        }
        // Stored as an integer, the type configNumber looks for. It replaces the file's value, and
        // when a name is given twice the later one stays.
        config[item.left(eq).toStdString()] = value;
    }
    options.publishableKey = configText("publishable_key", QStringLiteral(ORVANTA_DEFAULT_PUBLISHABLE_KEY));
    options.linkScheme = configText("link_scheme", QStringLiteral(ORVANTA_DEFAULT_LINK_SCHEME));
    options.appleWebClientId
        = configText("apple_web_client_id", QStringLiteral(ORVANTA_DEFAULT_APPLE_WEB_CLIENT_ID));
    options.accountDeletionPhrase
        = configText("account_deletion_phrase", QStringLiteral(ORVANTA_DEFAULT_ACCOUNT_DELETION_PHRASE));
    options.mapOrigin = configText("map_origin", QStringLiteral(ORVANTA_DEFAULT_MAP_ORIGIN));
    options.connectionFixtures = configText("connection_fixtures", QString());
    options.aiDailyLimit = int(configNumber("ai_daily_limit", 50));
    options.aiRequestsPerMinute = int(configNumber("ai_requests_per_minute", 10));
    options.maxBodyBytes = configNumber("max_body_bytes", 52 * 1024 * 1024);
    options.accessTokenSeconds = int(configNumber("access_token_seconds", 3600));
    // Has a floor of 1024 bytes but no upper bound.
    options.maxBufferedBytes = std::max<qint64>(configNumber("max_buffered_bytes", 256 * 1024 * 1024), 1024);
    options.failureLimit = int(configNumber("auth_failure_limit", 5));
    options.failureWindowSeconds = int(configNumber("auth_failure_window_seconds", 900));
    options.port = quint16(configNumber("port", ORVANTA_DEFAULT_PORT));
    options.peerFailureLimit = int(configNumber("auth_peer_failure_limit", 20));
    options.refreshTokenSeconds = int(configNumber("refresh_token_seconds", 30 * 24 * 3600));
    options.refreshReuseSeconds = int(configNumber("refresh_reuse_seconds", 10));
    options.emailLimit = int(configNumber("auth_email_limit", 60));
    options.emailWindowSeconds = int(configNumber("auth_email_window_seconds", 600));
    options.signupLimit = int(configNumber("auth_signup_limit", 100));
    options.signupWindowSeconds = int(configNumber("auth_signup_window_seconds", 600));
    // Handing over the same lookup lets the usage limits follow the same order of file, --set and
    // default.
    options.usage = readUsageLimits(configNumber);
    // Here and in the clamped settings below, a number out of range is moved to the nearest bound
    // without an error: workers=0 becomes 1 and workers=200 becomes 64.
    options.workers = int(std::clamp<qint64>(configNumber("workers", 8), 1, 64));
    options.handshakeMs = int(std::clamp<qint64>(configNumber("handshake_ms", 5000), 100, 60000));
    options.requestMs = int(std::clamp<qint64>(configNumber("request_ms", 120000), 1000, 3600000));
    options.answerDeadlineMs
        = int(std::clamp<qint64>(configNumber("answer_deadline_ms", 15000), 500, 3600000));
    // From 1 MiB to 16 GiB; the shift is done in 64 bits because 1 << 34 does not fit an int.
    options.answerBytesPerCaller = std::clamp<qint64>(
        configNumber("answer_bytes_per_caller", 64 * 1024 * 1024), 1024 * 1024, qint64(1) << 34);
    options.maxConnections = int(std::clamp<qint64>(configNumber("max_connections", 2048), 4, 16384));
    options.maxChannelsPerSocket = int(configNumber("realtime_max_channels", 100));
    options.maxSubscriptionsPerChannel = int(configNumber("realtime_max_subscriptions", 20));
    options.maxSubscriptionsPerUser = int(configNumber("realtime_max_user_subscriptions", 200));
    options.maxAnonymousSockets
        = int(std::clamp<qint64>(configNumber("realtime_max_anonymous_sockets", 64), 1, 16384));
    options.maxUserSockets = int(std::clamp<qint64>(configNumber("realtime_max_user_sockets", 32), 1, 16384));
    options.statementTimeoutMs
        = int(std::clamp<qint64>(configNumber("statement_timeout_ms", 15000), 100, 600000));

    // Unlike the clamped settings, a dedicated option out of range is refused. An option that is
    // not given returns true and leaves *out alone, so the value found so far stands.
    auto number = [&](const QCommandLineOption& option, qint64 low, qint64 high, qint64* out) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        qint64 value = parser.value(option).toLongLong(&ok);
        if (!ok || value < low || value > high) {
            *error = QStringLiteral("Invalid value for --%1").arg(option.names().first());
            return false;
        }
        *out = value;
        return true;
    };
    qint64 portValue = options.port;
    qint64 bodyValue = options.maxBodyBytes;
    qint64 tokenValue = options.accessTokenSeconds;
    // The first bad option ends the chain, so the message names that one. Allowed are request
    // bodies from 1 KiB to 4 GiB and token lifetimes from 5 seconds to 7 days (604800).
    if (!number(port, 0, 65535, &portValue) || !number(maxBody, 1024, qint64(1) << 32, &bodyValue)
        || !number(tokenSeconds, 5, 7 * 24 * 3600, &tokenValue))
        return std::nullopt;
    options.port = quint16(portValue);
    options.maxBodyBytes = bodyValue;
    options.accessTokenSeconds = int(tokenValue);
    if (parser.isSet(key))
        options.publishableKey = parser.value(key);
    // Checked after both layers, since the file as well as the command line can supply an empty
    // key.
    if (options.publishableKey.isEmpty()) {
        *error = QStringLiteral("The publishable key must not be empty");
        return std::nullopt;
    }
    return options;
}

} // namespace orvanta::backend
