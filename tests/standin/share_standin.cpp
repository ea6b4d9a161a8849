// A stand-in, for the tests, of the program that shares a serial line
// (merovin-cli serve --share): it holds a device open and locked as that
// program holds its port, listens on a Unix socket, and relays what each
// client writes to another device (the simulated board's) and what comes
// back to the client that wrote last. It gives itself that program's
// command name, so that the port survey names it as it names the real one.
//
//   share_standin [--hold DEVICE] [--wait yes] [--listen SOCKET] [--relay DEVICE] [--name NAME]
//
// With --wait it waits for the device's lock while another process holds it
// (a sharing program that restarts). Prints "ready" once it holds and
// listens, and runs until its standard input closes. Each option is left out for the stand-ins a test needs: a
// holder that shares nothing, or a listener that holds nothing (a socket
// planted under a share's name).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "share_standin: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int OpenRaw(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        Fail(path);
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int Listen(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof name.sun_path)
        Fail(path);
    path.copy(name.sun_path, path.size());
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&name), sizeof name) != 0 || ::listen(fd, 8) != 0)
        Fail(path);
    return fd;
}

void WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w > 0) {
            data += w;
            n -= size_t(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            return;  // a client gone: its bytes are dropped
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string hold, wait, listenAt, relay, name;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        (option == "--hold"            ? hold
                : option == "--wait"   ? wait
                : option == "--listen" ? listenAt
                : option == "--relay"  ? relay
                                       : name)
            = argv[i + 1];
    }
    if (!name.empty())
        ::prctl(PR_SET_NAME, name.c_str());
    if (!hold.empty()) {
        const int held = OpenRaw(hold);
        if (::flock(held, wait.empty() ? LOCK_EX | LOCK_NB : LOCK_EX) != 0)
            Fail("lock " + hold);
    }
    const int listener = listenAt.empty() ? -1 : Listen(listenAt);
    const int board = relay.empty() ? -1 : OpenRaw(relay);
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<int> clients;
    int asker = -1;  // the client that wrote last gets what the board sends
    for (;;) {
        std::vector<pollfd> watch = {{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}, {board, POLLIN, 0}};
        for (int c : clients)
            watch.push_back({c, POLLIN, 0});
        if (::poll(watch.data(), watch.size(), -1) < 0 && errno != EINTR)
            Fail("poll");
        char buf[512];
        if (watch[0].revents) {
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break;
        }
        if (watch[1].revents & POLLIN) {
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                clients.push_back(c);
        }
        if (watch[2].revents & POLLIN) {
            const ssize_t n = ::read(board, buf, sizeof buf);
            if (n > 0 && asker >= 0)
                WriteAll(asker, buf, size_t(n));
        }
        for (size_t i = 3; i < watch.size(); ++i) {
            if (!watch[i].revents)
                continue;
            const int c = watch[i].fd;
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) {
                ::close(c);
                std::erase(clients, c);
                if (asker == c)
                    asker = -1;
                continue;
            }
            asker = c;
            if (board >= 0)
                WriteAll(board, buf, size_t(n));
        }
    }
    if (!listenAt.empty())
        ::unlink(listenAt.c_str());
    return 0;
}
