// The MQTT client on libmosquitto 2.0: the library's network thread runs the
// connection and its callbacks; they hand what happened to the caller's
// thread through a locked queue and an eventfd.
#include "transport/MqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

// mosquitto_lib_init is not thread-safe and sets up OpenSSL for the whole
// process: once, before the first client, and cleaned up at the program's end.
void InitLibraryOnce()
{
    struct Library {
        Library() { mosquitto_lib_init(); }
        ~Library() { mosquitto_lib_cleanup(); }
    };
    static Library library;
}

std::string PropertyString(const mosquitto_property* props, int id)
{
    char* value = nullptr;
    if (!mosquitto_property_read_string(props, id, &value, false) || !value)
        return {};
    std::string text(value);
    free(value);
    return text;
}

std::string PropertyBinary(const mosquitto_property* props, int id)
{
    void* value = nullptr;
    uint16_t length = 0;
    if (!mosquitto_property_read_binary(props, id, &value, &length, false) || !value)
        return {};
    std::string bytes(static_cast<const char*>(value), length);
    free(value);
    return bytes;
}

}  // namespace

struct MqttClient::State {
    MqttSettings settings;
    std::string broker;  // host:port, for the reasons
    mosquitto* m = nullptr;
    int wake = -1;
    bool threadRunning = false;

    std::mutex lock;
    std::vector<MqttEvent> events;
    std::vector<std::pair<std::string, int>> subscriptions;
    std::atomic<bool> connected{false};
    // One Lost per connection that went (or never came): a refusal is
    // followed by the library's own disconnect, which would say it again.
    bool lossReported = false;

    // Finish: the messages the broker acknowledged while finishing, kept
    // apart from the mid awaited, which the library gives out only after the
    // acknowledgement may already have come.
    std::condition_variable published;
    bool finishing = false;
    std::set<int> ackedMids;

    Failure Fail(const std::string& what) const { return Failure{"MQTT broker " + broker + ": " + what}; }

    void Push(MqttEvent event)
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(event));
        const uint64_t one = 1;
        // The counter only says "something waits"; a full counter still does.
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    void Lost(const std::string& why, bool final = false)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (lossReported)
                return;
            lossReported = true;
        }
        MqttEvent e;
        e.kind = MqttEvent::Kind::Lost;
        e.reason = "MQTT broker " + broker + ": " + why;
        e.final = final;
        Push(std::move(e));
    }

    // The words for a disconnect code, which is either the library's own
    // error (a lost socket, errno still the system's) or the reason code of
    // the broker's DISCONNECT.
    static std::string DisconnectWords(int rc)
    {
        if (rc == MOSQ_ERR_ERRNO)
            return std::strerror(errno);
        return rc >= MQTT_RC_UNSPECIFIED ? mosquitto_reason_string(rc) : mosquitto_strerror(rc);
    }

    static State& Of(void* obj) { return *static_cast<State*>(obj); }

    static void OnConnect(mosquitto* m, void* obj, int rc, int, const mosquitto_property*)
    {
        State& s = Of(obj);
        if (rc != MQTT_RC_SUCCESS) {
            s.Lost("connection refused: " + std::string(mosquitto_reason_string(rc)), true);
            return;
        }
        std::vector<std::pair<std::string, int>> renew;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            renew = s.subscriptions;
            s.connected = true;
            s.lossReported = false;
        }
        // A clean start: the broker forgot our subscriptions with the session.
        for (const auto& [filter, qos] : renew)
            mosquitto_subscribe_v5(m, nullptr, filter.c_str(), qos, 0, nullptr);
        MqttEvent e;
        e.kind = MqttEvent::Kind::Connected;
        s.Push(std::move(e));
    }

    static void OnDisconnect(mosquitto*, void* obj, int rc, const mosquitto_property*)
    {
        State& s = Of(obj);
        const bool was = s.connected.exchange(false);
        if (rc != MOSQ_ERR_SUCCESS)  // 0: our own disconnect
            s.Lost((was ? "connection lost: " : "cannot connect: ") + DisconnectWords(rc));
    }

    static void OnMessage(mosquitto*, void* obj, const mosquitto_message* msg, const mosquitto_property* props)
    {
        MqttEvent e;
        e.kind = MqttEvent::Kind::Message;
        e.message.topic = msg->topic ? msg->topic : "";
        if (msg->payload && msg->payloadlen > 0)
            e.message.payload.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
        e.message.retained = msg->retain;
        e.message.responseTopic = PropertyString(props, MQTT_PROP_RESPONSE_TOPIC);
        e.message.correlationData = PropertyBinary(props, MQTT_PROP_CORRELATION_DATA);
        Of(obj).Push(std::move(e));
    }

    static void OnPublish(mosquitto*, void* obj, int mid, int, const mosquitto_property*)
    {
        State& s = Of(obj);
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.finishing) {
            s.ackedMids.insert(mid);
            s.published.notify_all();
        }
    }

    // A failed TLS handshake (a certificate not signed by our CA, a host name
    // it does not carry) ends the library's thread with no callback at all;
    // OpenSSL's words reach us only as the library's error line.
    static void OnLog(mosquitto*, void* obj, int level, const char* text)
    {
        if (level != MOSQ_LOG_ERR || !text || std::strncmp(text, "OpenSSL Error", 13) != 0)
            return;
        State& s = Of(obj);
        s.connected = false;
        s.Lost("TLS failed: " + std::string(text), true);
    }

    // Ends the network thread after a clean DISCONNECT (the broker then
    // drops the will); the thread also ends after a failure it gives up on.
    void Stop()
    {
        if (!threadRunning)
            return;
        [[maybe_unused]] const int rc = mosquitto_disconnect_v5(m, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
        mosquitto_loop_stop(m, false);
        threadRunning = false;
        connected = false;
    }
};

MqttClient::MqttClient(MqttSettings settings)
    : state_(std::make_unique<State>())
{
    state_->settings = std::move(settings);
    state_->broker = state_->settings.host + ":" + std::to_string(state_->settings.port);
    state_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MqttClient::~MqttClient()
{
    state_->Stop();
    if (state_->m)
        mosquitto_destroy(state_->m);
    if (state_->wake >= 0)
        ::close(state_->wake);
}

Status MqttClient::Start()
{
    State& s = *state_;
    const MqttSettings& cfg = s.settings;
    if (s.m)
        return s.Fail("already started");
    if (s.wake < 0)
        return s.Fail(std::string("no event descriptor: ") + std::strerror(errno));
    InitLibraryOnce();
    s.m = mosquitto_new(cfg.clientId.empty() ? nullptr : cfg.clientId.c_str(), true, &s);
    if (!s.m)
        return s.Fail(std::string("cannot make a client: ") + std::strerror(errno));
    mosquitto_int_option(s.m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(s.m, &State::OnConnect);
    mosquitto_disconnect_v5_callback_set(s.m, &State::OnDisconnect);
    mosquitto_message_v5_callback_set(s.m, &State::OnMessage);
    mosquitto_publish_v5_callback_set(s.m, &State::OnPublish);
    mosquitto_log_callback_set(s.m, &State::OnLog);
    // 1 s after a loss, doubling up to 30 s: a broker that restarts is back
    // within a second or two, one that is down for long is not hammered.
    mosquitto_reconnect_delay_set(s.m, 1, 30, true);

    int rc = MOSQ_ERR_SUCCESS;
    if (!cfg.user.empty()
        && (rc
            = mosquitto_username_pw_set(s.m, cfg.user.c_str(), cfg.password.empty() ? nullptr : cfg.password.c_str())))
        return s.Fail(std::string("user name refused: ") + mosquitto_strerror(rc));
    if (!cfg.willTopic.empty()
        && (rc = mosquitto_will_set(
                s.m, cfg.willTopic.c_str(), static_cast<int>(cfg.willPayload.size()), cfg.willPayload.data(), 1, true)))
        return s.Fail("last will on " + cfg.willTopic + " refused: " + mosquitto_strerror(rc));
    // The library's defaults verify the broker's certificate and its host name.
    if (!cfg.caFile.empty() && (rc = mosquitto_tls_set(s.m, cfg.caFile.c_str(), nullptr, nullptr, nullptr, nullptr)))
        return s.Fail("CA file " + cfg.caFile + " cannot be used: " + mosquitto_strerror(rc));

    // The thread first: connect_async without it writes CONNECT at once, and
    // when that write fails (nothing listens yet) the library forgets that it
    // was asked to connect and its thread never tries.
    if ((rc = mosquitto_loop_start(s.m)))
        return s.Fail("no network thread: " + std::string(mosquitto_strerror(rc)));
    s.threadRunning = true;
    rc = mosquitto_connect_async(s.m, cfg.host.c_str(), cfg.port, cfg.keepAliveSeconds);
    if (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_TLS) {
        // Not reachable yet, or refused by a handshake quick enough to end
        // within this call (OpenSSL's words have then come as the library's
        // error line): the network thread keeps trying, as after a loss.
        s.Lost("cannot connect: " + std::string(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc)));
    } else if (rc != MOSQ_ERR_SUCCESS) {
        s.Stop();
        return s.Fail("cannot connect: " + std::string(mosquitto_strerror(rc)));
    }
    return {};
}

Status MqttClient::Subscribe(const std::string& filter, int qos)
{
    State& s = *state_;
    bool now = false;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.subscriptions.emplace_back(filter, qos);
        now = s.connected;
    }
    if (!now)
        return {};
    if (const int rc = mosquitto_subscribe_v5(s.m, nullptr, filter.c_str(), qos, 0, nullptr))
        return s.Fail("subscribing to " + filter + " failed: " + mosquitto_strerror(rc));
    return {};
}

Status MqttClient::Publish(
    const std::string& topic, const std::string& payload, bool retain, const std::string& correlationData, int qos)
{
    State& s = *state_;
    if (!s.connected)
        return s.Fail("not connected, " + topic + " not published");
    // MQTT carries binary properties with a 16-bit length.
    if (correlationData.size() > UINT16_MAX)
        return s.Fail("correlation data for " + topic + " longer than 65535 bytes");
    mosquitto_property* props = nullptr;
    if (!correlationData.empty()
        && mosquitto_property_add_binary(
            &props, MQTT_PROP_CORRELATION_DATA, correlationData.data(), static_cast<uint16_t>(correlationData.size())))
        return s.Fail("correlation data for " + topic + " refused");
    const int rc = mosquitto_publish_v5(
        s.m, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain, props);
    mosquitto_property_free_all(&props);
    if (rc)
        return s.Fail("publishing to " + topic + " failed: " + mosquitto_strerror(rc));
    return {};
}

bool MqttClient::Connected() const { return state_->connected; }

std::vector<MqttEvent> MqttClient::TakeEvents()
{
    State& s = *state_;
    std::lock_guard<std::mutex> hold(s.lock);
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(s.wake, &count, sizeof count);
    return std::exchange(s.events, {});
}

int MqttClient::WakeFd() const { return state_->wake; }

Status MqttClient::Finish(const std::string& topic, const std::string& payload, int ms)
{
    State& s = *state_;
    if (!s.connected) {
        s.Stop();
        return s.Fail("not connected, " + topic + " not published");
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.finishing = true;
    }
    int mid = 0;
    const int rc = mosquitto_publish_v5(
        s.m, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true, nullptr);
    std::unique_lock<std::mutex> hold(s.lock);
    const bool acked = rc == MOSQ_ERR_SUCCESS
        && s.published.wait_for(hold, std::chrono::milliseconds(ms), [&] { return s.ackedMids.count(mid) > 0; });
    hold.unlock();
    s.Stop();
    if (rc)
        return s.Fail("publishing to " + topic + " failed: " + mosquitto_strerror(rc));
    if (!acked)
        return s.Fail(topic + " not acknowledged within " + std::to_string(ms) + " ms");
    return {};
}

}  // namespace platform
