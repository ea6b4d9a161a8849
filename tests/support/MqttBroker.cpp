// Debian's mosquitto for one test, on ports of 127.0.0.1.
#include "MqttBroker.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ProgramRun.h"
#include "Ser2net.h"  // FreeLoopbackPort, ListensOnLoopback
#include "TempDir.h"

namespace {

const char* const Passwd = "/usr/bin/mosquitto_passwd";
const char* const Openssl = "/usr/bin/openssl";

::testing::AssertionResult Ran(const std::string& program, const std::vector<std::string>& args)
{
    const ProgramResult r = RunProgram(program, args);
    if (r.status == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << program << " " << (args.empty() ? "" : args[0]) << " ended with status "
                                         << r.status << ": " << r.err;
}

// Run as root, mosquitto would change to the user "mosquitto", who cannot
// read the test's private directory; it stays the user that started it.
std::string CurrentUser()
{
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "root";
}

}  // namespace

::testing::AssertionResult MakeCertificates(const std::string& dir, const std::string& name, bool server)
{
    const std::string ca = dir + "/" + name;
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> args = {"req", "-x509"};
    args.insert(args.end(), ecKey.begin(), ecKey.end());
    args.insert(args.end(), {"-keyout", ca + ".key", "-out", ca + ".crt", "-days", "1", "-subj", "/CN=" + name});
    if (auto made = Ran(Openssl, args); !made || !server)
        return made;
    args = {"req"};
    args.insert(args.end(), ecKey.begin(), ecKey.end());
    args.insert(args.end(), {"-keyout", dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"});
    if (auto made = Ran(Openssl, args); !made)
        return made;
    WriteFile(dir + "/server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    return Ran(Openssl,
        {"x509", "-req", "-in", dir + "/server.csr", "-CA", ca + ".crt", "-CAkey", ca + ".key", "-CAcreateserial",
            "-out", dir + "/server.crt", "-days", "1", "-extfile", dir + "/server.ext"});
}

bool MqttBroker::Installed()
{
    return access(Program(), X_OK) == 0 && access(Passwd, X_OK) == 0 && access(Openssl, X_OK) == 0;
}

MqttBroker::MqttBroker(const std::string& dir, Options options)
    : dir_(dir)
    , options_(std::move(options))
    , port_(FreeLoopbackPort())
    , config_(dir + "/mosquitto.conf")
{
    if (options_.tls) {
        // Another free port, not the one just picked and not yet bound.
        do
            tlsPort_ = FreeLoopbackPort();
        while (tlsPort_ == port_);
        caFile_ = dir_ + "/ca.crt";
    }
}

MqttBroker::~MqttBroker() { Stop(); }

::testing::AssertionResult MqttBroker::Start()
{
    const std::string passwords = dir_ + "/passwords";
    const std::string acl = dir_ + "/acl";
    WriteFile(passwords, "");
    // The passwords are the test's own, so their standing on a command line
    // for a moment does not matter.
    for (const User& u : options_.users)
        if (auto added = Ran(Passwd, {"-b", passwords, u.name, u.password}); !added)
            return added;
    WriteFile(acl, options_.acl);
    std::string config = "user " + CurrentUser() + "\n" + "persistence false\n" + "allow_anonymous false\n"
        + "password_file " + passwords + "\n" + "acl_file " + acl + "\n" + "log_dest file " + dir_ + "/mosquitto.log\n"
        + "listener " + std::to_string(port_) + " 127.0.0.1\n";
    if (options_.tls) {
        if (auto made = MakeCertificates(dir_, "ca", true); !made)
            return made;
        config += "listener " + std::to_string(tlsPort_) + " 127.0.0.1\n" + "cafile " + caFile_ + "\n" + "certfile "
            + dir_ + "/server.crt\n" + "keyfile " + dir_ + "/server.key\n";
    }
    WriteFile(config_, config);
    return Run();
}

::testing::AssertionResult MqttBroker::Run()
{
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{Program(), "-c", config_});
    if (!process_->ok())
        return ::testing::AssertionFailure() << Program() << " could not be started";
    for (int i = 0; i < 500; ++i) {
        if (ListensOnLoopback(port_) && (tlsPort_ == 0 || ListensOnLoopback(tlsPort_)))
            return ::testing::AssertionSuccess();
        if (process_->Wait(std::chrono::milliseconds(10)) >= 0)
            break;
    }
    Stop();
    return ::testing::AssertionFailure() << "mosquitto did not listen on 127.0.0.1:" << port_
                                         << "; its log: " << ReadFile(dir_ + "/mosquitto.log");
}

void MqttBroker::Kill() { End(SIGKILL); }

::testing::AssertionResult MqttBroker::Restart()
{
    Stop();
    return Run();
}

void MqttBroker::Stop() { End(SIGTERM); }

// Sends the signal, waits until the broker has gone (the child is killed
// outright when it has not), and then until its ports are free.
void MqttBroker::End(int signal)
{
    if (!process_)
        return;
    process_->Signal(signal);
    process_->Wait();
    process_.reset();
    for (int i = 0; i < 500 && (ListensOnLoopback(port_) || (tlsPort_ && ListensOnLoopback(tlsPort_))); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

::testing::AssertionResult PublishRequest(int port, const MqttBroker::User& user, const std::string& topic,
    const std::string& payload, const std::string& responseTopic, const std::string& correlationData)
{
    // Blocking calls on this thread (mosquitto_connect, mosquitto_loop), so
    // that nothing of the client under test is used to test it.
    struct Sent {
        int mid = -1;
        bool acked = false;
    } sent;
    mosquitto_lib_init();  // counted by the library; the client's own stays in force
    mosquitto* m = mosquitto_new(nullptr, true, &sent);
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> owned(m, mosquitto_destroy);
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_username_pw_set(m, user.name.c_str(), user.password.c_str());
    mosquitto_publish_v5_callback_set(m, [](mosquitto*, void* obj, int mid, int, const mosquitto_property*) {
        auto* s = static_cast<Sent*>(obj);
        s->acked = s->acked || mid == s->mid;
    });
    if (const int rc = mosquitto_connect(m, "127.0.0.1", port, 10))
        return ::testing::AssertionFailure() << "request sender: " << mosquitto_strerror(rc);
    mosquitto_property* props = nullptr;
    // An empty property is left out: the library copies it as a null string.
    if (!responseTopic.empty())
        mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
    if (!correlationData.empty())
        mosquitto_property_add_binary(
            &props, MQTT_PROP_CORRELATION_DATA, correlationData.data(), static_cast<uint16_t>(correlationData.size()));
    const int rc = mosquitto_publish_v5(
        m, &sent.mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false, props);
    mosquitto_property_free_all(&props);
    if (rc)
        return ::testing::AssertionFailure() << "request sender: " << mosquitto_strerror(rc);
    for (int i = 0; i < 100 && !sent.acked; ++i)
        if (mosquitto_loop(m, 50, 1) != MOSQ_ERR_SUCCESS)
            break;
    mosquitto_disconnect(m);
    if (!sent.acked)
        return ::testing::AssertionFailure() << "request sender: the broker did not acknowledge " << topic;
    return ::testing::AssertionSuccess();
}
