// The discovery payloads, built with nlohmann::json.
#include "serve/ServeDiscovery.h"

#include <nlohmann/json.hpp>

#include "serve/ServeOptions.h"
#include "protocol/prik_232.h"

namespace serve {
namespace {

using nlohmann::json;

// The display modes as the window's "Rezimy zobrazeni" names them.
const char* const ModeNames[] = {"A PC", "B Cas", "C Teplota", "D Datum", "E Mereni", "F  Stopky 0", "G  Mezi  00",
    "H Mezi  01", "I Mezi  02", "J Mezi  03", "K Stopky 1", "L Mezi  10", "M Mezi  11", "N Mezi  12", "O  Mezi  13"};

// Collects the config messages of one board. Reading or Command starts an entity's fields, the
// caller adds its own, and Add completes them with the shared ones and appends the message to
// messages_. It holds the names by reference, so they must outlive it.
class Builder {
public:
    // With topic "site", host "pc", line "ttyUSB0" and address 3, base_ is "site/3" and id_ is
    // "merovin_pc_ttyUSB0_3". The id becomes one level of the config topic, which is why the host
    // goes through TopicLevel; the line is taken as it is and must already be fit for a level.
    Builder(const DiscoveryNames& n, int address)
        : n_(n)
        , base_(n.topic + "/" + std::to_string(address))
        , id_("merovin_" + TopicLevel(n.host) + "_" + n.line + "_" + std::to_string(address))
    {
        device_ = {{"identifiers", json::array({id_})}, {"name", "Board " + std::to_string(address) + " on " + n.line},
            {"model", "Display board"}, {"manufacturer", "merovin"}};
    }

    // One entity of a component, with what every entity carries.
    void Add(const std::string& component, const std::string& object, const std::string& name, json fields)
    {
        // These assignments replace fields of the same name that the caller set. object must be
        // unique within the board, since it makes both the unique id and the config topic.
        fields["name"] = name;
        fields["unique_id"] = id_ + "_" + object;
        fields["object_id"] = id_ + "_" + object;
        fields["device"] = device_;
        fields["availability"] = json::array({{{"topic", n_.topic + "/status"}}, {{"topic", base_ + "/availability"}}});
        // With "all", Home Assistant shows the entity as available only while both topics say so:
        // the service's status and this board's availability.
        fields["availability_mode"] = "all";
        messages_.emplace_back(n_.prefix + "/" + component + "/" + id_ + "/" + object + "/config", fields.dump());
    }
    json Reading(const std::string& key) const
    {
        // key has to be a member name of the state JSON. For "temp" the template reads {{
        // value_json.temp }}.
        return {{"state_topic", base_ + "/state"}, {"value_template", "{{ value_json." + key + " }}"}};
    }
    json Command(const std::string& command) const { return {{"command_topic", base_ + "/set/" + command}}; }

    std::vector<std::pair<std::string, std::string>> messages_;

private:
    const DiscoveryNames& n_;
    const std::string base_;
    const std::string id_;
    json device_;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> DiscoveryMessages(const DiscoveryNames& n, int address)
{
    Builder b(n, address);
    json temp = b.Reading("temp");
    // update merges into the object, so the topic and template from Reading stay.
    temp.update({{"device_class", "temperature"}, {"unit_of_measurement", "°C"}, {"state_class", "measurement"}});
    b.Add("sensor", "temp", "Temperature", temp);
    b.Add("sensor", "clock", "Board clock", b.Reading("clock"));
    // A press publishes the payload to the command's topic: press("lap", "0 2") sends "0 2" to the
    // board's /set/lap.
    auto press = [&b](const std::string& command, const std::string& payload) {
        json j = b.Command(command);
        j["payload_press"] = payload;
        return j;
    };
    for (int w = 0; w < 2; ++w) {
        const std::string sw = std::to_string(w);
        json time = b.Reading("stopwatch" + sw);
        time["unit_of_measurement"] = "s";
        b.Add("sensor", "stopwatch" + sw, "Stopwatch " + sw, time);
        for (int lap = 0; lap < 4; ++lap) {
            const std::string l = std::to_string(lap);
            json t = b.Reading("lap" + sw + l);
            t["unit_of_measurement"] = "s";
            b.Add("sensor", "lap" + sw + l, "Lap " + sw + l, t);
            b.Add("button", "lap" + sw + l + "_press", "Mezi " + sw + l, press("lap", sw + " " + l));
        }
        json running = b.Reading("state" + sw);
        // Replaces the plain template from Reading: STOP and an empty state mean OFF, any other
        // state ON.
        running["value_template"] = "{{ 'OFF' if value_json.state" + sw + " in ('STOP', '') else 'ON' }}";
        running["device_class"] = "running";
        b.Add("binary_sensor", "running" + sw, "Stopwatch " + sw + " running", running);
        b.Add("button", "start" + sw, "Start " + sw, press("start", sw));
        b.Add("button", "reset" + sw, "Nulovani " + sw, press("reset", sw));
        for (int bit = 0; bit < 8; ++bit) {
            const std::string i = std::to_string(bit);
            json input = b.Reading("inputs" + sw);
            // Jinja has no plain bit operator, so the bit is taken by whole division and
            // remainder. With inputs 5, bit 0 gives 5 // 1 % 2 = 1, ON; bit 1 gives 5 // 2 % 2 =
            // 0, OFF; bit 2 gives 5 // 4 % 2 = 1, ON. A value that is not a number counts as 0, so
            // its bits read OFF.
            input["value_template"] = "{{ 'ON' if ((value_json.inputs" + sw + " | int(0)) // "
                + std::to_string(1 << bit) + ") % 2 == 1 else 'OFF' }}";
            b.Add("binary_sensor", "input" + sw + "_" + i, "Input " + sw + "." + i, input);
        }
    }
    // The payload is empty because the command is sent without arguments.
    b.Add("button", "set_clock", "Nastav", press("set-clock", ""));
    json mode = b.Command("mode");
    mode["options"] = json::array();
    for (const char* name : ModeNames)
        mode["options"].push_back(name);
    // Only the first character is sent, so each entry of ModeNames must begin with its own mode
    // letter; the rest of the label is free to change.
    mode["command_template"] = "{{ value[0] }}";  // the mode's letter
    b.Add("select", "mode", "Rezimy zobrazeni", mode);
    json text = b.Command("text");
    text.update({{"max", CommandMax - 1}, {"mode", "text"}});  // the command character takes one
    b.Add("text", "text", "Text na display", text);
    json mask = b.Command("mask");
    // Both the length limits and the pattern ask for exactly two ASCII letters or digits.
    mask.update({{"min", 2}, {"max", 2}, {"pattern", "^[A-Za-z0-9]{2}$"}});
    b.Add("text", "mask", "Maska", mask);
    json out0 = b.Command("out0");
    // The range is that of an unsigned 16-bit number, typed into a box rather than set with a
    // slider.
    out0.update({{"min", 0}, {"max", 65535}, {"step", 1}, {"mode", "box"}});
    b.Add("number", "out0", "OUT0", out0);
    return b.messages_;
}

}  // namespace serve
