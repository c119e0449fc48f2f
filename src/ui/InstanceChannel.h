// The running player's end of the single-instance channel in the window thread: connections
// are read as their bytes come, never waited for, so a second start that stalls (or a stray
// client) cannot freeze the window. A connection gets a few seconds for its one line.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>

#include "shell/SingleInstance.h"

namespace tavr {

class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(const InstanceRequest&)>;

    // Listens at socketPath; throws std::system_error when it cannot.
    InstanceChannel(const std::filesystem::path& socketPath, Handler handler,
                    QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Connections at once, beyond which new ones are closed unread.
    static constexpr std::size_t kMaxConnections = 8;
    static constexpr int kLineWaitMs = 5000;

  private:
    struct Connection {
        UniqueFd fd;
        InstanceRequestReader reader;
        std::unique_ptr<QSocketNotifier> notifier;
        QTimer deadline;
    };

    void AcceptPending();
    void Read(Connection* connection);
    void Close(Connection* connection);

    InstanceListener listener_;
    QSocketNotifier listening_;
    Handler handler_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace tavr
