// The console's side of the line for the simulator tests: opens the
// simulator's device, sends hand-built request frames and reads answers,
// always with a time limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Milliseconds from now to the deadline (0 or less once it has passed).
inline long long MsLeft(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

inline Bytes Hex(const std::string& text)
{
    Bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'A' && c <= 'F'   ? c - 'A' + 10
            : c >= 'a' && c <= 'f'   ? c - 'a' + 10
                                     : -1;
        if (d < 0)
            continue;
        value = value * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

// A request frame as the console builds it: SOH, address, text, CR, and the
// sum of address, text and CR.
inline Bytes Request(char address, const std::string& text)
{
    Bytes f;
    f.reserve(text.size() + 4);
    f.push_back(0x01);
    f.push_back(static_cast<std::uint8_t>(address));
    for (char c : text)
        f.push_back(static_cast<std::uint8_t>(c));
    f.push_back(0x0D);
    unsigned sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i)
        sum += f[i];
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

struct Answer {
    std::size_t skipped = 0;  // bytes before the ETX
    char address = 0;
    std::string text;  // between address and CR
    std::uint8_t checksum = 0;
    bool checksum_ok = false;
};

class PtyPeer {
public:
    explicit PtyPeer(const std::string& path, bool set_raw = true)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && set_raw) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~PtyPeer() { Close(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool Send(const Bytes& b) { return ::write(fd_, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }

    // Next byte, or nothing when none came before the deadline or the line is dead.
    std::optional<std::uint8_t> ReadByte(std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            std::uint8_t b;
            const ssize_t n = ::read(fd_, &b, 1);
            if (n == 1)
                return b;
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return std::nullopt;
            const auto left = MsLeft(deadline);
            if (left <= 0)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
            if (p.revents & POLLHUP && !(p.revents & POLLIN))
                return std::nullopt;
        }
    }

    // One answer frame: skips to ETX, takes address, text up to CR, checksum.
    std::optional<Answer> ReadAnswer(std::chrono::milliseconds timeout = 3000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Answer a;
        std::optional<std::uint8_t> b;
        while ((b = ReadByte(deadline)) && *b != 0x03)
            ++a.skipped;
        if (!b)
            return std::nullopt;
        if (!(b = ReadByte(deadline)))
            return std::nullopt;
        a.address = static_cast<char>(*b);
        unsigned sum = *b;
        for (;;) {
            if (!(b = ReadByte(deadline)))
                return std::nullopt;
            sum += *b;
            if (*b == 0x0D)
                break;
            a.text.push_back(static_cast<char>(*b));
        }
        if (!(b = ReadByte(deadline)))
            return std::nullopt;
        a.checksum = *b;
        a.checksum_ok = *b == static_cast<std::uint8_t>(sum);
        return a;
    }

    // Everything that arrives until the line has been quiet for `quiet`.
    Bytes ReadUntilQuiet(std::chrono::milliseconds quiet = 150ms)
    {
        Bytes out;
        std::optional<std::uint8_t> b;
        while ((b = ReadByte(std::chrono::steady_clock::now() + quiet)))
            out.push_back(*b);
        return out;
    }

    // Sends a request and reads its answer.
    std::optional<Answer> Ask(char address, const std::string& text, std::chrono::milliseconds timeout = 3000ms)
    {
        if (!Send(Request(address, text)))
            return std::nullopt;
        return ReadAnswer(timeout);
    }

    // True once the other end has hung up (read gives end of file or EIO).
    bool WaitHangup(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 50);
            std::uint8_t buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno == EIO))
                return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

// Polls `cond` until it holds or the time is up.
template<typename Cond> bool Eventually(Cond cond, std::chrono::milliseconds timeout = 3000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace simtest
