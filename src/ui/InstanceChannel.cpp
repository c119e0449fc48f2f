/*
 * Accepts connections on the single-instance socket in the window thread and reads each one only
 * when its notifier reports bytes. AcceptPending drains the listener, giving each connection a
 * notifier and a single-shot deadline. Read feeds the bytes to the connection's reader and answers
 * accepted or refused. Close stops the notifier and timer and hands the connection to the event
 * loop to delete. The handler runs only after its connection has been closed.
 */
#include "ui/InstanceChannel.h"

#include <algorithm>

namespace tavr {

InstanceChannel::InstanceChannel(const std::filesystem::path& socketPath, Handler handler,
                                 QObject* parent)
    : QObject(parent),
      listener_(socketPath),
      listening_(listener_.Fd(), QSocketNotifier::Read),
      handler_(std::move(handler)) {
    connect(&listening_, &QSocketNotifier::activated, this, &InstanceChannel::AcceptPending);
}

InstanceChannel::~InstanceChannel() = default;

void InstanceChannel::AcceptPending() {
    for (;;) {
        UniqueFd fd = listener_.Accept();
        if (!fd) return;
        // The loop still accepts every pending client, so the listener's backlog empties even
        // while the limit is reached.
        if (connections_.size() >= kMaxConnections) continue;  // closed unread
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->fd = std::move(fd);
        c->notifier = std::make_unique<QSocketNotifier>(c->fd.Get(), QSocketNotifier::Read);
        // The raw pointer stays valid while the connection is in the list; Close disables this
        // notifier before the connection leaves the list, so no later read reaches a freed
        // connection.
        connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, c] { Read(c); });
        c->deadline.setSingleShot(true);
        connect(&c->deadline, &QTimer::timeout, this, [this, c] { Close(c); });
        c->deadline.start(kLineWaitMs);
        connections_.push_back(std::move(connection));
        // The line may be there already.
        Read(c);
    }
}

void InstanceChannel::Read(Connection* connection) {
    switch (connection->reader.ReadFrom(connection->fd.Get())) {
        case InstanceRequestReader::Status::kMore:
            return;
        case InstanceRequestReader::Status::kRefused:
            AnswerInstanceRequest(connection->fd.Get(), kInstanceRefused);
            Close(connection);
            return;
        case InstanceRequestReader::Status::kDone: {
            AnswerInstanceRequest(connection->fd.Get(), kInstanceAccepted);
            // The request is copied out before Close, so the handler does not depend on the
            // connection.
            const InstanceRequest request = connection->reader.Request();
            Close(connection);
            // After the connection is gone: the handler may open a message box.
            handler_(request);
            return;
        }
    }
}

void InstanceChannel::Close(Connection* connection) {
    // Deleted later: this may run inside the connection's own notifier or timer.
    connection->notifier->setEnabled(false);
    connection->deadline.stop();
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [connection](const auto& c) { return c.get() == connection; });
    // A second Close on a connection already removed finds nothing and returns.
    if (it == connections_.end()) return;
    // Ownership moves to a shared pointer held only by the zero-delay lambda, so the connection is
    // destroyed once the event loop has run and dropped that lambda, after the current notifier or
    // timer callback returns.
    std::shared_ptr<Connection> owned(it->release());
    connections_.erase(it);
    QTimer::singleShot(0, this, [owned] {});
}

}  // namespace tavr
