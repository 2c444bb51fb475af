#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "interpreter/native_functions/database_postgres.hpp"

namespace zorv {
namespace {

// A throwaway self-signed certificate; no server trusts or uses it.
const std::string kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhTCCASugAwIBAgIUTRin9WANUUEaHSvDhbJsUPnXFmowCgYIKoZIzj0EAwIw\n"
    "FzEVMBMGA1UEAwwMem9ydi10ZXN0LWNhMCAXDTI2MTIxNjEwMTY0NloYDzIxMjYx\n"
    "MTIyMTAxNjQ2WjAXMRUwEwYDVQQDDAx6b3J2LXRlc3QtY2EwWTATBgcqhkjOPQIB\n"
    "BggqhkjOPQMBBwNCAARMTOMN8zCI1B9cTwIdMSJ8gDtfF2+22UHfF18ST93jBYMY\n"
    "9UhdEcgDRCLX3U01y4R/Z/L3o43CV+wdPZ3rw7IRo1MwUTAdBgNVHQ4EFgQUSCba\n"
    "dFIilFJDm5Xpuy0xYj0OnEMwHwYDVR0jBBgwFoAUSCbadFIilFJDm5Xpuy0xYj0O\n"
    "nEMwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiB1gWavbhi5E2p5\n"
    "g9AQ2rfS2a0XQZBQ+kcBrOMEInM3kQIhAIUtCAtzQ92mRB6YD5O/QTalCDHp2bTj\n"
    "i1BS+GUE1V+2\n"
    "-----END CERTIFICATE-----\n";

std::string refusal(const std::string& connection, const std::string& ca) {
    auto outcome = prepare_postgres_verified_tls(connection, ca, std::chrono::seconds(10), 30000);
    return outcome ? "connected" : outcome.error();
}

// A valid TCP string of exactly `size` bytes.
std::string padded_connection(size_t size) {
    std::string text = "host=localhost port=1 application_name=";
    return text + std::string(size - text.size(), 'a');
}

TEST(DatabasePostgresTls, MaterialChecksRunInOrderWithFixedMessages) {
    const std::string invalid = "verified PostgreSQL TLS rejected invalid connection material";
    const std::string bad_string = "verified PostgreSQL TLS rejected the connection string";
    const std::string no_tcp = "verified PostgreSQL TLS requires an explicit TCP host";
    const std::string bad_bundle = "verified PostgreSQL TLS rejected the CA trust bundle";
    const std::string tcp = "host=localhost port=1";
    struct Case {
        std::string connection;
        std::string ca;
        std::string expected;
    };
    const Case cases[] = {
        {"", kCertificate, invalid},
        {padded_connection(8193), kCertificate, invalid},
        {std::string("host=localhost\0x", 16), kCertificate, invalid},
        {tcp, "", invalid},
        {tcp, kCertificate + std::string(1, '\0'), invalid},
        {tcp, kCertificate + std::string(1048577 - kCertificate.size(), '\n'), invalid},
        {"", "", invalid},
        {"host=localhost bogus=1", "", invalid},
        {"host=localhost bogus=1", kCertificate, bad_string},
        {"host='localhost", kCertificate, bad_string},
        {"postgresql://[::1", kCertificate, bad_string},
        {"host=/var/run/postgresql", "junk", no_tcp},
        {"host=@abstract", kCertificate, no_tcp},
        {"host=localhost,/tmp", kCertificate, no_tcp},
        {"host=localhost,", kCertificate, no_tcp},
        {"host=", kCertificate, no_tcp},
        {"hostaddr=127.0.0.1 port=1", kCertificate, no_tcp},
        {"dbname=zorv", kCertificate, no_tcp},
        {"postgresql://%2Ftmp/zorv", kCertificate, no_tcp},
        {"postgresql:///zorv", kCertificate, no_tcp},
        {tcp, " \n\t\n", bad_bundle},
        {tcp, "not a certificate", bad_bundle},
        {tcp, "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n", bad_bundle},
        {tcp, kCertificate + "-----BEGIN CERTIFICATE-----\nMIIB\n", bad_bundle},
        {padded_connection(8192), "junk", bad_bundle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.connection, c.ca), c.expected) << c.connection.substr(0, 60);
    }
}

// Nothing listens on port 1, so the attempt fails at the connect; the root
// file it wrote for libpq must be gone whatever happened.
TEST(DatabasePostgresTls, FailedConnectIsOneTextAndLeavesNoRootFile) {
    std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("zorv-pgtls-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const char* saved = getenv("TMPDIR");
    std::string previous = saved ? saved : "";
    setenv("TMPDIR", scratch.c_str(), 1);
    for (const char* connection : {"host=localhost port=1 connect_timeout=x sslmode=disable",
                                   "postgresql://127.0.0.1:1,localhost:1/zorv?sslrootcert=/nowhere"}) {
        EXPECT_EQ(refusal(connection, kCertificate), "failed to connect to PostgreSQL with verified TLS");
    }
    if (saved) setenv("TMPDIR", previous.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
    std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace zorv
