#include <gtest/gtest.h>

#include "interpreter/native_functions/database/mysql.hpp"

namespace zorv {
namespace {

struct UrlCase {
    const char* url;
    const char* user;
    const char* password;
    const char* host;
    uint16_t port;
    const char* database;
};

TEST(MySqlUrl, ReadsEveryPart) {
    const UrlCase cases[] = {
        {"mysql://zorv:zorvpw@127.0.0.1:41543/zorv", "zorv", "zorvpw", "127.0.0.1", 41543, "zorv"},
        {"mysql://root@db.example", "root", "", "db.example", 3306, ""},
        {"mysql://u:@h/", "u", "", "h", 3306, ""},
        {"mysql://us%40er:p%3Aa%2Fss%40@h:1/d%20b", "us@er", "p:a/ss@", "h", 1, "d b"},
        {"mysql://u:p@w@h:65535", "u", "p@w", "h", 65535, ""},
        {"mysql://u:p@[::1]:3307/x", "u", "p", "::1", 3307, "x"},
        {"mysql://u@[fe80::1]", "u", "", "fe80::1", 3306, ""},
        {"mysql://u@h/%C3%A9t%C3%A9", "u", "", "h", 3306, "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_mysql_url(c.url);
        ASSERT_TRUE(parsed.ok()) << c.url << ": " << parsed.error();
        EXPECT_EQ(parsed->user, c.user) << c.url;
        EXPECT_EQ(parsed->password, c.password) << c.url;
        EXPECT_EQ(parsed->host, c.host) << c.url;
        EXPECT_EQ(parsed->port, c.port) << c.url;
        EXPECT_EQ(parsed->database, c.database) << c.url;
    }
}

TEST(MySqlUrl, KeepsKnownSettingsInOrder) {
    auto parsed = parse_mysql_url("mysql://u:p@h/d?connect_timeout=5&socket=%2Frun%2Fm.sock&ssl-mode=verify_identity");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    std::vector<std::pair<std::string, std::string>> expected = {
        {"connect_timeout", "5"}, {"socket", "/run/m.sock"}, {"ssl-mode", "verify_identity"}};
    EXPECT_EQ(parsed->settings, expected);
}

// Each error names what is wrong; none quotes the password "s3cr3t".
TEST(MySqlUrl, RefusesWithoutQuotingThePassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"notaurl", "expected a URL beginning with mysql://"},
        {"postgres://u:s3cr3t@h", "expected a URL beginning with mysql://"},
        {"mysql://h/d", "missing user name and '@' before the host"},
        {"mysql://u:s3/cr3t@h", "missing user name and '@' before the host"},
        {"mysql://:s3cr3t@h", "missing user name before '@'"},
        {"mysql://u:s3cr3t%G1@h", "invalid percent-escape in the password"},
        {"mysql://u:s3cr3t%4@h", "invalid percent-escape in the password"},
        {"mysql://u:s3cr3t%00@h", "the password may not contain a NUL byte"},
        {"mysql://u%zz:s3cr3t@h", "invalid percent-escape in the user name"},
        {"mysql://u:s3cr3t@", "missing host"},
        {"mysql://u:s3cr3t@:3306", "missing host"},
        {"mysql://u:s3cr3t@ho st", "invalid host 'ho st'"},
        {"mysql://u:s3cr3t@h:", "missing port number after ':'"},
        {"mysql://u:s3cr3t@h:0", "invalid port '0'; expected a number 1..65535"},
        {"mysql://u:s3cr3t@h:65536", "invalid port '65536'; expected a number 1..65535"},
        {"mysql://u:s3cr3t@h:+1", "invalid port '+1'; expected a number 1..65535"},
        {"mysql://u:s3cr3t@[::1", "unterminated '[' in the host"},
        {"mysql://u:s3cr3t@[nothex]", "invalid IPv6 address 'nothex'"},
        {"mysql://u:s3cr3t@[::1]x", "unexpected text after ']' in the host"},
        {"mysql://u:s3cr3t@h/d%2", "invalid percent-escape in the database name"},
        {"mysql://u:s3cr3t@h/d?bogus=1", "unknown setting 'bogus'"},
        {"mysql://u:s3cr3t@h/d?socket", "setting 'socket' needs a value"},
        {"mysql://u:s3cr3t@h/d?socket=", "setting 'socket' needs a path"},
        {"mysql://u:s3cr3t@h/d?socket=/a&socket=/b", "setting 'socket' given twice"},
        {"mysql://u:s3cr3t@h/d?socket=/a&", "empty setting between '&'"},
        {"mysql://u:s3cr3t@h/d?ssl-mode=required", "setting 'ssl-mode' must be disabled or verify_identity"},
        {"mysql://u:s3cr3t@h/d?connect_timeout=0", "setting 'connect_timeout' must be whole seconds 1..86400"},
        {"mysql://u:s3cr3t@h/d?connect_timeout=2s", "setting 'connect_timeout' must be whole seconds 1..86400"},
    };
    for (const auto& [url, message] : cases) {
        auto parsed = parse_mysql_url(url);
        ASSERT_FALSE(parsed.ok()) << url;
        EXPECT_EQ(parsed.error(), message) << url;
        EXPECT_EQ(parsed.error().find("s3"), std::string::npos) << url;
    }
}

}  // namespace
}  // namespace zorv
