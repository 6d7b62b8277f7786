// Work storage of the running thread, for computations that run on the
// fork-join pool's workers as well as on the window thread.
//
// The storage belongs to one store per kind for the whole process, not to
// the thread: a thread takes a piece on first use and hands it back when it
// ends, for the next thread to take. So the memory is made once per thread
// running at the same time (not once per thread ever started, as pools come
// and go with the instrument objects), and it is always reachable from the
// store, which a leak checker scanning the process sees; storage that only
// a thread's own variables point to is missed by such a scan while the
// thread runs.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

template <class T>
class TThreadScratch {
public:
    // The running thread's piece, made on its first use (T default-constructed).
    static T& Get() {
        thread_local Lease lease;
        if (!lease.piece) lease.piece = Store().Take();
        return *lease.piece;
    }

private:
    struct Pieces {
        std::mutex mutex;
        std::vector<std::unique_ptr<T>> all;
        std::vector<T*> free;

        T* Take() {
            std::lock_guard<std::mutex> lock(mutex);
            if (!free.empty()) {
                T* piece = free.back();
                free.pop_back();
                return piece;
            }
            all.push_back(std::make_unique<T>());
            return all.back().get();
        }
        void Give(T* piece) {
            std::lock_guard<std::mutex> lock(mutex);
            free.push_back(piece);
        }
    };
    // Never destroyed: a thread may end after the process's static objects.
    static Pieces& Store() {
        static Pieces* const store = new Pieces;
        return *store;
    }
    struct Lease {
        T* piece = nullptr;
        ~Lease() {
            if (piece) Store().Give(piece);
        }
    };
};
