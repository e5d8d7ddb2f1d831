#include "gedcom/workers.h"

namespace kx {

Workers::Workers(int threads) {
    for (int i = 1; i < threads; ++i) helpers_.emplace_back([this, i] { helper(i); });
}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void Workers::work(std::unique_lock<std::mutex>& lock, int thread) {
    // After a failure nothing more is taken.
    while (job_ && next_ < count_ && !failure_) {
        const int k = next_++;
        ++running_;
        const Job& job = *job_;
        lock.unlock();
        std::exception_ptr failed;
        try {
            job(k, thread);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !failure_) failure_ = failed;
        finished_[static_cast<size_t>(k)] = 1;
        --running_;
        done_.notify_all();
    }
}

void Workers::helper(int thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (job_ && next_ < count_ && !failure_); });
        if (stopping_) return;
        work(lock, thread);
    }
}

void Workers::start(int n, const Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    count_ = n;
    next_ = 0;
    finished_.assign(static_cast<size_t>(n), 0);
    failure_ = nullptr;
    wake_.notify_all();
}

void Workers::waitfor(int k) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (helpers_.empty()) {
        // Alone: the jobs run here, in order, up to the one asked for.
        while (next_ <= k && next_ < count_) {
            const int j = next_++;
            lock.unlock();
            (*job_)(j, 0);
            lock.lock();
            finished_[static_cast<size_t>(j)] = 1;
        }
        return;
    }
    done_.wait(lock, [&] { return finished_[static_cast<size_t>(k)] != 0 || failure_; });
    if (failure_) {
        // The batch stops here: nothing more is taken.
        next_ = count_;
        done_.wait(lock, [&] { return running_ == 0; });
        job_ = nullptr;
        std::exception_ptr f = failure_;
        failure_ = nullptr;
        std::rethrow_exception(f);
    }
}

void Workers::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (helpers_.empty()) {
        lock.unlock();
        if (count_ > 0) waitfor(count_ - 1);
        lock.lock();
    } else {
        done_.wait(lock, [&] { return (next_ >= count_ || failure_) && running_ == 0; });
    }
    job_ = nullptr;
    count_ = 0;
    if (failure_) {
        std::exception_ptr f = failure_;
        failure_ = nullptr;
        std::rethrow_exception(f);
    }
}

void Workers::abandon() {
    std::unique_lock<std::mutex> lock(mutex_);
    next_ = count_;
    done_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
    count_ = 0;
    failure_ = nullptr;
}

void Workers::run(int n, const Job& job) {
    start(n, job);
    {
        // The caller takes jobs too.
        std::unique_lock<std::mutex> lock(mutex_);
        work(lock, 0);
    }
    finish();
}

void inorder(Workers& w, int n, const Workers::Job& make, const std::function<void(int)>& take) {
    // Whichever thread finishes the piece that is due next takes it, and
    // every one after it that is done too; the others go on making pieces.
    // A take that fails leaves the writing marked as busy, so that nothing
    // after it is taken.
    std::mutex mutex;
    std::vector<char> done(static_cast<size_t>(n), 0);
    int due = 0;
    bool taking = false;
    w.run(n, [&](int k, int thread) {
        make(k, thread);
        std::unique_lock<std::mutex> lock(mutex);
        done[static_cast<size_t>(k)] = 1;
        if (taking) return;
        taking = true;
        while (due < n && done[static_cast<size_t>(due)]) {
            const int j = due++;
            lock.unlock();
            take(j);
            lock.lock();
        }
        taking = false;
    });
}

}  // namespace kx
