/*
 * Gives each thread its own message queue and ties a window to the queue of the thread that
 * creates it. Posting appends to the window's queue from whichever thread calls, while peeking
 * searches the calling thread's queue only. Dispatching then runs the window's procedure directly
 * on the caller's thread. Each queue's mutex guards its messages.
 */
#include "messages.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

struct HWND__ {
    WNDPROC procedure;
    void* userData;
    // Shared ownership keeps the queue alive for its windows after the creating thread has ended.
    std::shared_ptr<struct MessageQueue> queue;
};

struct MessageQueue {
    std::mutex lock;
    std::deque<MSG> messages;
};

namespace {
std::shared_ptr<MessageQueue>& threadQueue() {
    thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
    return queue;
}

bool matches(const MSG& m, HWND window, UINT first, UINT last) {
    if (window && m.hwnd != window) return false;
    // Both bounds 0 means no filter; otherwise the range is inclusive.
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}
}  // namespace

HWND CreateMessageWindow(WNDPROC procedure, void* userData) {
    return new HWND__{procedure, userData, threadQueue()};
}

BOOL DestroyWindow(HWND window) {
    if (!window) return FALSE;
    {
        // Pending messages go first, as they hold the raw window pointer. The guard's scope ends
        // before the delete, which may free the queue and its mutex.
        std::lock_guard<std::mutex> guard(window->queue->lock);
        std::erase_if(window->queue->messages, [&](const MSG& m) { return m.hwnd == window; });
    }
    delete window;
    return TRUE;
}

void* GetWindowUserData(HWND window) { return window ? window->userData : nullptr; }

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a window the message goes to the caller's own queue, with a null hwnd.
    std::shared_ptr<MessageQueue> queue = window ? window->queue : threadQueue();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    MSG m{window, message, wParam, lParam,
          static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()), POINT{0, 0}};
    std::lock_guard<std::mutex> guard(queue->lock);
    queue->messages.push_back(m);
    return TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlags) {
    MessageQueue& queue = *threadQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    // Oldest match first; messages skipped by the filter keep their place.
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!matches(*it, window, first, last)) continue;
        if (msg) *msg = *it;
        if (removeFlags & PM_REMOVE) queue.messages.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd || !msg->hwnd->procedure) return 0;
    return msg->hwnd->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
