// Start-up time: from exec to the first mapped window, the program against a
// bare Qt Widgets window (a dialog with one label, same Qt, same flags).
//
//   xvfb-run -n 161 -s '-screen 0 1280x1024x24' build/bench/startup/bench_startup
//
// Each iteration is one pair, the two programs started one after the other in
// alternating order, so that a machine whose load changes slowly weighs on
// both alike. The programs run on the display in DISPLAY with private XDG
// folders (the program's settings, log and lock start empty and stay for the
// whole run, as for a user who starts it again). The first pair warms the
// file cache and is not counted. KP_STARTUP_PAIRS sets the number of pairs
// (default 30). The summary prints the medians, their ratio and the load
// average the run saw.
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMapTimeout = std::chrono::seconds(30);

// The X connection that sees every top-level window being mapped.
class MapWatcher {
public:
    MapWatcher()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            free(atom);
        }
        xcb_flush(m_connection);
        m_ok = m_pidAtom != XCB_NONE;
    }
    ~MapWatcher() { xcb_disconnect(m_connection); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool Ok() const { return m_ok; }

    // Waits until a top-level window of `pid` is mapped; returns when, or
    // nothing when the process ended or the time-out passed first.
    std::optional<Clock::time_point> WaitForMap(pid_t pid)
    {
        const Clock::time_point deadline = Clock::now() + kMapTimeout;
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const Clock::time_point when = Clock::now();
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                free(event);
                if (mapped && WindowPid(window) == pid)
                    return when;
            }
            if (xcb_connection_has_error(m_connection))
                return std::nullopt;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return std::nullopt;
            poll(&fd, 1, 100);
        }
        return std::nullopt;
    }

private:
    pid_t WindowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
    bool m_ok = false;
};

// Private XDG folders, the same for both programs; removed at the end.
class Environment {
public:
    Environment()
    {
        char folder[] = "/tmp/kp-startup-bench-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_root = folder;
        const std::pair<const char*, const char*> folders[] = {
            {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},      {"XDG_STATE_HOME", "state"},
            {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CONFIG_DIRS", "etc-xdg"},
        };
        for (const auto& [variable, name] : folders) {
            const std::filesystem::path path = m_root / name;
            std::filesystem::create_directory(path);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            m_overrides.push_back(std::string(variable) + "=" + path.string());
        }
        m_overrides.push_back("QT_QPA_PLATFORM=xcb");
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const bool replaced = std::any_of(m_overrides.begin(), m_overrides.end(), [&](const std::string& o) {
                return entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
            });
            if (!replaced)
                m_entries.push_back(entry);
        }
        m_entries.insert(m_entries.end(), m_overrides.begin(), m_overrides.end());
        for (std::string& entry : m_entries)
            m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
    }
    ~Environment()
    {
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool Ok() const { return !m_root.empty(); }
    char** Pointers() { return m_pointers.data(); }

private:
    std::filesystem::path m_root;
    std::vector<std::string> m_overrides;
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// One start: exec to the first mapped window, in seconds. The program is then
// asked to end (SIGTERM: a normal shut-down) and waited for, so the next
// start finds no running copy.
std::optional<double> TimeStart(MapWatcher& watcher, Environment& environment, const char* program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    const Clock::time_point start = Clock::now();
    const int error = posix_spawn(&pid, program, &actions, nullptr, argv, environment.Pointers());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    const std::optional<Clock::time_point> mapped = watcher.WaitForMap(pid);
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!mapped)
        return std::nullopt;
    return std::chrono::duration<double>(*mapped - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(q * double(values.size() - 1) + 0.5)];
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Results {
    std::vector<double> program;
    std::vector<double> bare;
    std::string loadBefore;
    std::string loadAfter;
};
Results g_results;

void BM_StartupPairs(benchmark::State& state)
{
    MapWatcher watcher;
    if (!watcher.Ok()) {
        state.SkipWithError("no X display: run under xvfb-run or with DISPLAY set");
        return;
    }
    Environment environment;
    if (!environment.Ok()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Warm-up: the file cache, the program's first settings.
    if (!TimeStart(watcher, environment, KP_BARE_WINDOW_PATH) || !TimeStart(watcher, environment, KP_PROGRAM_PATH)) {
        state.SkipWithError("a program did not map a window");
        return;
    }
    g_results.loadBefore = LoadAverage();
    bool programFirst = false;
    for (auto _ : state) {
        std::optional<double> program, bare;
        if (programFirst) {
            program = TimeStart(watcher, environment, KP_PROGRAM_PATH);
            bare = TimeStart(watcher, environment, KP_BARE_WINDOW_PATH);
        } else {
            bare = TimeStart(watcher, environment, KP_BARE_WINDOW_PATH);
            program = TimeStart(watcher, environment, KP_PROGRAM_PATH);
        }
        programFirst = !programFirst;
        if (!program || !bare) {
            state.SkipWithError("a program did not map a window");
            return;
        }
        g_results.program.push_back(*program);
        g_results.bare.push_back(*bare);
        state.SetIterationTime(*program);
    }
    g_results.loadAfter = LoadAverage();
    const double programMedian = Median(g_results.program);
    const double bareMedian = Median(g_results.bare);
    state.counters["program_ms"] = programMedian * 1000;
    state.counters["bare_ms"] = bareMedian * 1000;
    state.counters["ratio"] = programMedian / bareMedian;
}

int PairCount()
{
    const char* text = std::getenv("KP_STARTUP_PAIRS");
    const int pairs = text ? std::atoi(text) : 30;
    return pairs > 0 ? pairs : 30;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("BM_StartupPairs", BM_StartupPairs)
        ->Iterations(PairCount())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_results.program.empty())
        return 1;
    const auto& p = g_results.program;
    const auto& b = g_results.bare;
    std::printf("\nexec to first mapped window, %zu alternating pairs\n", p.size());
    std::printf("  program      median %.1f ms  (quartiles %.1f .. %.1f ms)\n", Median(p) * 1000,
                Quantile(p, 0.25) * 1000, Quantile(p, 0.75) * 1000);
    std::printf("  bare window  median %.1f ms  (quartiles %.1f .. %.1f ms)\n", Median(b) * 1000,
                Quantile(b, 0.25) * 1000, Quantile(b, 0.75) * 1000);
    std::vector<double> pairRatios;
    for (std::size_t i = 0; i < p.size(); ++i)
        pairRatios.push_back(p[i] / b[i]);
    std::printf("  ratio %.2f (program median / bare window median); median of the pairs' ratios %.2f\n",
                Median(p) / Median(b), Median(pairRatios));
    std::printf("  load average: %s before, %s after\n", g_results.loadBefore.c_str(), g_results.loadAfter.c_str());
    return 0;
}
