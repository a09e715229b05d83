#include "ProcessMessages.h"

#include <QCoreApplication>
#include <chrono>
#include <map>

namespace kestrova {
namespace {

using Clock = std::chrono::steady_clock;

struct YieldState {
    // About a frame's slice: input is handled promptly, and a long command spends little of its
    // time in the event loop.
    std::chrono::nanoseconds interval = std::chrono::milliseconds(10);
    Clock::time_point lastService = Clock::now();
    std::uint64_t epoch = 0;
    std::uint64_t calls = 0;  // ProcessMessages() calls without a hook
    std::function<void()> hook;
    std::map<int, std::function<void()>> listeners;
    int nextListenerId = 1;
};

YieldState& State() {
    static YieldState state;
    return state;
}

}  // namespace

void ServiceEvents() {
    YieldState& s = State();
    // Copy: a listener may remove itself or others while they run.
    const auto listeners = s.listeners;
    for (const auto& [id, listener] : listeners) listener();
    ++s.epoch;
    s.lastService = Clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    s.lastService = Clock::now();
}

void ProcessMessages() {
    YieldState& s = State();
    if (s.hook) {
        ++s.epoch;
        // Copy: the hook may replace itself.
        auto hook = s.hook;
        hook();
        return;
    }
    // Reading the clock costs tens of nanoseconds on a VM, as much as a whole row: it is read
    // at every eighth call only. Each call comes after one bounded step (a line, a row), so
    // eight of them stay far below a frame.
    if ((++s.calls & 7) != 0) return;
    if (Clock::now() - s.lastService < s.interval)
        return;
    ServiceEvents();
}

std::uint64_t ServiceEpoch() { return State().epoch; }

void SetYieldHook(std::function<void()> hook) { State().hook = std::move(hook); }

int AddPreServiceListener(std::function<void()> listener) {
    YieldState& s = State();
    const int id = s.nextListenerId++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

void RemovePreServiceListener(int id) { State().listeners.erase(id); }

}  // namespace kestrova
