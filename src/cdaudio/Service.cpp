#include "cdaudio/Service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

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
    return options;
}

Service::Service(ServiceOptions options) : options_(std::move(options)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw IpcError("cannot create an event descriptor");
}

Service::~Service() {
    clients_.clear();
    device_.reset();
    listener_.reset();
    close(wakeFd_);
}

int Service::Run() {
    lock_ = std::make_unique<FileLock>(options_.dir / "service.lock");
    // A service that is ending its idle time still holds the lock for a moment; one that is
    // alive keeps it, and then this one is not needed.
    auto deadline = SteadyClock::now() + std::chrono::seconds(3);
    while (!lock_->TryLock()) {
        if (SteadyClock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    listener_ = std::make_unique<UnixListener>(SocketPath(options_.dir));
    int wakeFd = wakeFd_;
    device_ = std::make_unique<CdDevice>(
        MakeSink(options_.sink, options_.clockRate),
        [wakeFd] {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
        },
        options_.programDir.string());

    SteadyClock::time_point idleSince = SteadyClock::now();
    for (;;) {
        bool idle = clients_.empty() && !device_->Playing();
        if (!idle) idleSince = SteadyClock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            idleSince + options_.idleExit - SteadyClock::now());
        if (idle && left.count() <= 0) return 0;

        std::vector<pollfd> fds{{listener_->Fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (const auto& c : clients_)
            fds.push_back({c->socket.Fd(), POLLIN, 0});
        int timeout = idle ? static_cast<int>(left.count()) + 1 : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;

        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
            device_->Poll();
        }
        // Clients first, in reverse so that dropping one keeps the others' indexes.
        for (std::size_t i = clients_.size(); i-- > 0;) {
            if (fds[i + 2].revents == 0) continue;
            if (!Serve(*clients_[i])) DropClient(i);
        }
        if (fds[0].revents & POLLIN) Accept();
    }
}

void Service::Accept() {
    while (auto socket = listener_->Accept()) {
        // Only the user who owns the service may use the drive through it.
        std::optional<uid_t> uid = socket->PeerUid();
        if (!uid || *uid != geteuid()) continue;
        auto client = std::make_unique<Client>(Client{std::move(*socket), {}, false});
        clients_.push_back(std::move(client));
    }
}

void Service::DropClient(std::size_t index) {
    if (clients_[index].get() == controller_) {
        controller_ = nullptr;
        device_->SetNotifier({});
    }
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool Service::Serve(Client& client) {
    if (!client.socket.Receive(client.input, std::chrono::milliseconds(0))) return false;
    while (auto line = TakeLine(client.input)) {
        std::string reply = Handle(client, SplitWords(*line));
        if (!client.socket.Send(reply)) return false;
    }
    // A peer that sends endless text without a line end is not a client of ours.
    return client.input.size() < 65536;
}

std::string Service::Handle(Client& client, const std::vector<std::string>& words) {
    if (words.empty()) return Reply(-1);
    const std::string& verb = words[0];
    auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };

    if (verb == "open") {
        if (controller_ && controller_ != &client) return Reply(kErrorMustUseShareable);
        std::int16_t error = device_->Open(words.size() > 1 ? UnescapeWord(words[1]) : "");
        if (error == 0 && !client.controller) {
            client.controller = true;
            controller_ = &client;
            UnixSocket* socket = &client.socket;
            device_->SetNotifier([socket](std::int32_t code) {
                socket->Send("! done " + std::to_string(code) + "\n");
            });
        }
        return Reply(error);
    }
    // Who serves, for tests and the benchmark; harmless to anyone who may connect.
    if (verb == "sink") return "= " + device_->SinkName() + "\n";
    if (verb == "pid") return Reply(getpid());
    // Everything else needs the control of the device.
    if (!client.controller) return Reply(kErrorMustUseShareable);
    auto notify = [&](std::size_t i) { return Number(arg(i)) != 0; };
    if (verb == "play")
        return Reply(device_->Play(static_cast<std::int32_t>(Number(arg(1))),
                                   static_cast<std::int32_t>(Number(arg(2))), notify(3)));
    if (verb == "stop") return Reply(device_->Stop(notify(1)));
    if (verb == "pause") return Reply(device_->Pause(notify(1)));
    if (verb == "seek")
        return Reply(device_->Seek(static_cast<std::int32_t>(Number(arg(1))), notify(2)));
    if (verb == "eject") return Reply(device_->Eject(notify(1)));
    if (verb == "closedoor") {
        device_->CloseDoor();
        return Reply(0);
    }
    if (verb == "opendoor") {
        device_->ForceDoorOpen();
        return Reply(0);
    }
    if (verb == "mode") return Reply(device_->Mode());
    if (verb == "position") return Reply(device_->Position());
    if (verb == "length") return Reply(device_->Length());
    if (verb == "tracks") return Reply(device_->Tracks());
    if (verb == "trackpos") return Reply(device_->TrackPosition(static_cast<int>(Number(arg(1)))));
    if (verb == "tracklen") return Reply(device_->TrackLength(static_cast<int>(Number(arg(1)))));
    if (verb == "gain") {
        if (words.size() >= 3) {
            long l = Number(arg(1), -1), r = Number(arg(2), -1);
            if (l < 0 || l > 0xFFFF || r < 0 || r > 0xFFFF) return Reply(kErrorOutOfRange);
            device_->SetGain(static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(r));
        }
        return "= " + std::to_string(device_->GainLeft()) + " " +
               std::to_string(device_->GainRight()) + "\n";
    }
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
