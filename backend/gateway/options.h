#pragma once

#include "backend/gateway/usage_limits.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orvanta::backend {

struct BackendOptions {
    QString dataDir; // everything the backend keeps lives under this folder
    QString postgres; // libpq connection string of an existing server; empty = own cluster
    quint16 port = 0; // 0 picks a free port (tests)
    QString publishableKey; // the only key clients hold
    QString serviceKey; // development tools only (the mailbox); read from the data folder at start
    QString linkScheme; // custom scheme that sign-in redirects may point at
    QString appleWebClientId; // what account deletions of Apple users must name
    QString accountDeletionPhrase; // what every account deletion request must carry
    QString mapOrigin; // origin of the program's map pages, named in their map authorisation
    qint64 maxBodyBytes = 0; // requests with larger bodies are refused
    qint64 maxBufferedBytes = 0; // request bodies held at once, over all connections
    int accessTokenSeconds = 0; // lifetime of issued access tokens
    int failureLimit = 0; // failed sign-ins or code checks per address before 429
    int failureWindowSeconds = 0; // how long failures count
    int peerFailureLimit = 0; // failed sign-ins from one peer address, across addresses
    int refreshTokenSeconds = 0; // lifetime of a refresh token
    int refreshReuseSeconds = 0; // a rotated refresh token still answers for this long
    int emailLimit = 0; // sign-ups and code requests per peer address inside the window below
    int emailWindowSeconds = 0;
    int signupLimit = 0; // sign-ups over all addresses inside the window below
    int signupWindowSeconds = 0;
    int workers = 0; // threads (and database connections) that answer requests
    int handshakeMs = 0; // a connection must finish its TLS handshake this soon
    int requestMs = 0; // a request must arrive whole, head and body, this soon after its first byte
    // A read answered row by row must have gone out this soon after its first row: until then
    // it holds a database connection.
    int answerDeadlineMs = 0;
    // Answers over 1 MiB built whole (procedure results) held at once for one caller, until their
    // last byte is out; past it the caller is answered 503.
    qint64 answerBytesPerCaller = 0;
    int maxConnections = 0; // open at once, over all clients
    int maxChannelsPerSocket = 0; // realtime
    int maxSubscriptionsPerChannel = 0; // realtime
    int maxSubscriptionsPerUser = 0; // realtime, over all of a user's sockets
    int maxAnonymousSockets = 0; // realtime sockets without a signed-in channel, over all clients
    int maxUserSockets = 0; // realtime sockets whose channels are one user's
    int statementTimeoutMs = 0; // one statement of a request may run this long
    // Development file of scripted connection research answers (config "connection_fixtures", relative
    // to the data folder); empty: every research is answered empty.
    QString connectionFixtures;
    int aiDailyLimit = 0; // tour compositions per user and UTC day (config "ai_daily_limit")
    int aiRequestsPerMinute = 0; // tour compositions per user and minute (config "ai_requests_per_minute")
    UsageLimits usage; // how fast one user may grow what others see or store (usage_limits.h)
};

// Reads the command line over the settings of `<data>/config.json` over the defaults.
// Returns nullopt after printing the problem (or the help) to `error`.
std::optional<BackendOptions> parseOptions(const QStringList& arguments, QString* error);

} // namespace orvanta::backend
