// The calling thread's kernel thread id, asked from the kernel once per thread
// (and once more in the child after a fork). Internal to the platform layer.
#pragma once

#include <sys/types.h>

pid_t PlatformKernelThreadId();
