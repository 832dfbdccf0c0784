// Threads: created suspended behind a start gate; suspension is cooperative.
#pragma once
#include <cstdint>

namespace plat {

struct Thread;

using ThreadEntry = uint32_t (*)(void* arg);

// Windows priority levels, as nice values from the thread's start: idle +19,
// lowest +10, below normal +5, above normal -5, highest -10, time critical
// -20. A level goes only as far as the process may undo it and is a hint
// beyond that, so every level can be set from every other (Thread.cpp).
enum ThreadPriority : int {
    kPriorityIdle = -15,
    kPriorityLowest = -2,
    kPriorityBelowNormal = -1,
    kPriorityNormal = 0,
    kPriorityAboveNormal = 1,
    kPriorityHighest = 2,
    kPriorityTimeCritical = 15,
};

// Creates a thread that waits at its start gate until resumeThread brings
// its suspend count to zero. Null when the system refuses.
Thread* createThread(ThreadEntry entry, void* arg, uint32_t stackSize = 0, uint32_t* threadId = nullptr);
// A function that every thread made by createThread runs once its body has
// returned, before waitThread sees it ended (per-thread state handed back).
// At most four; false when there is no room.
bool addThreadEndHook(void (*hook)());

// Suspend counts as on Windows: resume returns the previous count.
// A suspended thread stops only where it calls pollSuspend.
uint32_t suspendThread(Thread* t);
uint32_t resumeThread(Thread* t);

// Called by a thread where it polls its stop flag: parks while suspended.
void pollSuspend();

// True when the thread has ended within the time-out (kInfinite waits).
bool waitThread(Thread* t, uint32_t timeoutMs);
bool getThreadExitCode(Thread* t, uint32_t* code);   // false while running
// Releases the handle; a still running thread runs on, detached.
void closeThread(Thread* t);

bool setThreadPriority(Thread* t, int priority);   // true: the level is kept
int getThreadPriority(Thread* t);
uint32_t setThreadIdealProcessor(Thread* t, uint32_t processor);   // previous hint
uint32_t getThreadIdealProcessor(Thread* t);
uint32_t getThreadId(Thread* t);

uint32_t currentThreadId();   // never 0
Thread* currentThread();      // null on threads not made by createThread
void yieldThread();

} // namespace plat
