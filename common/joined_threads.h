// Worker threads that are joined whatever happens. A std::thread destroyed
// while it runs ends the program, as happens when the next thread cannot be
// started or the thread that started them is unwound: here the destructor
// first asks the running ones to stop, then waits for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "common/shearsim.h"

namespace shearsim {

// The threads worth running for `asked` jobs of `tasks` tasks: no more than
// the tasks, nor than the machine runs at once (more would only share its
// cores), and at least one.
inline int useful_threads(int asked, std::size_t tasks) {
    const auto cores = static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t threads = std::min({static_cast<std::size_t>(std::max(1, asked)), tasks, cores});
    return static_cast<int>(std::max<std::size_t>(1, threads));
}

class JoinedThreads {
public:
    // `ask_to_stop` makes the running work end soon; it may be called from
    // the destructor, so it must not throw.
    explicit JoinedThreads(std::function<void()> ask_to_stop) : ask_to_stop_(std::move(ask_to_stop)) {}
    ~JoinedThreads() {
        if (threads_.empty()) return;
        ask_to_stop_();
        join();
    }
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;

    // Starts a thread running `work`. When the system cannot start one, asks
    // the running ones to stop, waits for them and throws RunStopped (status
    // 1) saying what the threads were for.
    void start(std::function<void()> work, const std::string& what) {
        try {
            threads_.emplace_back(std::move(work));
        } catch (const std::exception& error) {
            const std::size_t running = threads_.size();
            ask_to_stop_();
            join();
            throw RunStopped{status_input_error, "cannot start thread " + std::to_string(running + 1) + " for " +
                                                     what + " (" + error.what() + "); ask for fewer jobs"};
        }
    }

    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    std::function<void()> ask_to_stop_;
    std::vector<std::thread> threads_;
};

}  // namespace shearsim
