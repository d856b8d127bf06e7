/*
 * Checks that a signer accepts its own tokens until they expire and refuses those that are
 * expired, altered, malformed or spelled differently. The current time is passed in as a number,
 * so no test waits on a clock.
 */
#include "backend/gateway/jwt.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::backend;

TEST(JwtSigner, AcceptsItsOwnUnexpiredTokensOnly)
{
    const JwtSigner signer(QByteArray(32, 'k'));
    const QString token = signer.sign(Json { { "sub", "u1" }, { "exp", 2000 } });
    const auto ok = signer.verify(token, 1999);
    ASSERT_TRUE(ok.ok) << ok.reason.toStdString();
    EXPECT_EQ(ok.claims.at("sub"), "u1");

    // The expiry second itself is already too late: with exp 2000 the token passes at 1999 and
    // fails at 2000.
    const auto expired = signer.verify(token, 2000);
    EXPECT_FALSE(expired.ok);
    EXPECT_TRUE(expired.expired);

    EXPECT_FALSE(JwtSigner(QByteArray(32, 'x')).verify(token, 1000).ok) << "another secret";
    QStringList parts = token.split(QLatin1Char('.'));
    // These claims are properly signed in their own token, so the refusal shows that a signature
    // holds only for the claims it was made with.
    const QString otherClaims
        = signer.sign(Json { { "sub", "admin" }, { "exp", 2000 } }).split(QLatin1Char('.'))[1];
    EXPECT_FALSE(signer.verify(parts[0] + "." + otherClaims + "." + parts[2], 1000).ok) << "claims swapped";
    // "alg": "none" with an empty signature.
    EXPECT_FALSE(signer.verify(QStringLiteral("eyJhbGciOiJub25lIn0.") + parts[1] + ".", 1000).ok);
    EXPECT_FALSE(signer.verify(signer.sign(Json { { "sub", "u1" } }), 1000).ok) << "no expiry";
    for (const char* junk : { "", "a.b", "a.b.c.d", "!!.??.**" })
        EXPECT_FALSE(signer.verify(QString::fromLatin1(junk), 1000).ok) << junk;
    // Other spellings of the same bytes: padding, or the spare low bits of the signature's last
    // character (32 bytes leave two) set.
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString spareBits = token;
    // 43 characters of six bits carry 258 bits for the signature's 256. Flipping the lowest bit of
    // the last position, for example E (4) to F (5), changes the text but not the decoded bytes.
    spareBits.back() = QLatin1Char(alphabet[alphabet.indexOf(spareBits.back().toLatin1()) ^ 1]);
    for (const QString& variant :
        { token + QLatin1Char('='), parts[0] + "=." + parts[1] + "." + parts[2], spareBits })
        EXPECT_FALSE(signer.verify(variant, 1000).ok) << variant.toStdString();
}
