// The fork-join pool of the engine: every job once, all done before Run
// returns, jobs really side by side, failures handed to the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/ForkJoinPool.h"
#include "engine/ThreadScratch.h"

TEST(ForkJoinPool, EveryJobRunsOnceAndAllAreDoneWhenRunReturns) {
    TForkJoinPool pool(4);
    EXPECT_EQ(pool.Threads(), 4);
    for (int count : {1, 3, 4, 37}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        for (int round = 0; round < 20; ++round) pool.Run(count, [&](int i) { ++runs[size_t(i)]; });
        for (int i = 0; i < count; ++i) EXPECT_EQ(runs[size_t(i)].load(), 20) << count << " " << i;
    }
}

TEST(ForkJoinPool, OneThreadRunsTheJobsInOrderOnTheCaller) {
    TForkJoinPool pool(1);
    std::vector<int> order;
    const std::thread::id caller = std::this_thread::get_id();
    pool.Run(5, [&](int i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Four jobs that each wait for all four to have started can finish only
// when four threads run them side by side. The wait's bound is only for a
// pool that never starts the fourth: twenty seconds, which no busy machine
// comes near in starting four threads.
TEST(ForkJoinPool, JobsRunSideBySide) {
    TForkJoinPool pool(4);
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    std::atomic<int> metAll{0};
    pool.Run(4, [&](int) {
        std::unique_lock<std::mutex> lock(m);
        ++started;
        cv.notify_all();
        if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return started == 4; })) ++metAll;
    });
    EXPECT_EQ(metAll.load(), 4);
}

TEST(ForkJoinPool, AFailingJobIsThrownToTheCallerAfterTheOthersFinished) {
    TForkJoinPool pool(3);
    std::atomic<int> finished{0};
    try {
        pool.Run(10, [&](int i) {
            if (i == 7) throw std::runtime_error("seven");
            if (i == 4) throw std::runtime_error("four");
            ++finished;
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "four");
    }
    EXPECT_EQ(finished.load(), 8);
    // The pool still works afterwards.
    std::atomic<int> again{0};
    pool.Run(6, [&](int) { ++again; });
    EXPECT_EQ(again.load(), 6);
}

// Work storage of the running thread outlives the pools: pools come and go
// with the instrument objects, and their workers take the storage that
// ended workers handed back instead of making more.
namespace {
struct CountedPiece {
    static std::atomic<int> made;
    std::vector<int> data = std::vector<int>(1000);
    CountedPiece() { ++made; }
};
std::atomic<int> CountedPiece::made{0};
} // namespace

TEST(ThreadScratch, PiecesAreMadeOncePerThreadRunningAtATime) {
    constexpr int kThreads = 4;
    for (int pools = 0; pools < 10; ++pools) {
        TForkJoinPool pool(kThreads);
        std::atomic<int> running{0};
        std::mutex m;
        std::condition_variable allIn;
        // Every job holds until all threads run one, so that each thread
        // takes a piece while the others hold theirs.
        pool.Run(kThreads, [&](int) {
            TThreadScratch<CountedPiece>::Get().data[0] += 1;
            std::unique_lock<std::mutex> lock(m);
            if (++running == kThreads) allIn.notify_all();
            allIn.wait(lock, [&] { return running == kThreads; });
        });
    }
    // The calling thread keeps its piece; the workers' pieces went back.
    EXPECT_EQ(CountedPiece::made.load(), kThreads);
}
