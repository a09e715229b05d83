#pragma once
// ProcessMessages: lets the window process its pending events in the middle of a command.
//
// The commands call it after every line they examine and every row they add, so a long command
// keeps the window alive and other commands can run nested inside it. Servicing Qt's event loop
// costs microseconds when nothing is pending and milliseconds when the visible list repaints, so
// a call services the loop only when about a frame's slice (10 ms) has passed since the last
// service; otherwise it costs a counter, and a clock read at every eighth call. Every event is
// still processed at one of these points, between two lines or two rows, never inside one.

#include <cstdint>
#include <functional>

namespace kestrova {

// The yield itself. Services the event loop when due.
void ProcessMessages();

// Services the event loop now, whatever the time since the last service.
void ServiceEvents();

// Incremented at every service of the event loop. A command that caches what the user can
// change (the text of an edit box) re-reads it when the epoch has moved on.
std::uint64_t ServiceEpoch();

// Test seam: when set, every ProcessMessages() call runs `hook` instead of the timed service.
// The hook may run commands (they nest as they would inside a real service) and may call
// ServiceEvents(). Pass nullptr to restore the real yield.
void SetYieldHook(std::function<void()> hook);

// Run just before each service of the event loop, so that lists can publish the rows added
// since the last service before anything paints. Returns an id for RemovePreServiceListener.
int AddPreServiceListener(std::function<void()> listener);
void RemovePreServiceListener(int id);

}  // namespace kestrova
