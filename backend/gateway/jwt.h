#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

namespace orvanta::backend {

// HS256 tokens: access tokens of signed-in users and the tokens inside signed storage links.
class JwtSigner {
public:
    explicit JwtSigner(QByteArray secret);

    QString sign(const Json& claims) const;

    struct Verified {
        bool ok = false;
        bool expired = false;
        QString reason; // why a token was refused, for the error answer (never the token itself)
        Json claims;
    };
    // Checks shape, algorithm, signature and `exp` against `nowSeconds`.
    Verified verify(const QString& token, qint64 nowSeconds) const;

private:
    QByteArray m_secret;
};

} // namespace orvanta::backend
