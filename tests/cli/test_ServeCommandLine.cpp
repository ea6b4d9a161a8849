// merovin-cli serve's command line: the options it takes and refuses.
#include <gtest/gtest.h>

#include <vector>

#include "CliWords.h"

namespace {

using cli::Query;

// The rows fall into a few rules. At least one of broker, browser console and shared line must be
// named, and credentials alone don't count. Options that depend on each other are refused when one
// is missing: a console needs its tokens, a certificate its key, an mqtts broker its CA. A CA with
// a plain mqtt broker is refused too.
TEST(ServeOptions, WhatItTakesAndWhatItRefuses)
{
    // A row holds the words as typed, without the program's name, and the whole message expected.
    // A changed wording in the parser therefore has to be changed here as well. Limits are tested
    // just outside or well outside their range: address 8 when 7 is the last, and ports 70000 and
    // 80800 when 65535 is the highest.
    const struct {
        std::vector<const char*> args;
        const char* error;  // "" when taken
    } cases[] = {
        {{"--mqtt", "mqtt://broker", "serve"}, ""},
        {{"--mqtt", "mqtts://broker:8884", "--mqtt-ca", "/etc/ca.pem", "serve"}, ""},
        {{"--mqtt", "mqtt://[::1]:1884", "--addresses", "0,3,5", "--queries", "temp,inputs", "serve"}, ""},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "/p", "--topic", "site/hall", "serve"}, ""},
        {{"serve"}, "serve needs the broker (--mqtt mqtt://HOST[:PORT]), the browser console (--http PORT), a shared line (--share PATH), or more of them"},
        {{"--http", "8080", "--http-tokens", "/t", "serve"}, ""},
        {{"--http", "0.0.0.0:8080", "--http-tokens", "/t", "--mqtt", "mqtt://b", "serve"}, ""},
        {{"--http", "[::1]:8080", "--http-tokens", "/t", "serve"}, ""},
        {{"--http", "8080", "serve"}, "--http and --http-tokens FILE go together"},
        {{"--http", "8080", "--http-tokens", "/t", "--http-cert", "/c", "--http-key", "/k", "serve"}, ""},
        {{"--http", "8080", "--http-tokens", "/t", "--http-cert", "/c", "serve"},
            "--http-cert FILE and --http-key FILE go together"},
        {{"--http-cert", "/c", "--http-key", "/k", "--mqtt", "mqtt://b", "serve"},
            "--http-cert and --http-key belong to the browser console (--http)"},
        {{"--share", "/run/merovin/line.sock", "serve"}, ""},
        {{"--share", "4001", "--share", "/tmp/a.sock", "--mqtt", "mqtt://b", "serve"}, ""},
        {{"--share", "line.sock", "serve"},
            "--share needs a socket's path (/run/merovin/line.sock) or [ADDR:]PORT, not \"line.sock\""},
        {{"--share", "/s", "--max-wait", "0.5", "serve"}, ""},
        {{"--share", "/s", "--max-wait", "0", "serve"}, "--max-wait needs seconds from 0.01 to 3600, not \"0\""},
        {{"--share", "/s", "--max-wait", "2s", "serve"}, "--max-wait needs seconds from 0.01 to 3600, not \"2s\""},
        {{"--http-tokens", "/t", "--mqtt", "mqtt://b", "serve"}, "--http and --http-tokens FILE go together"},
        {{"--http", "80800", "--http-tokens", "/t", "serve"},
            "--http needs [ADDR:]PORT, e.g. 8080 or 0.0.0.0:8080, not \"80800\""},
        {{"--http", "host:", "--http-tokens", "/t", "serve"},
            "--http needs [ADDR:]PORT, e.g. 8080 or 0.0.0.0:8080, not \"host:\""},
        {{"--http", "8080", "--http-tokens", "/t", "--mqtt-user", "u", "--mqtt-password-file", "/p", "serve"},
            "serve needs the broker (--mqtt mqtt://HOST[:PORT]), the browser console (--http PORT), a shared line (--share PATH), or more of them"},
        {{"--mqtt", "http://broker", "serve"},
            "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not \"http://broker\""},
        {{"--mqtt", "mqtt://broker:70000", "serve"},
            "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not \"mqtt://broker:70000\""},
        {{"--mqtt", "mqtts://broker", "serve"},
            "an mqtts:// broker needs the CA that signed its certificate: --mqtt-ca FILE"},
        {{"--mqtt", "mqtt://broker", "--mqtt-ca", "/ca", "serve"}, "--mqtt-ca belongs to an mqtts:// broker"},
        {{"--mqtt", "mqtt://broker", "--mqtt-user", "u", "serve"},
            "--mqtt-user needs its password: --mqtt-password-file FILE"},
        // The service names its credential always: what the file holds decides when serve reads it.
        {{"--mqtt", "mqtt://broker", "--mqtt-password-file", "/p", "serve"}, ""},
        {{"--share", "/s", "--mqtt-password-file", "/p", "serve"}, ""},
        {{"--mqtt", "mqtt://b", "--addresses", "0,8", "serve"},
            "--addresses needs distinct addresses 0 to 7 separated by commas (e.g. 0,3,5), or all"},
        {{"--mqtt", "mqtt://b", "--addresses", "3,3", "serve"},
            "--addresses needs distinct addresses 0 to 7 separated by commas (e.g. 0,3,5), or all"},
        {{"--mqtt", "mqtt://b", "--address", "1", "--addresses", "all", "serve"},
            "--address and --addresses both name boards; give one of them"},
        {{"--mqtt", "mqtt://b", "--queries", "temp,temp", "serve"},
            "--queries needs distinct names of temp, clock, stopwatches, laps, inputs separated by commas, or all"},
        {{"--mqtt", "mqtt://b", "--topic", "site/#", "serve"},
            "--topic needs a topic prefix without +, #, control characters or a leading or trailing /"},
        {{"--mqtt", "mqtt://b", "--offline-after", "0", "serve"}, "--offline-after needs a whole number 1 to 1000"},
        {{"--mqtt", "mqtt://b", "read", "temp"},
            "--queries, --addresses, --mqtt, --http and the other options of serve belong to serve"},
        {{"--mqtt", "mqtt://b", "serve", "now"},
            "serve: takes no argument (its options come before it: --mqtt URL ...)"},
    };
    // The rows don't depend on each other, since every one is parsed into new Options. Repeating
    // --share is taken as a list of lines, while a repeated address or query within one list is
    // refused.
    for (const auto& c : cases) {
        // The order of words matters: the options of serve stand before the word serve, and a word
        // after it is refused. With another action, such as read, the same options are refused.
        const cli::Options o = ParseCliWords(c.args);
        // An empty error is the sign that the words were taken, so one comparison covers both
        // outcomes.
        EXPECT_EQ(o.error, c.error) << c.args[1];
        // The action is checked only for accepted rows; what a refused command line leaves in the
        // other fields isn't part of this test.
        if (std::string(c.error).empty()) {
            EXPECT_EQ(o.action, cli::Action::Serve);
        }
    }
    // The names are given in the order inputs, temp, laps, which differs from the expected result,
    // so a parser that just kept the typed order would fail.
    const cli::Options o = ParseCliWords({"--mqtt", "mqtt://b", "--queries", "inputs,temp,laps", "serve"});
    EXPECT_EQ(o.serve.queries, (std::vector<Query>{Query::Laps, Query::Inputs, Query::Temperature})) << "in a tick's order";
    // Without --queries the service asks for all five: temp, clock, stopwatches, laps and inputs.
    EXPECT_EQ(ParseCliWords({"--mqtt", "mqtt://b", "serve"}).serve.queries.size(), 5u);
}

}  // namespace
