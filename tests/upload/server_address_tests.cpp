#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "upload/depotrium_api.h"
#include "upload/percent_encoding.h"

namespace nvx {
namespace {

using DepotriumAPI::checkedURL;

class AcceptedAddress : public ::testing::TestWithParam<const char*> {};

TEST_P(AcceptedAddress, IsAccepted) { EXPECT_NO_THROW(checkedURL(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Origins, AcceptedAddress,
                         ::testing::Values("http://127.0.0.1:8916", "http://localhost:8916", "http://localhost:8916/",
                                           "http://[::1]:8916", "http://[::1]", "http://localhost",
                                           "https://depot.example", "https://depot.example/",
                                           "https://depot.example:8443", "https://10.0.0.7",
                                           "https://[2001:db8::7]:443/", "  https://depot.example  ",
                                           "https://depot.example\n", "\t\r\nhttps://depot.example\xC2\xA0"));

class RefusedAddress : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedAddress, IsRefusedWithThePolicyMessage) {
    try {
        checkedURL(GetParam());
        FAIL() << "accepted: " << GetParam();
    } catch (const DepotriumError& error) {
        EXPECT_EQ(error.message(), "Укажите HTTPS-адрес склада. Для локальной проверки разрешён HTTP на localhost.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    NotABareSafeOrigin, RefusedAddress,
    ::testing::Values(
        // nothing, or not an absolute address with a host
        "", "   ", "\n", "depot.example", "/api/runs", "https:depot.example", "https://", "https:///", "https://:443",
        "://depot.example", "1https://depot.example",
        // plain http to anything but the three loopback names, compared exactly
        "http://depot.example", "http://LOCALHOST:8916", "http://Localhost", "http://127.0.0.2",
        "http://127.1:8916", "http://[0:0:0:0:0:0:0:1]", "http://localhost.", "http://[::ffff:127.0.0.1]",
        // other schemes, including other spellings of ours
        "ftp://depot.example", "HTTPS://depot.example", "file:///etc/passwd", "ws://localhost",
        // paths, queries, fragments, user information, even empty ones
        "https://depot.example/api", "https://depot.example//", "https://depot.example/?", "https://depot.example?",
        "https://depot.example?a=1", "https://depot.example#", "https://depot.example/#top",
        "https://user@depot.example", "https://@depot.example", "https://user:secret@depot.example",
        "https://:@depot.example", "http://evil.example@localhost",
        // malformed hosts and ports
        "https://depot example", "https://depot.example:port", "https://depot.example:70000",
        "https://depot.example:-1", "https://[::1", "https://[depot]", "https://[::1]x", "https://de%70ot.example",
        "https://dépôt.example", "https://depot.example\\", "https://depot.example\x01"));

TEST(CheckedURL, ReturnsTheTrimmedAddressAndItsParts) {
    const ServerAddress address = checkedURL(" \thttp://[::1]:8916/\r\n");
    EXPECT_EQ(address.text, "http://[::1]:8916/");
    EXPECT_EQ(address.scheme, "http");
    EXPECT_EQ(address.host, "::1");
    EXPECT_EQ(address.port, "8916");
    EXPECT_EQ(address.path, "/");

    const ServerAddress plain = checkedURL("https://depot.example");
    EXPECT_EQ(plain.host, "depot.example");
    EXPECT_EQ(plain.port, "");
    EXPECT_EQ(plain.path, "");
}

TEST(CheckedURL, EndpointsAndRecordAddressesKeepTheOriginAsTyped) {
    const ServerAddress bare = checkedURL("http://127.0.0.1:8916");
    const ServerAddress slashed = checkedURL("http://127.0.0.1:8916/");
    EXPECT_EQ(bare.endpoint("api/runs"), "http://127.0.0.1:8916/api/runs");
    EXPECT_EQ(slashed.endpoint("api/runs"), "http://127.0.0.1:8916/api/runs");
    EXPECT_EQ(DepotriumAPI::recordAddress(bare, "3f2b8c1e-0d4a"), "http://127.0.0.1:8916?run=3f2b8c1e-0d4a");
    EXPECT_EQ(DepotriumAPI::recordAddress(slashed, "a b&c=d/é"), "http://127.0.0.1:8916/?run=a%20b%26c%3Dd%2F%C3%A9");
}

TEST(PercentEncoding, KeepsAnyIdentifierOneSegment) {
    EXPECT_EQ(percentEncodedSegment("3f2b8c1e-0D4A_x~"), "3f2b8c1e-0D4A_x~");
    EXPECT_EQ(percentEncodedSegment(".."), "%2E%2E");
    EXPECT_EQ(percentEncodedSegment("a/b?c#d%"), "a%2Fb%3Fc%23d%25");
    EXPECT_EQ(percentEncoded("v1.2"), "v1.2");
}

TEST(ReceiptKey, IsSixtyFourLowerCaseHexDigitsAndFreshEachTime) {
    const std::string first = DepotriumAPI::makeReceiptKey();
    const std::string second = DepotriumAPI::makeReceiptKey();
    for (const std::string& key : {first, second}) {
        ASSERT_EQ(key.size(), 64u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        // Both halves are version 4 UUIDs without their hyphens.
        EXPECT_EQ(key[12], '4');
        EXPECT_EQ(key[32 + 12], '4');
    }
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace nvx
