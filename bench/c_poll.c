/* The five default queries polled by a hand-written C loop with the fewest
 * wake-ups the line allows: the yardstick for the console's processor time in
 * bench/compare.sh. Per query: 2 ms pause (not after the cycle's 100 ms, when
 * the line has rested that long already), input purged, the request written,
 * one sleep until the answer's last byte is due (its length is known from the
 * query; the board's turnaround is taken as up to AIM_MARGIN_US), one read,
 * and the answer checked (start byte, address, CR, checksum). Only an answer
 * not whole by then costs more waits. 100 ms between cycles.
 *   build/bench/c_poll DEVICE [ADDRESS]     (runs until SIGINT or SIGTERM) */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define AIM_MARGIN_US 500
#define ALLOWANCE_MS 402

static volatile sig_atomic_t stopping;
static void on_signal(int sig)
{
    (void)sig;
    stopping = 1;
}

static uint64_t now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

static void sleep_until(uint64_t us)
{
    struct timespec t = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR && !stopping) { }
}

/* Line time of n characters at 9600 bit/s, 10 bits each. */
static uint64_t line_us(unsigned n) { return ((uint64_t)n * 10000000u + 9599u) / 9600u; }

/* Answer frame length (start, address, text, CR, checksum) of each query. */
static unsigned frame_of(char q)
{
    switch (q) {
    case '4':
        return 67; /* laps: M and 62 */
    case '1':
        return 17; /* clock: C and 12 */
    case '3':
        return 19; /* stopwatch times: S and 14 */
    case 'H':
        return 9; /* inputs: V and 4 */
    default:
        return 9; /* temperature: T and 4 */
    }
}

/* 0 when buf holds a valid answer from `address`, else 1. */
static int check(const uint8_t* buf, size_t n, char address)
{
    size_t i = 0;
    while (i < n && buf[i] != 0x03)
        ++i;
    if (i + 3 >= n || buf[i + 1] != (uint8_t)address)
        return 1;
    unsigned sum = 0;
    for (size_t j = i + 1; j < n; ++j) {
        sum += buf[j];
        if (buf[j] == 0x0D)
            return j + 1 < n && buf[j + 1] == (uint8_t)sum ? 0 : 1;
    }
    return 1;
}

static int exchange(int fd, char address, char q, int rested)
{
    if (!rested)
        sleep_until(now_us() + 2000);
    tcflush(fd, TCIFLUSH);
    const uint8_t frame[5] = {0x01, (uint8_t)address, (uint8_t)q, 0x0D, (uint8_t)(address + q + 0x0D)};
    if (write(fd, frame, sizeof frame) != (ssize_t)sizeof frame)
        return 1;
    const uint64_t sent = now_us();
    const unsigned want = frame_of(q);
    sleep_until(sent + AIM_MARGIN_US + line_us(want - 1));
    uint8_t buf[256];
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n > 0)
            got += (size_t)n;
        if (got >= want || got == sizeof buf)
            break;
        const int64_t left = (int64_t)(sent + ALLOWANCE_MS * 1000u) - (int64_t)now_us();
        if (left <= 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)((left + 999) / 1000)) <= 0)
            break;
    }
    return check(buf, got, address);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s DEVICE [ADDRESS]\n", argv[0]);
        return 2;
    }
    const char address = argc > 2 ? argv[2][0] : '0';
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios tio;
    if (fd < 0 || tcgetattr(fd, &tio) != 0) {
        perror(argv[1]);
        return 1;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    const char queries[] = "413HI";
    unsigned long failures = 0;
    while (!stopping) {
        for (const char* q = queries; *q && !stopping; ++q)
            failures += (unsigned long)exchange(fd, address, *q, q == queries);
        sleep_until(now_us() + 100000);
    }
    printf("failed exchanges: %lu\n", failures);
    return 0;
}
