#include "cdaudio/Service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

namespace tavr::cdaudio {

using SteadyClock = std::chrono::steady_clock;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

long Number(const std::string& word, long fallback = 0) {
    if (word.empty()) return fallback;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    return end && *end == 0 ? v : fallback;
}

std::string Reply(long value) {
    return "= " + std::to_string(value) + "\n";
}

}  // namespace

ServiceOptions OptionsFromEnvironment(std::filesystem::path dir, std::filesystem::path programDir) {
    ServiceOptions options;
    options.dir = std::move(dir);
    options.programDir = std::move(programDir);
    options.sink = Env("TAVR_CDAUDIO_SINK");
    if (std::string rate = Env("TAVR_CDAUDIO_CLOCK_RATE"); !rate.empty()) {
        double r = std::strtod(rate.c_str(), nullptr);
        if (r > 0) options.clockRate = r;
    }
    if (long idle = Number(Env("TAVR_CDAUDIO_IDLE_MS")); idle > 0)
        options.idleExit = std::chrono::milliseconds(idle);
    if (long idle = Number(Env("TAVR_CDAUDIO_CLIENT_IDLE_MS")); idle > 0)
        options.clientIdle = std::chrono::milliseconds(idle);
    return options;
}

Service::Service(ServiceOptions options) : options_(std::move(options)) {
    wakeFd_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd_) throw IpcError("cannot create an event descriptor");
}

Service::~Service() {
    controller_ = nullptr;
    clients_.clear();
    device_.reset();
    listener_.reset();
}

int Service::Run() {
    lockFile_ = OpenLockFile(options_.dir / "service.lock");
    // A service that is ending its idle time still holds the lock for a moment; one that is
    // alive keeps it, and then this one is not needed.
    auto deadline = SteadyClock::now() + std::chrono::seconds(3);
    for (;;) {
        try {
            lock_ = FileLock::Try(lockFile_, FileLock::Kind::kExclusive);
        } catch (const std::system_error& e) {
            throw IpcError(e.what());
        }
        if (lock_) break;
        if (SteadyClock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    listener_ = std::make_unique<UnixListener>(SocketPath(options_.dir));
    spareFd_ = UniqueFd::Open("/dev/null", O_RDONLY);
    int wakeFd = wakeFd_.Get();
    device_ = std::make_unique<CdDevice>(
        MakeSink(options_.sink, options_.clockRate),
        [wakeFd] {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
        },
        options_.programDir.string(), /*loadImagesInBackground=*/true);
    device_->SetNotifier([this](std::int32_t code) { DeliverDone(code); });

    SteadyClock::time_point idleSince = SteadyClock::now();
    for (;;) {
        auto now = SteadyClock::now();
        bool idle = clients_.empty() && !device_->Playing();
        if (!idle) idleSince = now;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(idleSince +
                                                                          options_.idleExit - now);
        if (idle && left.count() <= 0) return 0;
        int timeout = idle ? static_cast<int>(left.count()) + 1 : -1;
        const auto wakeAt = [&](SteadyClock::time_point at) {
            const auto wait = std::max<std::int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count() + 1, 0);
            timeout =
                timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
        };
        if (const auto nextIdle = CloseIdleClients()) wakeAt(*nextIdle);
        DropGoneClients();

        bool listening = now >= acceptPausedUntil_;
        if (!listening) {
            auto pause =
                std::chrono::duration_cast<std::chrono::milliseconds>(acceptPausedUntil_ - now)
                    .count() +
                1;
            timeout =
                timeout < 0 ? static_cast<int>(pause) : std::min(timeout, static_cast<int>(pause));
        }
        // A held reply is given when its load ends (the loading thread wakes the loop) or when
        // it has waited long enough.
        // A tray's move has no time of ours: the drive wakes the loop when it has ended.
        for (const auto& c : clients_)
            if (c->heldReply && !c->heldTray) wakeAt(c->heldUntil);
        // A negative descriptor is skipped by poll: the listener rests while accept backs off.
        std::vector<pollfd> fds{{listening ? listener_->Fd() : -1, POLLIN, 0},
                                {wakeFd_.Get(), POLLIN, 0}};
        for (const auto& c : clients_) {
            auto events = static_cast<short>(POLLIN | (c->output.empty() ? 0 : POLLOUT));
            fds.push_back({c->socket.Fd(), events, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;

        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = read(wakeFd_.Get(), &count, sizeof count);
            device_->Poll();
        }
        // Only the clients polled in this round; the ones accepted below wait for the next.
        std::size_t polled = fds.size() - 2;
        for (std::size_t i = 0; i < polled; ++i) {
            short revents = fds[i + 2].revents;
            Client& client = *clients_[i];
            if (revents == 0 || client.gone) continue;
            if (revents & POLLOUT) Flush(client);
            if (revents & (POLLIN | POLLHUP | POLLERR)) Serve(client);
        }
        ReleaseHeldReplies();
        if (fds[0].revents & POLLIN) Accept();
        DropGoneClients();
    }
}

void Service::Accept() {
    for (;;) {
        int error = 0;
        std::optional<UnixSocket> socket = listener_->Accept(error);
        if (!socket) {
            if (error == EMFILE || error == ENFILE) {
                RefuseOneConnection();
            } else if (error != 0) {
                // Whatever else fails, the loop must not spin on a readable listener.
                acceptPausedUntil_ = SteadyClock::now() + std::chrono::milliseconds(250);
            }
            return;
        }
        // Only the user who owns the service may use the drive through it.
        std::optional<uid_t> uid = socket->PeerUid();
        if (!uid || *uid != geteuid()) continue;
        const auto present = static_cast<std::size_t>(std::count_if(
            clients_.begin(), clients_.end(), [](const auto& c) { return !c->gone; }));
        if (present >= kMaxClients) {
            // Connections that sit idle must not lock out a player, least of all the one
            // that controls the device and comes back on a new connection.
            Client* idle = DisplaceableClient();
            if (!idle) {
                socket->SendSome("! busy\n");
                continue;
            }
            idle->socket.SendSome("! busy\n");
            idle->gone = true;
        }
        clients_.push_back(std::make_unique<Client>(
            Client{std::move(*socket), {}, {}, {}, false, {}, {}, {}, {}, SteadyClock::now()}));
    }
}

void Service::RefuseOneConnection() {
    spareFd_.Reset();
    int error = 0;
    if (std::optional<UnixSocket> socket = listener_->Accept(error)) socket->SendSome("! busy\n");
    spareFd_ = UniqueFd::Open("/dev/null", O_RDONLY);
    // Without a spare descriptor (the whole system is out of files) the connections wait in
    // the listener's queue while the loop rests from accepting.
    if (!spareFd_ || error != 0)
        acceptPausedUntil_ = SteadyClock::now() + std::chrono::milliseconds(250);
}

void Service::Queue(Client& client, std::string_view text) {
    if (client.gone) return;
    // What counts is what the client has left unread, not the size of the reply at hand.
    if (client.output.size() >= kMaxQueuedOutput) {
        // It sends and does not read: it is no player, or a hung one, and must not hold
        // replies without end.
        client.gone = true;
        return;
    }
    client.output += text;
    Flush(client);
}

void Service::Flush(Client& client) {
    if (client.gone || client.output.empty()) return;
    std::optional<std::size_t> sent = client.socket.SendSome(client.output);
    if (!sent) {
        client.gone = true;
        return;
    }
    if (*sent > 0) client.lastActive = SteadyClock::now();
    client.output.erase(0, *sent);
}

std::optional<SteadyClock::time_point> Service::CloseIdleClients() {
    const auto now = SteadyClock::now();
    std::optional<SteadyClock::time_point> next;
    for (const auto& c : clients_) {
        Client& client = *c;
        // A held reply is the service's own wait, not the client's.
        if (client.gone || &client == controller_ || client.heldReply) continue;
        const auto closeAt = client.lastActive + options_.clientIdle;
        if (closeAt <= now) {
            client.gone = true;
        } else if (!next || closeAt < *next) {
            next = closeAt;
        }
    }
    return next;
}

Service::Client* Service::DisplaceableClient() {
    const auto now = SteadyClock::now();
    Client* longest = nullptr;
    for (const auto& c : clients_) {
        Client& client = *c;
        if (client.gone || &client == controller_ || client.heldReply) continue;
        if (now - client.lastActive < kDisplaceableIdle) continue;
        if (!longest || client.lastActive < longest->lastActive) longest = &client;
    }
    return longest;
}

void Service::DeliverDone(std::int32_t code) {
    std::string line = "! done " + std::to_string(code) + "\n";
    if (controller_ && !controller_->gone) {
        Queue(*controller_, line);
        return;
    }
    // One play's Done, perhaps after a superseded one: a few codes at most.
    if (heldDone_.size() < 8) heldDone_.push_back(code);
}

void Service::DropGoneClients() {
    for (std::size_t i = clients_.size(); i-- > 0;) {
        Client& client = *clients_[i];
        if (!client.gone) continue;
        if (&client == controller_) {
            controller_ = nullptr;
            if (client.session.empty()) {
                // Nobody can come back for the play's notification: it goes with the client.
                heldDone_.clear();
                device_->SetNotifier({});
                device_->SetNotifier([this](std::int32_t code) { DeliverDone(code); });
            } else {
                // A client whose request timed out comes back with its session; the Done of
                // its running play waits for it.
                absentSession_ = client.session;
            }
        }
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Service::Serve(Client& client) {
    const std::size_t before = client.input.size();
    if (!client.socket.Receive(client.input, std::chrono::milliseconds(0))) {
        client.gone = true;
        return;
    }
    if (client.input.size() > before) client.lastActive = SteadyClock::now();
    HandleInput(client);
    // A peer that sends endless text without a line end is not a client of ours.
    if (client.input.size() >= 65536) client.gone = true;
}

void Service::HandleInput(Client& client) {
    while (!client.gone && !client.heldReply) {
        std::optional<std::string> line = TakeLine(client.input);
        if (!line) break;
        std::string reply = Handle(client, ParseRequest(*line));
        if (!reply.empty()) Queue(client, reply);
    }
}

std::string Service::AfterLoad(Client& client, std::string reply) {
    if (!device_->Loading()) return reply;
    client.heldReply = std::move(reply);
    client.heldUntil = SteadyClock::now() + kLoadReplyWait;
    return {};
}

std::string Service::AfterTray(Client& client, std::string reply) {
    if (!device_->TrayMoving()) {
        if (reply.empty()) reply = Reply(device_->TrayResult());
        return AfterLoad(client, std::move(reply));
    }
    client.heldReply = std::move(reply);
    client.heldTray = true;
    return {};
}

void Service::ReleaseHeldReplies() {
    if (std::none_of(clients_.begin(), clients_.end(), [](const auto& c) { return c->heldReply; }))
        return;
    auto now = SteadyClock::now();
    for (const auto& c : clients_) {
        Client& client = *c;
        if (!client.heldReply || client.gone) continue;
        if (client.heldTray) {
            if (device_->TrayMoving()) continue;
            client.heldTray = false;
            if (client.heldReply->empty()) client.heldReply = Reply(device_->TrayResult());
            client.heldUntil = now + kLoadReplyWait;
        }
        const bool loading = device_->Loading();
        const bool waiting = client.heldImageLoad ? device_->LoadingImage() : loading;
        if (waiting && now < client.heldUntil) continue;
        std::string reply = std::exchange(client.heldImageLoad, false)
                                ? Reply(device_->TakeImageLoad())
                                : *client.heldReply;
        client.heldReply.reset();
        Queue(client, reply);
        HandleInput(client);
    }
}

std::string Service::Handle(Client& client, const Request& request) {
    const std::string& verb = request.verb;
    if (verb.empty()) return Reply(-1);

    if (verb == "open") {
        std::string session = request.Word(1);
        // The same player on a new connection (its last request timed out) gets its control
        // back; any other client waits until the controlling one has gone.
        bool returning = !session.empty() && &client != controller_ &&
                         session == (controller_ ? controller_->session : absentSession_);
        if (controller_ && controller_ != &client && !returning)
            return Reply(kErrorMustUseShareable);
        if (controller_ != &client && !returning) {
            // A new player takes over: the notification of the last one's play is not its own.
            heldDone_.clear();
            device_->SetNotifier({});
            device_->SetNotifier([this](std::int32_t code) { DeliverDone(code); });
        }
        std::int16_t error = device_->Open(request.Text(0));
        if (error == 0 && controller_ != &client) {
            if (controller_) controller_->gone = true;  // the returning player's old connection
            controller_ = &client;
            client.session = session;
            absentSession_.clear();
            for (std::int32_t code : heldDone_)
                Queue(client, "! done " + std::to_string(code) + "\n");
            heldDone_.clear();
        }
        return AfterLoad(client, Reply(error));
    }
    // Who serves, for tests and the benchmark; harmless to anyone who may connect.
    if (verb == "sink") return "= " + device_->SinkName() + "\n";
    if (verb == "pid") return Reply(getpid());
    if (verb == "silent") return "= " + EscapeWord(device_->SilentOutput()) + "\n";
    // Everything else needs the control of the device.
    if (&client != controller_) return Reply(kErrorMustUseShareable);
    auto notify = [&](std::size_t i) { return request.Number(i) != 0; };
    if (verb == "play")
        return Reply(device_->Play(request.Number(0), request.Number(1), notify(2)));
    if (verb == "stop") return Reply(device_->Stop(notify(0)));
    if (verb == "pause") return Reply(device_->Pause(notify(0)));
    if (verb == "seek") return Reply(device_->Seek(request.Number(0), notify(1)));
    if (verb == "eject") {
        const std::int16_t error = device_->Eject(notify(0));
        if (error == CdDevice::kTrayStarted) return AfterTray(client, {});
        return AfterLoad(client, Reply(error));
    }
    if (verb == "load") {
        if (request.args.size() != 1) return Reply(kErrorInvalidFile);
        const std::int16_t error = device_->LoadImage(request.Text(0));
        if (error != CdDevice::kLoadStarted) return Reply(error);
        // The image's files may keep the open waiting; the loop answers the others meanwhile,
        // and this reply tells how the load ended, or that it took too long.
        client.heldReply = std::string();
        client.heldImageLoad = true;
        client.heldUntil = SteadyClock::now() + kLoadReplyWait;
        return {};
    }
    if (verb == "closedoor") {
        device_->CloseDoor();
        return AfterTray(client, Reply(0));
    }
    if (verb == "opendoor") {
        device_->ForceDoorOpen();
        return Reply(0);
    }
    if (verb == "mode") return Reply(device_->Mode());
    if (verb == "position") return Reply(device_->Position());
    if (verb == "length") return Reply(device_->Length());
    if (verb == "tracks") return Reply(device_->Tracks());
    if (verb == "trackpos") return Reply(device_->TrackPosition(request.Number(0)));
    if (verb == "tracklen") return Reply(device_->TrackLength(request.Number(0)));
    if (verb == "gain") {
        if (request.args.size() >= 2) {
            const std::int32_t l = request.Number(0, -1), r = request.Number(1, -1);
            if (l < 0 || l > 0xFFFF || r < 0 || r > 0xFFFF) return Reply(kErrorOutOfRange);
            device_->SetGain(static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(r));
        }
        return "= " + std::to_string(device_->GainLeft()) + " " +
               std::to_string(device_->GainRight()) + "\n";
    }
    if (verb == "toc") {
        const DiscToc toc = device_->Toc();
        std::string reply =
            "= " + std::to_string(toc.leadOutFrame) + " " + std::to_string(toc.tracks.size());
        for (const TocTrack& track : toc.tracks)
            reply += " " + std::to_string(track.number) + " " + std::to_string(track.startFrame) +
                     (track.audio ? " 1" : " 0");
        return reply + "\n";
    }
    if (verb == "source") return "= " + EscapeWord(device_->DiscSource()) + "\n";
    if (verb == "cdtext") {
        DiscText text = device_->CdText();
        std::string reply = "= " + EscapeWord(text.title) + " " + EscapeWord(text.performer) + " " +
                            std::to_string(text.trackTitles.size());
        for (std::size_t i = 0; i < text.trackTitles.size(); ++i) {
            reply += " " + EscapeWord(text.trackTitles[i]);
            reply += " " + EscapeWord(i < text.trackPerformers.size() ? text.trackPerformers[i]
                                                                      : std::string());
        }
        return reply + "\n";
    }

    return Reply(-1);
}

}  // namespace tavr::cdaudio
