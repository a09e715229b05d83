#pragma once
// Work split over the machine's cores: the summary of a month of a large crawl history counts
// millions of visits, which one core does in seconds. Qt-free.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova::insight {

// Threads worth starting for work that keeps each busy: the cores, at most 16.
inline std::size_t WorkerCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

// Calls task(i) for every i below `count`, on up to `threads` threads at once (the calling one
// among them), each taking the next i as it is free. Returns when every call has returned; the
// first exception thrown is thrown again then, and the calls not yet begun are not made.
template <typename Task>
void RunInParallel(std::size_t count, std::size_t threads, Task&& task) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto work = [&] {
        for (std::size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed.store(true);
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t started = std::min(count, std::max<std::size_t>(threads, 1)) - (count > 0);
    helpers.reserve(started);
    try {
        for (std::size_t i = 0; i < started; ++i) helpers.emplace_back(work);
    } catch (...) {  // no thread to be had: the ones started and this one do the work
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace kestrova::insight
