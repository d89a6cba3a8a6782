// A pthread mutex held for one scope, also while the scope is left by the forced
// unwind of a thread that ends. Internal to the platform layer.
#pragma once

#include <pthread.h>

class ScopedPthreadLock {
public:
  explicit ScopedPthreadLock(pthread_mutex_t& mutex) : m_mutex(mutex) { pthread_mutex_lock(&m_mutex); }
  ~ScopedPthreadLock() { pthread_mutex_unlock(&m_mutex); }
  ScopedPthreadLock(const ScopedPthreadLock&) = delete;
  ScopedPthreadLock& operator=(const ScopedPthreadLock&) = delete;

private:
  pthread_mutex_t& m_mutex;
};
