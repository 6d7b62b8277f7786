/*
 * Runs a batch of indexed jobs on the calling thread and the worker threads together. Run
 * publishes the job, the count and a new generation under the mutex, then wakes the workers. Every
 * thread then claims indices from the shared atomic counter until it passes count. Each worker
 * counts busyWorkers_ down, and the last one wakes Run, which rethrows the stored exception with
 * the lowest index.
 */
#include "engine/ForkJoinPool.h"

#include <QThread>

TForkJoinPool::TForkJoinPool(int threads) {
    // A threads value of 1 or less starts no workers, so Run does every job on the caller.
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

TForkJoinPool::~TForkJoinPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

int TForkJoinPool::AvailableThreads() {
    const int n = QThread::idealThreadCount();
    return n < 1 ? 1 : n;
}

void TForkJoinPool::Drain() {
    // fetch_add hands each index to exactly one thread.
    for (int i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
        try {
            (*job_)(i);
        } catch (...) {
            // Each index has its own slot, sized in Run, so no lock is needed.
            errors_[size_t(i)] = std::current_exception();
        }
    }
}

void TForkJoinPool::WorkerLoop() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Comparing generations makes a worker join each batch once, even after a spurious wake.
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        lock.unlock();
        Drain();
        lock.lock();
        if (--busyWorkers_ == 0) finished_.notify_one();
    }
}

void TForkJoinPool::Run(int count, const std::function<void(int)>& job) {
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) job(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        next_.store(0);
        errors_.assign(size_t(count), nullptr);
        // Every worker is counted because each one wakes and counts down, even when no index is
        // left for it.
        busyWorkers_ = int(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    Drain();
    std::exception_ptr first;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return busyWorkers_ == 0; });
        // The job is referenced only until every worker has finished.
        job_ = nullptr;
        for (const std::exception_ptr& e : errors_)
            if (e) {
                first = e;
                break;
            }
    }
    if (first) std::rethrow_exception(first);
}
