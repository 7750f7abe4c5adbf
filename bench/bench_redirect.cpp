// SPDX-License-Identifier: GPL-3.0-or-later
// The redirection module's costs, each beside a baseline measured in the same
// run, rounds interleaved so that load on the machine hits all alike:
//   module_start_overhead_ms   /bin/true with the module preloaded, over none
//                              (and Debian's libtorsocks.so the same way)
//   unlisted_transfer_cpu_ratio  100 MB over loopback by a program the rules
//                              do not list (curl), module over none, in the
//                              processor time of the child (wall time varies
//                              too much between runs to tell)
//   unlisted_connect_overhead_us  one loopback connect and close in a program
//                              not listed, module over none
//   listed_vs_torsocks_ratio   100 MB by a listed curl through a loopback
//                              SOCKS5 server, ours over torsocks
//   owner_check_ms             what the check of the SOCKS port's owner adds
//                              to a listed connect, with 1,000 other TCP
//                              sockets open (and the /proc/net/tcp reading
//                              it falls back to, owner_check_table_ms)
// Runs in a mount namespace of its own (a private /run/user for the blocks it
// writes), so it needs root or a user namespace: tools/setup/netns runs it.
// Its blocks carry a shared-memory tag of its own and are removed at the end,
// whatever happened. A run whose listed transfers did not all go through the
// proxy prints no listed figures and fails.
#include "benchstats.h"
#include "httpserver.h"
#include "loopbacksocket.h"
#include "redirectfixture.h"
#include "samples.h"
#include "socksserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include "redirect/module/cvr.h"
}

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

using namespace redirectfixture;

static const char *const TorsocksLibrary = "/usr/lib/x86_64-linux-gnu/torsocks/libtorsocks.so";

static double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Variant
{
    explicit Variant(std::vector<std::string> e) : env(std::move(e)) {}
    std::vector<std::string> env;
    std::vector<double> times;
    std::vector<double> cpu; // user + system time of the child, ms
};

// The environment without LD_PRELOAD and TORSOCKS_*, plus extra.
static std::vector<std::string> environment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("TORSOCKS_", 0) != 0)
            env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Wall time of one run in ms, -1 when it failed; its processor time in *cpu.
static double timedRun(const std::vector<std::string> &argv, const std::vector<std::string> &env, double *cpu)
{
    std::vector<char *> a, e;
    for (const std::string &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string &s : env)
        e.push_back(const_cast<char *>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const double start = nowMs();
    pid_t pid;
    int r = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0)
        return -1;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const double t = nowMs() - start;
    *cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Best of the runs: on a shared machine the other load only ever adds.
static double best(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// The blocks of this run go when it ends, however it ends.
struct BlockCleanup
{
    explicit BlockCleanup(std::string t) : tag(std::move(t)) {}
    ~BlockCleanup()
    {
        removeConfigBlock(geteuid());
        bench::removeTaggedBlocks(tag);
    }
    std::string tag;
};

// Runs every variant rounds times, in a rotating order.
static bool measure(std::vector<Variant *> variants, const std::vector<std::string> &argv, int rounds)
{
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < variants.size(); ++k) {
            Variant *v = variants[(k + r) % variants.size()];
            double cpu = 0;
            const double t = timedRun(argv, v->env, &cpu);
            if (t < 0) {
                fprintf(stderr, "bench_redirect: %s failed\n", argv[0].c_str());
                return false;
            }
            v->times.push_back(t);
            v->cpu.push_back(cpu);
        }
    }
    return true;
}

int main(int argc, char **argv)
{
    // Copied into every child's environment: the module meets our blocks only.
    const std::string tag = bench::shmTag("benchredirect");
    setenv("CORVANE_SHM_TAG", tag.c_str(), 1);
    const BlockCleanup cleanup(tag);
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString why = isolate(tmp.path());
    if (!why.isEmpty()) {
        fprintf(stderr, "bench_redirect: %s\n", qPrintable(why));
        return 1;
    }
    const std::string module = modulePath().toStdString();
    if (!QFile::exists(modulePath()) || !QFile::exists(TorsocksLibrary)) {
        fprintf(stderr, "bench_redirect: needs %s and %s\n", module.c_str(), TorsocksLibrary);
        return 1;
    }

    // Transfers: the servers on one processor, the client on another, so
    // that where the scheduler puts them does not decide the figure.
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string clientCpu = std::to_string(cpus > 1 ? cpus - 1 : 0);
    cpu_set_t serverSet;
    CPU_ZERO(&serverSet);
    CPU_SET(cpus > 1 ? cpus - 2 : 0, &serverSet);

    const uint64_t size = 100ull * 1000 * 1000;
    HttpServer web;
    SocksServer socks;
    sched_setaffinity(0, sizeof serverSet, &serverSet);
    if (!web.start(size) || !socks.start(web.port()))
        return 1;
    // The program is running and connected; the rules list curl only in the
    // third benchmark.
    ConfigBlock block;
    block.proxyPort = socks.port();
    block.rules = QStringList{"firefox.exe", "chrome.exe"};
    if (!writeConfigBlock(block, geteuid(), geteuid()))
        return 1;

    // Start-up.
    Variant none(environment({})), ours(environment({"LD_PRELOAD=" + module})),
        torsocks(environment({std::string("LD_PRELOAD=") + TorsocksLibrary}));
    const int starts = argc > 1 ? atoi(argv[1]) : 600;
    if (!measure({&none, &ours, &torsocks}, {"/bin/true"}, starts))
        return 1;
    const double base = median(none.times);
    printf("BENCH true_start_ms %.4f ms\n", base);
    printf("BENCH module_start_overhead_ms %.4f ms\n", median(ours.times) - base);
    printf("BENCH torsocks_start_overhead_ms %.4f ms\n", median(torsocks.times) - base);
    fflush(stdout);

    // An unlisted program's transfer.
    const std::string port = std::to_string(web.port());
    const std::vector<std::string> direct{"taskset", "-c", clientCpu,   "curl",
                                          "-s",      "-o", "/dev/null", "http://127.0.0.1:" + port + "/"};
    Variant plain(environment({})), loaded(environment({"LD_PRELOAD=" + module}));
    const int transfers = argc > 2 ? atoi(argv[2]) : 41;
    if (!measure({&plain, &loaded}, direct, transfers))
        return 1;
    printf("BENCH unlisted_transfer_ms %.1f ms\n", best(plain.times));
    printf("BENCH unlisted_transfer_cpu_ratio %.4f x\n", median(loaded.cpu) / median(plain.cpu));
    fflush(stdout);

    // An unlisted program's connections, timed inside the program.
    const int pairs = 20000;
    std::vector<double> bare, withModule;
    for (int r = 0; r < transfers; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool on = (k + r) % 2 == 1;
            const Run run = redirectfixture::run(REDIRECTPROBE_PATH, {"connects", QString::number(pairs)}, on);
            bool ok = false;
            const double us = run.out.trimmed().toDouble(&ok);
            if (run.exitCode != 0 || !ok) {
                fprintf(stderr, "bench_redirect: the connect probe failed\n");
                return 1;
            }
            (on ? withModule : bare).push_back(us);
        }
    }
    printf("BENCH unlisted_connect_us %.3f us\n", best(bare));
    printf("BENCH unlisted_connect_overhead_us %.3f us\n", best(withModule) - best(bare));
    fflush(stdout);

    // A listed program's transfer through the proxy: ours hands the name to
    // the proxy, torsocks resolves it through the proxy first.
    block.rules = QStringList{"curl"};
    if (!writeConfigBlock(block, geteuid(), geteuid()))
        return 1;
    const std::vector<std::string> byName{"taskset", "-c", clientCpu,   "curl",
                                          "-s",      "-o", "/dev/null", "http://bench.test:" + port + "/"};
    Variant viaOurs(environment({"LD_PRELOAD=" + module})),
        viaTorsocks(environment({std::string("LD_PRELOAD=") + TorsocksLibrary, "TORSOCKS_TOR_ADDRESS=127.0.0.1",
                                 "TORSOCKS_TOR_PORT=" + std::to_string(socks.port())}));
    if (!measure({&viaOurs, &viaTorsocks}, byName, transfers))
        return 1;
    if (socks.connectionCount() != 2 * transfers + transfers) {
        // Every run of ours is one CONNECT; torsocks adds one RESOLVE each.
        // Fewer: some transfer went direct, and timing it says nothing.
        fprintf(stderr, "bench_redirect: %d proxy connections, expected %d; no listed figures\n",
                socks.connectionCount(), 3 * transfers);
        return 1;
    }
    printf("BENCH listed_transfer_ms %.1f ms\n", best(viaOurs.times));
    printf("BENCH torsocks_transfer_ms %.1f ms\n", best(viaTorsocks.times));
    printf("BENCH listed_vs_torsocks_ratio %.4f x\n", best(viaOurs.times) / best(viaTorsocks.times));
    printf("BENCH listed_vs_torsocks_cpu_ratio %.4f x\n", median(viaOurs.cpu) / median(viaTorsocks.cpu));
    fflush(stdout);

    // The owner check: 1,000 other TCP sockets open (connected pairs).
    std::vector<int> others;
    uint16_t otherPort = 0;
    const int otherListener = loopback::listenAny(&otherPort);
    while (otherListener >= 0 && others.size() < 1000) {
        const int c = loopback::connectTo(otherPort);
        const int a = c >= 0 ? accept(otherListener, nullptr, nullptr) : -1;
        if (a < 0)
            break;
        others.push_back(c);
        others.push_back(a);
    }
    cvr_proxy proxy = {};
    proxy.family = AF_INET;
    proxy.v4.sin_family = AF_INET;
    proxy.v4.sin_port = htons(socks.port());
    proxy.v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    proxy.v6.sin6_family = AF_INET6;
    proxy.v6.sin6_port = proxy.v4.sin_port;
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &proxy.v6.sin6_addr);
    std::vector<double> checks, tables;
    for (int i = 0; i < 2000; ++i) {
        double t = nowMs();
        const int owned = cvr_proxy_owned(&proxy);
        checks.push_back(nowMs() - t);
        t = nowMs();
        const int byTable = cvr_proxy_owned_by_table(&proxy);
        tables.push_back(nowMs() - t);
        if (owned != 1 || byTable != 1) {
            fprintf(stderr, "bench_redirect: our own proxy was not found ours\n");
            return 1;
        }
    }
    printf("BENCH owner_check_sockets %zu sockets\n", others.size());
    printf("BENCH owner_check_ms %.4f ms\n", median(checks));
    printf("BENCH owner_check_table_ms %.4f ms\n", median(tables));
    for (int fd : others)
        close(fd);
    if (otherListener >= 0)
        close(otherListener);
    return 0;
}
