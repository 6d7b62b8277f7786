// A small pool of worker threads for fork-join work inside one call: Run
// hands out jobs 0 .. count - 1 to the workers and the calling thread and
// returns only when every job has finished, so the caller's order of events
// is unchanged and nothing else runs on its thread meanwhile. Jobs must
// touch only data of their own (no widgets, no services).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TForkJoinPool {
public:
    // threads: the calling thread plus threads - 1 workers (at least one in
    // all; one runs every job on the caller, in order).
    explicit TForkJoinPool(int threads);
    ~TForkJoinPool();
    TForkJoinPool(const TForkJoinPool&) = delete;
    TForkJoinPool& operator=(const TForkJoinPool&) = delete;

    int Threads() const { return int(workers_.size()) + 1; }
    // Runs job(i) once for every i < count and waits for all. An exception
    // of a job is thrown here after all have finished (that of the lowest
    // index when several fail).
    void Run(int count, const std::function<void(int)>& job);

    // The processor count this process may use, at least 1.
    static int AvailableThreads();

private:
    void WorkerLoop();
    void Drain();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    int busyWorkers_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::exception_ptr> errors_;
};
