#include "platform/workers.h"

#include <chrono>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kx {

namespace {

// How long a thread with nothing to do looks for more before it sleeps:
// the parts of a conversion follow one another within a fraction of a
// millisecond, and waking a sleeping thread can take longer than that.
constexpr auto SPIN = std::chrono::microseconds(500);

void pause() {
#ifdef __SSE2__
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until done() while looking often, then less eagerly. Now and then
// the thread gives way: a new thread starts on its maker's processor and is
// moved only later, and one that only paused there would keep its maker
// from going on for milliseconds.
template <class Done, class Sleep>
void waituntil(Done done, Sleep sleep) {
    const auto start = std::chrono::steady_clock::now();
    for (int spins = 1; !done(); ++spins) {
        if (spins % 64 != 0)
            pause();
        else if (std::chrono::steady_clock::now() - start > SPIN)
            sleep();
        else
            std::this_thread::yield();
    }
}

// The state word: the batch's number in the top bits, then its number of
// jobs, then the next job to take. A batch's number is only compared with
// the one a thread saw before, so that it may wrap.
constexpr int JOBBITS = 20;
constexpr uint64_t JOBMASK = (uint64_t(1) << JOBBITS) - 1;
constexpr int MAXBATCH = static_cast<int>(JOBMASK);
uint64_t batchof(uint64_t s) { return s >> (2 * JOBBITS); }
uint64_t nextbatch(uint64_t s) { return (batchof(s) + 1) & (~uint64_t(0) >> (2 * JOBBITS)); }
int countof(uint64_t s) { return static_cast<int>((s >> JOBBITS) & JOBMASK); }
int nextof(uint64_t s) { return static_cast<int>(s & JOBMASK); }
uint64_t stateof(uint64_t batch, int count) { return batch << (2 * JOBBITS) | static_cast<uint64_t>(count) << JOBBITS; }

}  // namespace

Workers::Workers(int threads) {
    for (int i = 1; i < threads; ++i) helpers_.emplace_back([this, i] { helper(i); });
}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        state_.store(stateof(nextbatch(state_.load()), 0));
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void Workers::helper(int thread) {
    uint64_t seen = 0;
    for (;;) {
        waituntil([&] { return batchof(state_.load(std::memory_order_acquire)) != seen; },
                  [&] {
                      std::unique_lock<std::mutex> lock(mutex_);
                      wake_.wait(lock, [&] { return batchof(state_.load()) != seen; });
                  });
        if (stopping_.load()) return;
        seen = batchof(state_.load(std::memory_order_acquire));
        work(seen, thread);
    }
}

void Workers::work(uint64_t batch, int thread) {
    for (;;) {
        // A batch that has ended (its last job taken, or a new one begun)
        // gives nothing more. The job taken is the batch's: the batch cannot
        // end, and its job change, before the job taken is finished.
        uint64_t s = state_.load(std::memory_order_acquire);
        if (batchof(s) != batch || nextof(s) >= countof(s)) return;
        if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) continue;
        const Job* job = job_.load(std::memory_order_acquire);
        if (!failed_.load(std::memory_order_acquire)) {
            try {
                (*job)(nextof(s), thread);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                failed_.store(true, std::memory_order_release);
            }
        }
        left_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void Workers::run(int n, const Job& job) {
    if (n <= MAXBATCH) return runbatch(n, job);
    // More jobs than a batch holds: in batches, the jobs keeping their
    // numbers.
    for (int from = 0; from < n; from += MAXBATCH)
        runbatch(std::min(MAXBATCH, n - from), [&](int k, int thread) { job(from + k, thread); });
}

void Workers::runbatch(int n, const Job& job) {
    if (n <= 0) return;
    uint64_t batch;
    {
        // Under the lock, so that no helper about to sleep misses it.
        std::lock_guard<std::mutex> lock(mutex_);
        job_.store(&job, std::memory_order_relaxed);
        failed_.store(false, std::memory_order_relaxed);
        failure_ = nullptr;
        left_.store(n, std::memory_order_relaxed);
        batch = nextbatch(state_.load());
        state_.store(stateof(batch, n), std::memory_order_release);
    }
    wake_.notify_all();
    work(batch, 0);
    // The others' last jobs.
    waituntil([&] { return left_.load(std::memory_order_acquire) == 0; }, [] { std::this_thread::yield(); });
    std::exception_ptr failed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed = failure_;
        failure_ = nullptr;
    }
    if (failed) std::rethrow_exception(failed);
}

int processors() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

Workers& keptworkers(int threads) {
    // Never destroyed, so never joined: the threads wait for work until
    // the process ends.
    static std::mutex mutex;
    static std::vector<Workers*> pools;
    threads = std::max(1, threads);
    std::lock_guard<std::mutex> lock(mutex);
    if (pools.size() <= static_cast<size_t>(threads)) pools.resize(static_cast<size_t>(threads) + 1, nullptr);
    Workers*& w = pools[static_cast<size_t>(threads)];
    if (!w) w = new Workers(threads);
    return *w;
}

size_t runcount(const Workers& w, size_t n) {
    const size_t size = std::max<size_t>(1, w.piecerecords);
    return (n + size - 1) / size;
}

void inruns(Workers& w, size_t n, const std::function<void(size_t run, size_t from, size_t to, int thread)>& job) {
    const size_t size = std::max<size_t>(1, w.piecerecords);
    w.run(static_cast<int>(runcount(w, n)), [&](int k, int thread) {
        const size_t from = static_cast<size_t>(k) * size;
        job(static_cast<size_t>(k), from, std::min(n, from + size), thread);
    });
}

void inorder(Workers& w, int n, const Workers::Job& make, const std::function<void(int)>& take, int ahead,
             const std::function<void()>& beside) {
    // Whichever thread finishes the piece that is due next takes it, and
    // every one after it that is done too; the others go on making pieces.
    // They go on only so far ahead of the piece due: writing the pieces on
    // one thread is slower than making them on all of them, and pieces
    // made far ahead of the writing wait in fresh memory, the whole output
    // in the end, instead of in the buffers of pieces already written.
    // Pieces are begun in their order, so the one due is always being made
    // and never waits. A make or take that fails ends the waiting (and
    // leaves the taking marked as busy, so that nothing after it is taken).
    if (ahead <= 0) ahead = inorderahead(w);
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<char> done(static_cast<size_t>(n), 0);
    std::atomic<int> due{0};
    std::atomic<bool> failed{false};
    bool taking = false;
    auto fail = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        moved.notify_all();
    };
    // beside is the second job handed out, so that a thread of its own
    // takes it at once while the first piece is made.
    const int besideat = beside ? std::min(1, n) : -1;
    w.run(besideat >= 0 ? n + 1 : n, [&](int job, int thread) {
        if (job == besideat) {
            try {
                beside();
            } catch (...) {
                fail();
                throw;
            }
            return;
        }
        const int k = besideat >= 0 && job > besideat ? job - 1 : job;
        // As the threads wait for work: waking one that sleeps takes
        // longer than the writing of a piece.
        auto maybegin = [&] { return failed.load() || k < due.load() + ahead; };
        waituntil(maybegin, [&] {
            std::unique_lock<std::mutex> lock(mutex);
            moved.wait(lock, maybegin);
        });
        try {
            make(k, thread);
        } catch (...) {
            fail();
            throw;
        }
        std::unique_lock<std::mutex> lock(mutex);
        done[static_cast<size_t>(k)] = 1;
        if (taking) return;
        taking = true;
        while (due.load() < n && done[static_cast<size_t>(due.load())]) {
            const int j = due.load();
            lock.unlock();
            try {
                take(j);
            } catch (...) {
                fail();
                throw;
            }
            lock.lock();
            ++due;
            moved.notify_all();
        }
        taking = false;
    });
}

namespace {

// The shared progress of a pipeline: pieces planned, begun, made and taken.
// Every access is sequentially consistent: a thread that finds the taking
// busy just after it made the piece due must know that the taker will see
// that piece when it looks again.
struct Pipeline {
    const Workers::Job& make;
    const std::function<void(int)>& take;
    const int slots;
    std::atomic<int> planned{0};  // pieces planned
    std::atomic<int> begun{0};    // pieces a thread has begun to make
    std::atomic<int> taken{0};    // pieces taken
    std::atomic<bool> planning{true};
    std::atomic<bool> taking{false};
    std::atomic<bool> failed{false};
    std::vector<std::atomic<int>> made;  // per room: 1 + the last piece made in it

    Pipeline(const Workers::Job& m, const std::function<void(int)>& t, int n)
        : make(m), take(t), slots(n), made(static_cast<size_t>(n)) {
        for (std::atomic<int>& d : made) d.store(0);
    }

    bool isdue(int k) const { return made[static_cast<size_t>(k % slots)].load() == k + 1; }
    // Takes the pieces that are due, unless another thread is taking: that
    // one looks again once it has stopped, so that no piece made while it
    // took is left behind.
    void takedue() {
        for (;;) {
            if (!isdue(taken.load()) || failed.load()) return;
            bool no = false;
            if (!taking.compare_exchange_strong(no, true)) return;
            for (int k = taken.load(); isdue(k); k = taken.load()) {
                try {
                    take(k);
                } catch (...) {
                    failed = true;
                    throw;
                }
                taken.store(k + 1);
            }
            taking.store(false);
        }
    }
    // Makes the next piece planned, if there is one no thread has begun.
    bool makeone(int thread) {
        int k = begun.load();
        do {
            if (k >= planned.load() || failed.load()) return false;
        } while (!begun.compare_exchange_weak(k, k + 1));
        try {
            make(k, thread);
        } catch (...) {
            failed = true;
            throw;
        }
        made[static_cast<size_t>(k % slots)].store(k + 1);
        takedue();
        return true;
    }
    // Makes pieces until the planning is over and every piece begun.
    void help(int thread) {
        while (!failed.load()) {
            if (makeone(thread)) continue;
            if (!planning.load() && begun.load() >= planned.load()) return;
            idle();
        }
    }
    // A thread with nothing to make gives way: new threads start on their
    // maker's processor and are spread out only later, and one that only
    // paused there would take turns with the planning or a maker at the
    // system's tick, milliseconds each.
    static void idle() { std::this_thread::yield(); }
    void runplanning(const std::function<bool(int)>& plan) {
        try {
            for (int k = 0; !failed.load(); ++k) {
                while (k >= taken.load() + slots && !failed.load())
                    if (!makeone(0)) idle();
                if (failed.load() || !plan(k)) break;
                planned.store(k + 1);
            }
        } catch (...) {
            failed = true;
            planning.store(false);
            throw;
        }
        planning.store(false);
    }
};

}  // namespace

void pipeline(Workers& w, int slots, const std::function<bool(int)>& plan, const Workers::Job& make,
              const std::function<void(int)>& take) {
    Pipeline p(make, take, std::max(1, slots));
    std::atomic<bool> plannerbegun{false};
    // One job for each thread: the caller's first one plans. A helper's
    // job ends only once the planning is over, so the caller always gets
    // one.
    w.run(w.threads(), [&](int, int thread) {
        if (thread == 0 && !plannerbegun.exchange(true)) p.runplanning(plan);
        p.help(thread);
    });
}

}  // namespace kx
