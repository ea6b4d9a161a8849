// merovin-cli serve: the one owner of a line. It polls every board on it
// round after round and lets others through its doors: the site's MQTT
// broker (BrokerDoor), the browser console (PagesDoor) and the shared line
// (ShareDoor), each request in its turn between the rounds' queries
// (LineOwner).
#pragma once
#include <functional>
#include <string>

#include "serve/ServeOptions.h"

class BoardLink;

namespace serve {

// Why this build has no serve; empty when it has (the Windows build has
// none: Debian packages no libmosquitto or libmicrohttpd for MinGW).
std::string Unavailable();

// Runs until SIGINT or SIGTERM; device is the port's device (the line's
// name in the default topic). complain prints a line on standard error.
// Returns the exit status: 0 after the signal, 1 when a door cannot open or
// the broker refuses the login, 2 (the usage status) when the password file
// does not fit --mqtt-user.
int Serve(BoardLink& link, const ServeOptions& s, const std::string& device,
    const std::function<void(const std::string&)>& complain);

}  // namespace serve
