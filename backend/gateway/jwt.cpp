/*
 * Signs JSON claims as HS256 tokens and checks such tokens against the same secret. Signing joins
 * the encoded header and claims with a dot and appends their HMAC; verifying takes the three parts
 * apart, recomputes the HMAC and only then looks at the claims. Failures are reported through the
 * result's reason, with ok set only at the very end.
 */
#include "backend/gateway/jwt.h"

#include <QMessageAuthenticationCode>

namespace orvanta::backend {

namespace {

QByteArray encode(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool decode(const QByteArray& text, QByteArray* out)
{
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    // Only the one canonical spelling counts (no padding, no stray bits): a token must not
    // have several forms that all verify.
    if (encode(*result) != text)
        return false;
    *out = *result;
    return true;
}

// Looks at each byte even after a difference, so the time taken does not tell how much of a
// signature was right.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

JwtSigner::JwtSigner(QByteArray secret)
    : m_secret(std::move(secret))
{ }

QString JwtSigner::sign(const Json& claims) const
{
    const QByteArray header = encode(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = encode(QByteArray::fromStdString(claims.dump()));
    const QByteArray input = header + '.' + payload;
    const QByteArray mac = QMessageAuthenticationCode::hash(input, m_secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(input + '.' + encode(mac));
}

JwtSigner::Verified JwtSigner::verify(const QString& token, qint64 nowSeconds) const
{
    Verified out;
    // Characters outside Latin-1 become "?", which is not in the base64url alphabet, so decode
    // refuses them.
    const QByteArray text = token.toLatin1();
    const QList<QByteArray> parts = text.split('.');
    if (token.size() > 16384 || parts.size() != 3) {
        out.reason = QStringLiteral("invalid JWT: token is malformed");
        return out;
    }
    QByteArray headerBytes, payloadBytes, signature;
    if (!decode(parts[0], &headerBytes) || !decode(parts[1], &payloadBytes)
        || !decode(parts[2], &signature)) {
        out.reason = QStringLiteral("invalid JWT: token is malformed");
        return out;
    }
    Json header, claims;
    try {
        header = Json::parse(headerBytes.toStdString());
        claims = Json::parse(payloadBytes.toStdString());
    } catch (const std::exception&) {
        out.reason = QStringLiteral("invalid JWT: token is malformed");
        return out;
    }
    // The method is fixed here and not taken from the token, so one that names "none" is refused.
    if (!header.is_object() || header.value("alg", Json()) != "HS256") {
        out.reason = QStringLiteral("invalid JWT: unexpected signing method");
        return out;
    }
    // The HMAC covers the encoded text as received; JSON written out anew could differ in spacing
    // or key order.
    const QByteArray expected
        = QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_secret, QCryptographicHash::Sha256);
    if (!sameBytes(expected, signature)) {
        out.reason = QStringLiteral("invalid JWT: signature is invalid");
        return out;
    }
    if (!claims.is_object()) {
        out.reason = QStringLiteral("invalid JWT: claims are not an object");
        return out;
    }
    auto exp = claims.find("exp");
    if (exp == claims.end() || !exp->is_number()) {
        out.reason = QStringLiteral("invalid JWT: token has no expiry");
        return out;
    }
    // The expiry second itself is too late: with exp 1000, 999 passes and 1000 is expired. Since
    // the signature was checked first, the expired flag is set only for tokens signed with this
    // secret.
    if (exp->get<double>() <= double(nowSeconds)) {
        out.expired = true;
        out.reason = QStringLiteral("JWT expired");
        return out;
    }
    out.ok = true;
    out.claims = std::move(claims);
    return out;
}

} // namespace orvanta::backend
