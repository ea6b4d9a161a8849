// Fails one system call at one call site of a program, once: an LD_PRELOAD
// library for the fault matrix (tests/faults/FaultMatrix.cpp).
//
// libfiu's POSIX preload fails a call by its name (posix/io/rw/read ...) at a
// rate or on a calling function's name; it cannot say "the third read made
// from this one line of SerialDevice.cpp, and only that one", has no short
// counts for read and write, and its stack matching needs exported symbols,
// which the programs' static functions are not. So the call site here is the
// return address of the wrapped call, as an offset into the module that made
// it (addr2line turns it into a file and line), and the failure is given by:
//
//   FAULT_MODULES  module names (basenames, comma-separated) whose calls count;
//                  "" in the list stands for the main program (the default)
//   FAULT_RECORD   file: every call site reached is appended once, as
//                  "CALL MODULE 0xOFFSET"
//   FAULT_SITE     "CALL MODULE 0xOFFSET": the site to fail
//   FAULT_ERRNO    the errno name to fail with (EINTR, EIO ...), or SHORT for
//                  a read or write of half the bytes asked for; for getaddrinfo
//                  an EAI_ name
//   FAULT_NTH      which call at that site fails (default 1); for SHORT, which
//                  call of at least two bytes
//   FAULT_LOG      file: one line "CALL MODULE 0xOFFSET ERRNO PATH" when the
//                  failure was given (PATH: the file the descriptor names, or
//                  the path argument, or "-")
//
// Calls wrapped: open, open64, openat, openat64, read, write, send, recv,
// ioctl, poll, ppoll, epoll_wait, fsync, fdatasync, rename, renameat, flock,
// connect, getaddrinfo, tcgetattr, tcsetattr, tcflush, tcdrain. The termios
// calls are wrapped themselves because glibc makes their ioctl inside the
// library, where an interposed ioctl is not seen.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#define MAX_MODULES 8
#define MAX_SITES 4096

struct range {
    uintptr_t base, start, end;
    char name[64];
};

static struct range modules[MAX_MODULES];
static int moduleCount;
static pthread_once_t once = PTHREAD_ONCE_INIT;

static int recordFd = -1;
static int logFd = -1;
static const char* wantModules;

static char siteCall[32];
static char siteModule[64];
static uintptr_t siteOffset;
static int faultErrno;  // 0 for SHORT
static int faultShort;
static int faultGai;
static long faultNth = 1;
static atomic_long siteCalls;
static atomic_int fired;

// Sites already written to the record file (key: call name's first letters and offset).
static atomic_uintptr_t seen[MAX_SITES];

static const char* Base(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int Wanted(const char* name)
{
    const char* list = wantModules ? wantModules : "";
    const size_t n = strlen(name);
    for (const char* p = list;;) {
        const char* comma = strchr(p, ',');
        const size_t len = comma ? (size_t)(comma - p) : strlen(p);
        if (len == n && strncmp(p, name, n) == 0)
            return 1;
        if (!comma)
            return 0;
        p = comma + 1;
    }
}

static int AddModule(struct dl_phdr_info* info, size_t size, void* data)
{
    (void)size;
    (void)data;
    const char* name = Base(info->dlpi_name ? info->dlpi_name : "");
    if (moduleCount >= MAX_MODULES || !Wanted(name))
        return 0;
    struct range* r = &modules[moduleCount];
    r->base = info->dlpi_addr;
    r->start = UINTPTR_MAX;
    r->end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type != PT_LOAD || !(ph->p_flags & PF_X))
            continue;
        const uintptr_t s = info->dlpi_addr + ph->p_vaddr;
        if (s < r->start)
            r->start = s;
        if (s + ph->p_memsz > r->end)
            r->end = s + ph->p_memsz;
    }
    snprintf(r->name, sizeof r->name, "%s", name[0] ? name : "main");
    if (r->end > r->start)
        ++moduleCount;
    return 0;
}

static const struct {
    const char* name;
    int value;
} errnoNames[] = {
    {"EINTR", EINTR}, {"EAGAIN", EAGAIN}, {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
    {"EMFILE", EMFILE}, {"ENOENT", ENOENT}, {"EBUSY", EBUSY}, {"ENOTTY", ENOTTY}, {"EINVAL", EINVAL},
    {"ENOMEM", ENOMEM}, {"EPIPE", EPIPE}, {"ECONNRESET", ECONNRESET}, {"ECONNREFUSED", ECONNREFUSED},
    {"ETIMEDOUT", ETIMEDOUT}, {"ENETUNREACH", ENETUNREACH}, {"EWOULDBLOCK", EWOULDBLOCK},
    {"ENOLCK", ENOLCK}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}, {"EPERM", EPERM}, {"EBADF", EBADF},
    {"ENXIO", ENXIO}, {"EHOSTUNREACH", EHOSTUNREACH}, {"EADDRNOTAVAIL", EADDRNOTAVAIL},
};

static const struct {
    const char* name;
    int value;
} gaiNames[] = {
    {"EAI_AGAIN", EAI_AGAIN}, {"EAI_NONAME", EAI_NONAME}, {"EAI_FAIL", EAI_FAIL}, {"EAI_MEMORY", EAI_MEMORY},
    {"EAI_SYSTEM", EAI_SYSTEM},
};

static void Init(void)
{
    wantModules = getenv("FAULT_MODULES");
    dl_iterate_phdr(AddModule, NULL);
    const char* record = getenv("FAULT_RECORD");
    if (record && *record)
        recordFd = (int)syscall(SYS_openat, AT_FDCWD, record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* log = getenv("FAULT_LOG");
    if (log && *log)
        logFd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* site = getenv("FAULT_SITE");
    const char* err = getenv("FAULT_ERRNO");
    if (site && err) {
        unsigned long off = 0;
        if (sscanf(site, "%31s %63s %lx", siteCall, siteModule, &off) == 3)
            siteOffset = off;
        else
            siteCall[0] = 0;
        if (strcmp(err, "SHORT") == 0)
            faultShort = 1;
        for (size_t i = 0; i < sizeof errnoNames / sizeof errnoNames[0]; ++i)
            if (strcmp(err, errnoNames[i].name) == 0)
                faultErrno = errnoNames[i].value;
        for (size_t i = 0; i < sizeof gaiNames / sizeof gaiNames[0]; ++i)
            if (strcmp(err, gaiNames[i].name) == 0)
                faultGai = gaiNames[i].value;
        if (!faultShort && !faultErrno && !faultGai)
            siteCall[0] = 0;
    }
    const char* nth = getenv("FAULT_NTH");
    if (nth && atol(nth) > 0)
        faultNth = atol(nth);
}

static void Put(int fd, const char* text)
{
    size_t done = 0, n = strlen(text);
    while (done < n) {
        const long w = syscall(SYS_write, fd, text + done, n - done);
        if (w <= 0)
            return;
        done += (size_t)w;
    }
}

// The module and offset of a return address, or NULL when no wanted module holds it.
static const struct range* Where(uintptr_t addr)
{
    pthread_once(&once, Init);
    for (int i = 0; i < moduleCount; ++i)
        if (addr >= modules[i].start && addr < modules[i].end)
            return &modules[i];
    return NULL;
}

static void Record(const char* call, const struct range* m, uintptr_t off)
{
    if (recordFd < 0)
        return;
    const uintptr_t key = (off << 8) ^ (uintptr_t)(unsigned char)call[0] ^ ((uintptr_t)(unsigned char)call[1] << 4)
        ^ ((uintptr_t)(m - modules) << 60);
    size_t slot = (size_t)(key * 0x9E3779B97F4A7C15ull >> 52) % MAX_SITES;
    for (size_t i = 0; i < MAX_SITES; ++i, slot = (slot + 1) % MAX_SITES) {
        uintptr_t cur = atomic_load(&seen[slot]);
        if (cur == key + 1)
            return;
        if (cur == 0) {
            uintptr_t expected = 0;
            if (atomic_compare_exchange_strong(&seen[slot], &expected, key + 1))
                break;
            if (expected == key + 1)
                return;
        }
    }
    char line[160];
    snprintf(line, sizeof line, "%s %s 0x%lx\n", call, m->name, (unsigned long)off);
    Put(recordFd, line);
}

static const char* ErrName(void)
{
    if (faultShort)
        return "SHORT";
    for (size_t i = 0; i < sizeof errnoNames / sizeof errnoNames[0]; ++i)
        if (errnoNames[i].value == faultErrno && faultErrno)
            return errnoNames[i].name;
    for (size_t i = 0; i < sizeof gaiNames / sizeof gaiNames[0]; ++i)
        if (gaiNames[i].value == faultGai && faultGai)
            return gaiNames[i].name;
    return "?";
}

static void Fired(const char* call, int fd, const char* path)
{
    if (logFd < 0)
        return;
    char named[512] = "-";
    if (path)
        snprintf(named, sizeof named, "%s", path);
    else if (fd >= 0) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const long n = syscall(SYS_readlinkat, AT_FDCWD, link, named, sizeof named - 1);
        named[n > 0 ? n : 0] = 0;
        if (n <= 0)
            strcpy(named, "-");
    }
    char line[700];
    snprintf(line, sizeof line, "%s %s 0x%lx %s %s\n", call, siteModule, (unsigned long)siteOffset, ErrName(), named);
    Put(logFd, line);
}

// What to do with this call: 0 go on, 1 fail it, 2 shorten it. bytes is the
// count asked for (for the SHORT rule), or -1 for calls without one.
static int Decide(const char* call, void* ret, long bytes)
{
    const int saved = errno;
    const struct range* m = Where((uintptr_t)ret);
    int what = 0;
    if (m) {
        const uintptr_t off = (uintptr_t)ret - m->base;
        Record(call, m, off);
        if (siteCall[0] && !atomic_load(&fired) && off == siteOffset && strcmp(call, siteCall) == 0
            && strcmp(m->name, siteModule) == 0) {
            if (faultShort) {
                if (bytes >= 2 && atomic_fetch_add(&siteCalls, 1) + 1 == faultNth && !atomic_exchange(&fired, 1))
                    what = 2;
            } else if (atomic_fetch_add(&siteCalls, 1) + 1 == faultNth && !atomic_exchange(&fired, 1))
                what = 1;
        }
    }
    errno = saved;
    return what;
}

#define REAL(type, name, args) \
    static type(*real_##name) args; \
    if (!real_##name) \
        real_##name = (type(*) args)dlsym(RTLD_NEXT, #name);

#define FAIL_FD(call, fd, path) \
    do { \
        Fired(call, fd, path); \
        errno = faultErrno; \
        return -1; \
    } while (0)

// The mode that open and its kin take only when they may make a file; flags
// is the last named parameter.
#define MODE_ARG(flags, mode) \
    do { \
        if ((flags) & (O_CREAT | __O_TMPFILE)) { \
            va_list ap; \
            va_start(ap, flags); \
            mode = va_arg(ap, mode_t); \
            va_end(ap); \
        } \
    } while (0)

// A transfer at this site: failed (the wrapper returns -1), or its count
// halved for a short read or write, or left alone.
#define FAIL_OR_SHORTEN(call, fd, count) \
    do { \
        const int what = Decide(call, __builtin_return_address(0), (long)(count)); \
        if (what == 1) \
            FAIL_FD(call, fd, NULL); \
        if (what == 2) { \
            Fired(call, fd, NULL); \
            (count) /= 2; \
        } \
    } while (0)

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    REAL(int, open, (const char*, int, ...));
    if (Decide("open", __builtin_return_address(0), -1) == 1)
        FAIL_FD("open", -1, path);
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    REAL(int, open64, (const char*, int, ...));
    if (Decide("open", __builtin_return_address(0), -1) == 1)
        FAIL_FD("open", -1, path);
    return real_open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    REAL(int, openat, (int, const char*, int, ...));
    if (Decide("openat", __builtin_return_address(0), -1) == 1)
        FAIL_FD("openat", -1, path);
    return real_openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    REAL(int, openat64, (int, const char*, int, ...));
    if (Decide("openat", __builtin_return_address(0), -1) == 1)
        FAIL_FD("openat", -1, path);
    return real_openat64(dir, path, flags, mode);
}

ssize_t read(int fd, void* buf, size_t count)
{
    REAL(ssize_t, read, (int, void*, size_t));
    FAIL_OR_SHORTEN("read", fd, count);
    return real_read(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count)
{
    REAL(ssize_t, write, (int, const void*, size_t));
    FAIL_OR_SHORTEN("write", fd, count);
    return real_write(fd, buf, count);
}

ssize_t send(int fd, const void* buf, size_t count, int flags)
{
    REAL(ssize_t, send, (int, const void*, size_t, int));
    FAIL_OR_SHORTEN("send", fd, count);
    return real_send(fd, buf, count, flags);
}

ssize_t recv(int fd, void* buf, size_t count, int flags)
{
    REAL(ssize_t, recv, (int, void*, size_t, int));
    FAIL_OR_SHORTEN("recv", fd, count);
    return real_recv(fd, buf, count, flags);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    REAL(int, ioctl, (int, unsigned long, ...));
    if (Decide("ioctl", __builtin_return_address(0), -1) == 1)
        FAIL_FD("ioctl", fd, NULL);
    return real_ioctl(fd, request, arg);
}

int poll(struct pollfd* fds, nfds_t n, int timeout)
{
    REAL(int, poll, (struct pollfd*, nfds_t, int));
    if (Decide("poll", __builtin_return_address(0), -1) == 1)
        FAIL_FD("poll", n ? fds[0].fd : -1, NULL);
    return real_poll(fds, n, timeout);
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    REAL(int, ppoll, (struct pollfd*, nfds_t, const struct timespec*, const sigset_t*));
    if (Decide("ppoll", __builtin_return_address(0), -1) == 1)
        FAIL_FD("ppoll", n ? fds[0].fd : -1, NULL);
    return real_ppoll(fds, n, timeout, mask);
}

int epoll_wait(int ep, struct epoll_event* events, int max, int timeout)
{
    REAL(int, epoll_wait, (int, struct epoll_event*, int, int));
    if (Decide("epoll_wait", __builtin_return_address(0), -1) == 1)
        FAIL_FD("epoll_wait", ep, NULL);
    return real_epoll_wait(ep, events, max, timeout);
}

int fsync(int fd)
{
    REAL(int, fsync, (int));
    if (Decide("fsync", __builtin_return_address(0), -1) == 1)
        FAIL_FD("fsync", fd, NULL);
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(int, fdatasync, (int));
    if (Decide("fdatasync", __builtin_return_address(0), -1) == 1)
        FAIL_FD("fdatasync", fd, NULL);
    return real_fdatasync(fd);
}

int rename(const char* from, const char* to)
{
    REAL(int, rename, (const char*, const char*));
    if (Decide("rename", __builtin_return_address(0), -1) == 1)
        FAIL_FD("rename", -1, to);
    return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    REAL(int, renameat, (int, const char*, int, const char*));
    if (Decide("renameat", __builtin_return_address(0), -1) == 1)
        FAIL_FD("renameat", -1, to);
    return real_renameat(fromDir, from, toDir, to);
}

int flock(int fd, int op)
{
    REAL(int, flock, (int, int));
    if (Decide("flock", __builtin_return_address(0), -1) == 1)
        FAIL_FD("flock", fd, NULL);
    return real_flock(fd, op);
}

int connect(int fd, const struct sockaddr* addr, socklen_t len)
{
    REAL(int, connect, (int, const struct sockaddr*, socklen_t));
    if (Decide("connect", __builtin_return_address(0), -1) == 1)
        FAIL_FD("connect", -1, NULL);
    return real_connect(fd, addr, len);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    REAL(int, getaddrinfo, (const char*, const char*, const struct addrinfo*, struct addrinfo**));
    if (Decide("getaddrinfo", __builtin_return_address(0), -1) == 1) {
        Fired("getaddrinfo", -1, node);
        if (faultGai) {
            if (faultGai == EAI_SYSTEM)
                errno = EMFILE;
            return faultGai;
        }
        errno = faultErrno;
        return EAI_SYSTEM;
    }
    return real_getaddrinfo(node, service, hints, res);
}

int tcgetattr(int fd, struct termios* t)
{
    REAL(int, tcgetattr, (int, struct termios*));
    if (Decide("tcgetattr", __builtin_return_address(0), -1) == 1)
        FAIL_FD("tcgetattr", fd, NULL);
    return real_tcgetattr(fd, t);
}

int tcsetattr(int fd, int when, const struct termios* t)
{
    REAL(int, tcsetattr, (int, int, const struct termios*));
    if (Decide("tcsetattr", __builtin_return_address(0), -1) == 1)
        FAIL_FD("tcsetattr", fd, NULL);
    return real_tcsetattr(fd, when, t);
}

int tcflush(int fd, int queue)
{
    REAL(int, tcflush, (int, int));
    if (Decide("tcflush", __builtin_return_address(0), -1) == 1)
        FAIL_FD("tcflush", fd, NULL);
    return real_tcflush(fd, queue);
}

int tcdrain(int fd)
{
    REAL(int, tcdrain, (int));
    if (Decide("tcdrain", __builtin_return_address(0), -1) == 1)
        FAIL_FD("tcdrain", fd, NULL);
    return real_tcdrain(fd);
}
