// The URL parser's hosts and ports, and beside node's URL (when node is
// installed) the whole serialisation of a wider set of inputs.
#include "net/whatwg_url.hpp"
#include "net/whatwg_url_parts.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "builtins/json_value.hpp"

using namespace zorv;

namespace {

// The error decides how a case is read: when it is not empty, parsing must fail with that text. A
// null host with an empty error, as for the mailto URL, means a URL that parses but has no host.
struct HostCase {
    const char* input;
    const char* host;  // serialised host, or nullptr when parsing fails
    int port;          // effective port, -1 for none
    const char* error = "";
    // The URL Standard changed here after the node the tests may find.
    bool newer_than_node = false;
};

// IPv4 parts may be hexadecimal or octal, and the last one fills the bytes that remain: 0x7f.1 is
// 127 followed by 1 spread over three bytes. As a single number, 2130706433 is 127 * 2^24 + 1,
// while 4294967296 is 2^32 and no longer fits. A numeric last label forces the IPv4 reading, so
// foo.09 fails, but 09x is no number and stays a name. In IPv6 the longest run of zeros is
// shortened, and a lone zero is kept.
const HostCase kHostCases[] = {
    {"http://0x7f.1/", "127.0.0.1", 80},
    {"http://0177.0.0.1", "127.0.0.1", 80},
    {"http://2130706433", "127.0.0.1", 80},
    {"http://127.1", "127.0.0.1", 80},
    {"http://0x", "0.0.0.0", 80},
    {"http://1.2.3.4.", "1.2.3.4", 80},
    {"http://%31%32%37.0.0.1/", "127.0.0.1", 80},
    {"http://1.2.3.4.5", nullptr, 0, "invalid IPv4 address"},
    {"http://256.0.0.1", nullptr, 0, "invalid IPv4 address"},
    {"http://4294967296", nullptr, 0, "invalid IPv4 address"},
    {"http://0x100000000", nullptr, 0, "invalid IPv4 address"},
    {"http://foo.0x", nullptr, 0, "invalid IPv4 address"},
    {"http://foo.09", nullptr, 0, "invalid IPv4 address"},
    {"http://1.2.3.09x", "1.2.3.09x", 80},
    {"http://[::1]:8080", "[::1]", 8080},
    {"http://[0:0:0:0:0:ffff:7f00:1]", "[::ffff:7f00:1]", 80},
    {"http://[::ffff:1.2.3.4]", "[::ffff:102:304]", 80},
    {"http://[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]", 80},
    {"http://[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]", 80},
    {"http://[::1", nullptr, 0, "invalid IPv6 address"},
    {"http://[1::2::3]", nullptr, 0, "invalid IPv6 address"},
    {"http://[::1.2.3]", nullptr, 0, "invalid IPv6 address"},
    {"HTTPS://EXAMPLE.com", "example.com", 443},
    {"http://example.com:0080", "example.com", 80},
    {"http://example.com:/", "example.com", 80},
    {"ftp://h", "h", 21},
    {"wss://h:1", "h", 1},
    {"http://example.com:65536", nullptr, 0, "port number out of range"},
    {"http://example.com:8x", nullptr, 0, "invalid port number"},
    {"http://fa\xc3\x9f.de", "xn--fa-hia.de", 80},
    {"http://\xef\xbc\xa5\xef\xbc\xb8\xef\xbc\xa1\xef\xbc\xad\xef\xbc\xb0\xef\xbc\xac\xef\xbc\xa5\xef\xbc\x8e"
     "com",
     "example.com", 80},
    {"http://a\xe2\x80\x8d" "b.com", nullptr, 0, "invalid international domain name"},
    // An ASCII host is only lowercased, even with a label that is not
    // valid Punycode; beside a non-ASCII label it is refused.
    {"http://xn--a.com", "xn--a.com", 80, "", true},
    {"http://xn--a.\xc3\x9f", nullptr, 0, "invalid international domain name"},
    {"http://a b/", nullptr, 0, "invalid domain character"},
    {"http://a%25b/", nullptr, 0, "invalid domain character"},
    {"http://user:pa ss@host/", "host", 80},
    {"http://a@b@c/", "c", 80},
    {"http:example.com/x", "example.com", 80},
    {"http:\\\\example.com\\x", "example.com", 80},
    {" \t http://exa\nmple.com \n", "example.com", 80},
    {"http://", nullptr, 0, "empty host"},
    {"http://user@/", nullptr, 0, "empty host"},
    {"//example.com", nullptr, 0, "relative URL without a base"},
    {"foo://H%41/x", "H%41", -1},
    {"foo://a b/", nullptr, 0, "invalid host character"},
    {"mailto:x@y", nullptr, -1},
};

// Takes the stored port, not effective_port(), because node reports an empty port when a URL uses
// the default of its scheme.
std::string port_text(const WhatwgUrl& url) { return url.port ? std::to_string(*url.port) : ""; }

}  // namespace

TEST(WhatwgUrl, HostsAndPorts) {
    for (const auto& c : kHostCases) {
        auto url = parse_whatwg_url(c.input);
        // The first character tells an expected failure from an expected success; the rest of the
        // loop may then rely on a parsed URL.
        if (c.error[0] != '\0') {
            ASSERT_FALSE(url) << c.input;
            EXPECT_EQ(url.error(), c.error) << c.input;
            continue;
        }
        // The text after the assertion is evaluated only when it fails, so error() is not asked of
        // a successful result.
        ASSERT_TRUE(url) << c.input << ": " << url.error();
        if (c.host) {
            ASSERT_TRUE(url->host) << c.input;
            EXPECT_EQ(serialize_url_host(*url->host), c.host) << c.input;
        } else {
            EXPECT_FALSE(url->host) << c.input;
        }
        // The effective port falls back to the default of the scheme, as 21 for ftp. For foo there
        // is none, which the table writes as -1.
        EXPECT_EQ(url->effective_port().has_value() ? int(*url->effective_port()) : -1, c.port) << c.input;
    }
}

// Paths, queries, fragments and the file and opaque forms, checked only
// against node.
const char* const kSerialisationInputs[] = {
    "http://h/a/./b/../c/%2e%2E/d?x y#f`g",
    "http://h/a b/\"q\"<>?'#\"",
    "foo://h/a b?'x",
    "file:///C|/x/../..",
    "file://localhost/etc",
    "file://host/share/x",
    "file:C:/x",
    "http://u:p@h:81/",
    "http://:@h/",
    "http://u%40v:w:x@h/",
    "non-spec:/.//p",
    "data:text/plain,a b",
    "javascript:alert(1)#x y",
    "http://h/\xe2\x82\xac?\xe2\x82\xac#\xe2\x82\xac",
    "https://h:443/",
    "ws://h:80",
    "http://h\\x\\y",
    "http://[::]/",
    "http://0.0.0.0./",
    "http://10.0.0.010/",
    "http://09.0.0.1/",
};

// Runs node on every input once; a line per input: "-" when node refuses
// it, else href, hostname and port separated by tabs.
static std::vector<std::string> node_results(const std::vector<std::string>& inputs) {
    // The inputs travel as JSON in a file because they hold quotes, line feeds, backslashes and
    // non-ASCII bytes that a command line would not carry unchanged.
    JsonValue array = JsonValue::array();
    for (const auto& input : inputs) array.push(input);
    // A writable array, since mkdtemp fills in the name in place. Returning nothing on failure is
    // noticed by the caller, which compares the number of lines with the number of inputs.
    char dir_template[] = "/tmp/whatwg_url_XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return {};
    std::string dir = dir_template;
    // The temporary stream closes at the end of the statement, so the file is complete before node
    // starts.
    std::ofstream(dir + "/inputs.json") << json_compact(array);
    // The script is placed between double quotes for the shell, so it must itself contain no
    // double quote, dollar sign or backtick. The doubled backslash leaves a backslash and a t,
    // which node turns into the tab. With -e, argv[1] is the first argument after the script.
    std::string script =
        "const inputs = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
        "for (const s of inputs) { let u; try { u = new URL(s); } catch (e) { console.log('-'); continue; }"
        " console.log([u.href, u.hostname, u.port].join('\\t')); }";
    std::string command = "node -e \"" + script + "\" " + dir + "/inputs.json";
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string out;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        // pclose waits for node and returns its status. After a failed run the output is dropped,
        // so half a list is not compared.
        if (pclose(pipe) == 0) {
            std::istringstream stream(out);
            for (std::string line; std::getline(stream, line);) lines.push_back(line);
        }
    }
    // The file goes first, because remove deletes a directory only when it is empty.
    std::remove((dir + "/inputs.json").c_str());
    std::remove(dir.c_str());
    return lines;
}

TEST(WhatwgUrl, AgreesWithNode) {
    // The shell returns a non-zero status when it cannot find node; the test is then skipped
    // rather than failed.
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    std::vector<std::string> inputs;
    for (const auto& c : kHostCases) {
        // Cases where an installed node may still follow older rules are left to the table test
        // above.
        if (!c.newer_than_node) inputs.emplace_back(c.input);
    }
    for (const char* input : kSerialisationInputs) inputs.emplace_back(input);
    auto expected = node_results(inputs);
    // Results are matched to inputs by position alone, so a missing line would shift the rest; the
    // test stops here instead.
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto url = parse_whatwg_url(inputs[i]);
        // The same form as a line from node: a dash when parsing fails, else three fields joined
        // by tabs. A URL without a host gives an empty hostname, as node does.
        std::string actual = "-";
        if (url) {
            std::string hostname = url->host ? serialize_url_host(*url->host) : "";
            actual = url->href() + "\t" + hostname + "\t" + port_text(*url);
        }
        EXPECT_EQ(actual, expected[i]) << inputs[i];
    }
}

// References resolved against a base, as browsers resolve them.
struct RelativeCase {
    const char* input;
    const char* base;
    const char* href;  // nullptr when it does not parse
};

// The last segment of the base is dropped before joining: ../y/./z on /a/b/c loses c, then b, and
// gives /a/y/z. A query alone keeps the path, and an empty reference keeps the query but loses the
// fragment. A repeated scheme, http:rel on an http base, is still relative, while https:rel on it
// names a new host. A mailto base accepts a fragment but no path. For file URLs, /z keeps the
// drive of the base, and going up from the root stays there.
const RelativeCase kRelativeCases[] = {
    {"/x?q=a%20b&r=1%2B1", "https://h.example/dir/", "https://h.example/x?q=a%20b&r=1%2B1"},
    {"../y/./z", "http://h/a/b/c", "http://h/a/y/z"},
    {"?q", "http://h/a/b?old#f", "http://h/a/b?q"},
    {"#frag", "http://h/a?b", "http://h/a?b#frag"},
    {"", "http://h/a?b#c", "http://h/a?b"},
    {"//other:81/p", "https://h/a", "https://other:81/p"},
    {"\\\\other\\p", "http://h/a", "http://other/p"},
    {"http:rel", "http://h/a/b", "http://h/a/rel"},
    {"https:rel", "http://h/a/b", "https://rel/"},
    {"g;x=1/../y", "http://a/b/c/d;p?q", "http://a/b/c/y"},
    {"#x", "mailto:a@b", "mailto:a@b#x"},
    {"x", "mailto:a@b", nullptr},
    {"C|/z", "file:///C:/a/b", "file:///C:/z"},
    {"/z", "file:///C:/a/b", "file:///C:/z"},
    {"y", "file://host/a/b", "file://host/a/y"},
    {"..", "file:///", "file:///"},
    {"foo:bar", "http://h/", "foo:bar"},
    {"a b", "foo://h/x/y", "foo://h/x/a%20b"},
};

TEST(WhatwgUrl, ResolvesAgainstABase) {
    for (const auto& c : kRelativeCases) {
        auto base = parse_whatwg_url(c.base);
        ASSERT_TRUE(base) << c.base;
        auto url = parse_whatwg_url(c.input, *base);
        // A null href marks a reference that must be refused, though its base parsed.
        if (c.href == nullptr) {
            EXPECT_FALSE(url) << c.input;
            continue;
        }
        ASSERT_TRUE(url) << c.input << ": " << url.error();
        EXPECT_EQ(url->href(), c.href) << c.input << " against " << c.base;
    }
}

TEST(WhatwgUrl, PathnameSetterResolvesDotsAndEncodes) {
    auto url = parse_whatwg_url("http://h/old?q#f");
    ASSERT_TRUE(url);
    // The dot segment vanishes and b is cancelled by the two dots, leaving /a/c d?#. The space,
    // question mark and hash are then escaped, since left bare the last two would start a new
    // query or fragment; the old ones stay as they were.
    set_url_pathname(*url, "/a/./b/../c d?#");
    EXPECT_EQ(url->href(), "http://h/a/c%20d%3F%23?q#f");
    auto opaque = parse_whatwg_url("mailto:a@b");
    ASSERT_TRUE(opaque);
    // A mailto URL has an opaque path rather than segments, so the setter must leave it unchanged.
    set_url_pathname(*opaque, "/x");
    EXPECT_EQ(opaque->href(), "mailto:a@b");
}
