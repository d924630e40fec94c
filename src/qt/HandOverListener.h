// The single-instance hand-over (posix/HandOver.h) in Qt's loop: each message a later start hands
// over runs its callback on the loop's thread, and a start request is answered with what onStart
// returned (whether tracking started).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "posix/HandOver.h"

class QSocketNotifier;

namespace lumivex::qt {

class HandOverListener {
public:
    // Null, and why, when no socket can be listened on at `path`; the program goes on without.
    static std::unique_ptr<HandOverListener> Create(const std::string& path,
                                                    std::function<void(const std::string&)> onToken,
                                                    std::function<bool()> onStart, std::string& error);
    ~HandOverListener();
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

private:
    HandOverListener(std::unique_ptr<posix::HandOverServer> server, std::function<void(const std::string&)> onToken,
                     std::function<bool()> onStart);
    std::unique_ptr<posix::HandOverServer> server_;
    std::function<void(const std::string&)> onToken_;
    std::function<bool()> onStart_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lumivex::qt
