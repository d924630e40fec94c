/*
 * Create opens the socket before it builds the object, so a listener has its server from the
 * start; then each notifier activation takes at most one message and routes it by kind.
 */
#include "qt/HandOverListener.h"

#include <QSocketNotifier>

#include <optional>
#include <utility>

namespace lumivex::qt {

// The descriptor comes from the member server_, declared before notifier_ and so already filled;
// the parameter is empty by then.
HandOverListener::HandOverListener(std::unique_ptr<posix::HandOverServer> server,
                                   std::function<void(const std::string&)> onToken, std::function<bool()> onStart)
    : server_(std::move(server)), onToken_(std::move(onToken)), onStart_(std::move(onStart)),
      notifier_(std::make_unique<QSocketNotifier>(server_->Fd(), QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        std::optional<posix::HandOver> handOver = server_->Receive();
        if (!handOver) return;
        if (handOver->kind == posix::HandOver::Kind::Start) {
            // With no onStart set, taken is false and the request is still answered.
            const bool taken = onStart_ && onStart_();
            posix::AnswerStart(*handOver, taken);
        } else if (onToken_) {
            onToken_(handOver->token);
        }
    });
}

// Defaulted here, where QSocketNotifier is complete; notifier_, declared last, is destroyed before
// the server whose descriptor it watches.
HandOverListener::~HandOverListener() = default;

std::unique_ptr<HandOverListener> HandOverListener::Create(const std::string& path,
                                                           std::function<void(const std::string&)> onToken,
                                                           std::function<bool()> onStart, std::string& error) {
    std::unique_ptr<posix::HandOverServer> server = posix::HandOverServer::Listen(path, error);
    if (server == nullptr) return nullptr;
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<HandOverListener>(
        new HandOverListener(std::move(server), std::move(onToken), std::move(onStart)));
}

}  // namespace lumivex::qt
