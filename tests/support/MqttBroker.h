// Debian's mosquitto, started by a test as its own child on ports of
// 127.0.0.1 that it found free: logins from a password file, an ACL, no
// persistence, and on request a TLS listener with a certificate authority
// made for the test. Everything it needs is written into the test's own
// directory; nothing else of the machine's is touched.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

class MqttBroker {
public:
    struct User {
        std::string name;
        std::string password;
    };
    struct Options {
        std::vector<User> users;
        std::string acl;   // the ACL file's text (mosquitto.conf(5), acl_file)
        bool tls = false;  // a second listener with TLS, its CA in CaFile()
    };

    // Picks the ports; Start writes the files and runs the broker.
    MqttBroker(const std::string& dir, Options options);
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    static const char* Program() { return "/usr/sbin/mosquitto"; }
    // The broker, mosquitto_passwd and openssl are all there.
    static bool Installed();

    // Writes the configuration, passwords and certificates, starts the broker
    // and waits until every listener accepts; says why when it does not.
    ::testing::AssertionResult Start();
    // Ends it with SIGKILL, as a crash would, and waits until its ports are free.
    void Kill();
    // Runs it again on the same ports with the same files.
    ::testing::AssertionResult Restart();
    // Ends it (SIGTERM) and waits until it has gone; the destructor does this.
    void Stop();

    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }  // 0 without TLS
    const std::string& CaFile() const { return caFile_; }

private:
    ::testing::AssertionResult Run();
    void End(int signal);

    std::string dir_;
    Options options_;
    int port_ = 0;
    int tlsPort_ = 0;
    std::string caFile_;
    std::string config_;
    std::unique_ptr<ChildProcess> process_;
};

// A self-signed certificate authority, valid a day, as NAME.crt and NAME.key
// in dir; with server, also server.crt and server.key in dir, signed by it,
// for 127.0.0.1 and localhost. Says why when openssl fails.
::testing::AssertionResult MakeCertificates(const std::string& dir, const std::string& name, bool server);

// An MQTT 5 request as another program would send it: one QoS 1 message on
// topic with the response topic and correlation data as properties, sent by a
// connection of its own to 127.0.0.1:port that ends once the broker has it.
::testing::AssertionResult PublishRequest(int port, const MqttBroker::User& user, const std::string& topic,
    const std::string& payload, const std::string& responseTopic, const std::string& correlationData);
