// A value behind a mutex that remembers whether a holder left by an exception. The lock stays
// usable after that; callers decide where a poisoned value counts as unusable.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace veltrane::app {

template <typename T>
class Guarded {
 public:
  // Holds the mutex for its lifetime. When an exception unwinds through its scope, the value is
  // marked poisoned before the mutex is released.
  class Lock {
   public:
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_at_entry_)
        owner_.poisoned_.store(true, std::memory_order_relaxed);
    }

    // Whether an earlier holder left by an exception.
    bool poisoned() const { return poisoned_at_entry_; }
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : owner_(owner),
          lock_(owner.mutex_),
          exceptions_at_entry_(std::uncaught_exceptions()),
          poisoned_at_entry_(owner.poisoned_.load(std::memory_order_relaxed)) {}

    Guarded& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
    bool poisoned_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  // Moving takes the other's value under its lock (for handing a fresh state to its owner).
  Guarded(Guarded&& other) : poisoned_(other.is_poisoned()), value_(std::move(*other.lock())) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  Guarded& operator=(Guarded&&) = delete;

  // Blocks until the mutex is free.
  Lock lock() { return Lock(*this); }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace veltrane::app
