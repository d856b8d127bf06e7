/*
 * Checks generated identifiers by their shape and by two calls differing, and the deterministic
 * functions by fixed expected values.
 */
#include "core/ids.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(Ids, UuidsHaveTheirVersionAndNameBasedOnesAreStable)
{
    // The third group must start with the version digit 4, and the fourth with 8, 9, a or b, which
    // marks the variant.
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString a = uuidV4();
    EXPECT_TRUE(v4.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, uuidV4());
    EXPECT_EQ(uuidV5(QStringLiteral("https://orvanta.app/x")),
        QStringLiteral("68b1f9ab-be5d-5d3a-b53e-cbde795c48a5"));
}

TEST(Ids, Sha256AndPkceMatchPublishedVectors)
{
    EXPECT_EQ(
        sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // PKCE demands a verifier of 43 to 128 characters; this pattern allows only the base64url
    // ones.
    static const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9_-]{43,128}$"));
    const QString verifier = pkceVerifier();
    EXPECT_TRUE(unreserved.match(verifier).hasMatch()) << verifier.toStdString();
    EXPECT_NE(verifier, pkceVerifier());
}
