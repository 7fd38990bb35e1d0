#pragma once
// Hand-over of work to the main thread. A GUI loop drains the queue when the waker tells
// it to; headless programs and tests drain it with ProcessMessages / WaitAndProcessMessages.
//
// Ownership: a queued call is owned by the queue until it runs. Failure: an exception from a
// queued call is reported through the platform's error report (a call that was waited for
// rethrows it in the waiting thread); the queue keeps running.
#include <chrono>
#include <functional>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

// Runs fn on the main thread and waits until it has run; at once when already there.
// An exception thrown by fn reaches the caller. Never waits forever: after
// ShutdownMainThreadDispatch it returns without running fn, and a caller already waiting
// is released then (fn is dropped unless it has begun to run, in which case the caller
// waits for its end).
void Synchronize(std::function<void()> fn);
// The same, but gives up when the main thread has not begun fn within `limit`: fn is then
// taken back unrun and the result is false (a program whose main thread never processes
// its messages must not hold up the caller for ever). Once fn has begun, it waits for its end.
bool SynchronizeFor(std::function<void()> fn, std::chrono::milliseconds limit);

// Runs fn on the main thread later; at once when called there. Dropped after shutdown.
void Queue(std::function<void()> fn);
// Like Queue, but always through the queue, also on the main thread.
void ForceQueue(std::function<void()> fn);

// Main thread only: runs what was queued until now; returns whether anything ran. An
// exception from a queued call goes to the debug output and the rest still run. Returns
// false on any other thread.
bool ProcessMessages();

// Sleeps until work arrives or the timeout passes, then processes it. Main thread only.
bool WaitAndProcessMessages(std::chrono::milliseconds timeout);

bool IsMainThread();
// Declares the calling thread the main thread (by default, the thread that started the
// process).
void SetMainThread();

// Called, on the queuing thread, whenever work is queued.
void SetMainThreadWaker(std::function<void()> waker);

// Releases waiting callers, drops queued work and refuses new work.
void ShutdownMainThreadDispatch();
// Opens the dispatcher again after a shutdown (for tests that exercise shutdown).
void RestartMainThreadDispatch();

}  // namespace rtl

#pragma GCC visibility pop
