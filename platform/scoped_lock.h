// A pthread mutex held for one scope, also while the scope is left by the forced
// unwind of a thread that ends. Every lock of a pthread mutex in the platform layer
// goes through it. Internal to the platform layer.
#pragma once

#include <pthread.h>

class ScopedPthreadLock {
public:
  explicit ScopedPthreadLock(pthread_mutex_t& mutex) : m_mutex(&mutex) { pthread_mutex_lock(m_mutex); }
  ~ScopedPthreadLock() { Unlock(); }
  ScopedPthreadLock(const ScopedPthreadLock&) = delete;
  ScopedPthreadLock& operator=(const ScopedPthreadLock&) = delete;

  // Releases the mutex before the scope ends (before the thread is ended from a
  // wait, say); the end of the scope then releases nothing. Once only.
  void Unlock() {
    if (m_mutex == nullptr) return;
    pthread_mutex_unlock(m_mutex);
    m_mutex = nullptr;
  }

private:
  pthread_mutex_t* m_mutex;
};
