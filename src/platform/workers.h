// Threads for the parts of a conversion that split into pieces: the input
// cut into pieces at record lines, each read on its own; loops over the
// records in runs; the output made in pieces and written in their order.
//
// A piece's work touches only what belongs to that piece (its records, its
// arena, its list of losses); what the pieces give is put together in the
// pieces' order afterwards, so that the output, the report and the summary
// are the same whatever the number of threads.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {

class Workers {
public:
    // A job: its number, and the thread it runs on (0 the caller's, then
    // 1, 2 ... the helpers'), so that it can use what that thread owns.
    using Job = std::function<void(int job, int thread)>;

    // threads in all, the caller's among them; 1 runs everything on the
    // caller's thread.
    explicit Workers(int threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int threads() const { return static_cast<int>(helpers_.size()) + 1; }
    // How finely the work is cut: an input into pieces of at least
    // piecebytes (one for each thread at most), records into runs of
    // piecerecords. Small enough for the threads to share the work evenly,
    // large enough that each piece is worth handing over (tests make them
    // tiny, to cut small files too).
    size_t piecebytes = size_t(1) << 18;
    size_t piecerecords = 256;
    // The number of pieces for an input of that size.
    int piecesfor(size_t bytes) const {
        const size_t n = piecebytes > 0 ? bytes / piecebytes : bytes;
        return static_cast<int>(std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(threads()), n)));
    }

    // job(0) ... job(n - 1) on every thread; returns when all are done.
    // An exception of a job is thrown here, once all have stopped; the
    // jobs not yet begun then do not run.
    void run(int n, const Job& job);

private:
    std::vector<std::thread> helpers_;
    // Held only to sleep and to wake the sleepers, and to note a failure.
    std::mutex mutex_;
    std::condition_variable wake_;
    // The batch being run in one word: its number, its number of jobs and
    // the next job to take, so that a thread takes a job in one atomic step
    // and no lock is passed from thread to thread between the jobs (on a
    // virtual machine a contended lock costs a system call to wake its
    // waiter, and the short loops of a conversion hand out a job every few
    // microseconds). Then its job, and the jobs not yet finished.
    alignas(64) std::atomic<uint64_t> state_{0};
    std::atomic<const Job*> job_{nullptr};
    alignas(64) std::atomic<int> left_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;  // under mutex_
    std::atomic<bool> stopping_{false};

    void helper(int thread);
    // Takes and runs jobs of the batch until none is left.
    void work(uint64_t batch, int thread);
    // One batch of jobs, as many as the state word holds.
    void runbatch(int n, const Job& job);
};

// The number of processors the system runs this process on.
int processors();
// A pool of that many threads, started at the first call for that number
// and kept for the rest of the program, its threads ending with the
// process: a job that shares out work of a few milliseconds would lose
// about a millisecond starting and ending threads of its own each time.
// For the caller's thread only, one job at a time.
Workers& keptworkers(int threads);

// The items 0 ... n - 1 in runs of piecerecords: each run is given to
// job(run, from, to, thread) on the workers, so that a loop over tens of
// thousands of records shares them out. runcount says how many runs there
// are, for a result of each run put together in order.
size_t runcount(const Workers& w, size_t n);
void inruns(Workers& w, size_t n, const std::function<void(size_t run, size_t from, size_t to, int thread)>& job);

// make(0) ... make(n - 1) on the threads, and take(k) for each k in order
// as soon as make(k) and every make before it are done: pieces of the
// output made side by side and written in their order while the rest are
// still being made. The takes run one at a time, in order, on any thread.
// make(k) begins only once take(k - ahead) has returned, so that no more
// than ahead pieces are made and not yet taken (inorderahead(w) unless
// given: where each piece waits in memory of its own, fewer keep the
// threads as busy and hold less).
// beside, when given, runs once on one of the threads while the pieces are
// made and taken (on the caller's thread among the pieces when there is
// only that one), for work that the pieces do not wait for.
inline int inorderahead(const Workers& w) { return 4 * w.threads(); }
void inorder(Workers& w, int n, const Workers::Job& make, const std::function<void(int)>& take, int ahead = 0,
             const std::function<void()>& beside = nullptr);

// The same for pieces that are found one after another: plan(k) on the
// caller's thread for k = 0, 1, 2 ... until it returns false (no piece k),
// while the other threads make the pieces planned and take them in order,
// one take at a time on any thread. plan(k) begins only once take(k -
// slots) has returned, so that a piece's room can be used again for piece
// k + slots; while it waits, or once the planning is over, the caller
// makes pieces too. An exception of any of them ends the planning and the
// making and is thrown here, once all have stopped.
void pipeline(Workers& w, int slots, const std::function<bool(int)>& plan, const Workers::Job& make,
              const std::function<void(int)>& take);

}  // namespace kx
