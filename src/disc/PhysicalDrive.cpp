#include "disc/PhysicalDrive.h"

#include <cdio/cdio.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "disc/DiscTime.h"

namespace tavr::disc {

namespace {

bool SameToc(const DiscToc& a, const DiscToc& b) {
    return a.leadOutFrame == b.leadOutFrame && a.audioEndFrame == b.audioEndFrame &&
           std::equal(a.tracks.begin(), a.tracks.end(), b.tracks.begin(), b.tracks.end(),
                      [](const TocTrack& x, const TocTrack& y) {
                          return x.number == y.number && x.startFrame == y.startFrame &&
                                 x.audio == y.audio;
                      });
}

// Errors that say the drive itself is gone, not merely its disc.
bool Gone(int error) {
    return error == ENODEV || error == ENXIO;
}

}  // namespace

struct PhysicalDrive::Core {
    struct Found {
        DriveState state = DriveState::kNotReady;
        DiscToc toc;
        DiscText text;
        std::uint64_t disc = 0;  // changes with every disc the watcher finds or loses
    };
    enum class Move { kNone, kOpen, kClose };

    Core(std::string d, DriveTiming t, std::function<void()> c)
        : device(std::move(d)), timing(std::move(t)), changed(std::move(c)) {}

    void Watch();
    // On the watcher: one look at the drive; returns how long to wait before the next.
    std::chrono::milliseconds Look();
    // On the watcher: the kernel's CD driver moves the tray; false when it refused.
    bool MoveTray(Move move);
    void Publish(DriveState state, DiscToc toc = {}, DiscText text = {});
    bool Store(DriveState state, DiscToc toc, DiscText text);
    void Changed();
    // Under ioMutex: the handle is let go, so that a drive that returns is opened anew.
    void LoseHandle();
    std::optional<std::string> MountedAt() const;
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out);

    const std::string device;
    const DriveTiming timing;

    // Dropped when the drive is destroyed: a watcher that outlives it calls nobody.
    std::mutex changedMutex;
    std::function<void()> changed;

    std::mutex foundMutex;
    Found found;  // guarded by foundMutex
    std::atomic<std::uint64_t> currentDisc{0};

    // The handle and the reader over it, shared by the watcher and the player's reads.
    std::mutex ioMutex;
    std::optional<CdioDisc> handle;
    dev_t handleDevice = 0;
    std::unique_ptr<ParanoiaReader> reader;
    std::uint64_t readerDisc = 0;
    std::int64_t nextFrame = -1;
    bool stale = false;  // a read found the media changed: the next look reads the disc anew
    std::atomic<long> skipped{0};
    // The disc the caller took in last (0: none loaded): reads are for it alone.
    std::atomic<std::uint64_t> takenDisc{0};

    // Guarded by wakeMutex: requests to the watcher, and how a tray move went.
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool quit = false;
    bool ended = false;  // the watcher has let the drive go
    bool look = false;
    Move move = Move::kNone;
    bool trayMoving = false;
    bool trayMoved = true;
};

PhysicalDrive::PhysicalDrive(std::string device, DriveTiming timing, std::function<void()> changed)
    : device_(std::move(device)) {
    // Opening the node without waiting for a disc costs no drive command, and tells a drive
    // the user may not use from one that is merely empty.
    int fd = open(device_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::string message = "cannot open the drive " + device_ + ": " + std::strerror(errno);
        std::fprintf(stderr, "tavr-cdaudio: %s\n", message.c_str());
        throw CdioError(message);
    }
    close(fd);
    core_ = std::make_shared<Core>(device_, std::move(timing), std::move(changed));
    core_->found.state = DriveState::kLoading;
    std::thread([core = core_] { core->Watch(); }).detach();
}

PhysicalDrive::~PhysicalDrive() {
    {
        std::lock_guard lock(core_->changedMutex);
        core_->changed = nullptr;
    }
    std::unique_lock lock(core_->wakeMutex);
    core_->quit = true;
    core_->wake.notify_all();
    // A watcher between commands ends at once and closes the drive before the caller goes on
    // (the process may be ending); one inside a long command is left to end on its own.
    constexpr auto kLongestWait = std::chrono::milliseconds(200);
    core_->wake.wait_for(lock, kLongestWait, [&] { return core_->ended; });
}

long PhysicalDrive::SkippedSectors() const {
    return core_->skipped.load();
}

void PhysicalDrive::Core::Changed() {
    std::lock_guard lock(changedMutex);
    if (changed) changed();
}

// Whether the state is new; the caller tells the owner.
bool PhysicalDrive::Core::Store(DriveState state, DiscToc toc, DiscText text) {
    std::lock_guard lock(foundMutex);
    bool same = state == found.state && state != DriveState::kLoaded;
    if (same) return false;
    found.state = state;
    found.toc = std::move(toc);
    found.text = std::move(text);
    found.disc = currentDisc.fetch_add(1) + 1;
    return true;
}

void PhysicalDrive::Core::Publish(DriveState state, DiscToc toc, DiscText text) {
    if (Store(state, std::move(toc), std::move(text))) Changed();
}

void PhysicalDrive::Core::LoseHandle() {
    reader.reset();
    handle.reset();
    handleDevice = 0;
    nextFrame = -1;
}

void PhysicalDrive::Core::Watch() {
    std::chrono::milliseconds backoff{0};
    std::unique_lock lock(wakeMutex);
    while (!quit) {
        Move asked = std::exchange(move, Move::kNone);
        look = false;
        lock.unlock();
        if (asked != Move::kNone) {
            bool moved = MoveTray(asked);
            {
                // The open tray and the end of its move are seen together, so that a close
                // asked the moment the tray reads open is never taken for part of the eject.
                std::lock_guard done(wakeMutex);
                if (moved && asked == Move::kOpen) Store(DriveState::kOpen, {}, {});
                trayMoving = false;
                trayMoved = moved;
            }
            Changed();
        }
        std::chrono::milliseconds wait = Look();
        if (wait == std::chrono::milliseconds::zero()) {
            backoff = std::chrono::milliseconds::zero();
            wait = timing.poll;
        } else {
            // Not ready: a drive spinning up, or gone, is asked less and less often.
            backoff = std::min(timing.longestBackoff, std::max(timing.poll, backoff * 2));
            wait = backoff;
        }
        lock.lock();
        wake.wait_for(lock, wait, [&] { return quit || move != Move::kNone || look; });
    }
    lock.unlock();
    {
        std::lock_guard io(ioMutex);
        LoseHandle();
    }
    lock.lock();
    ended = true;
    wake.notify_all();
}

bool PhysicalDrive::Core::MoveTray(Move asked) {
    const bool eject = asked == Move::kOpen;
    // Looked at again right before the eject: a mount made since the caller asked counts.
    if (eject) {
        if (std::optional<std::string> at = MountedAt()) {
            std::fprintf(stderr,
                         "tavr-cdaudio: the disc in %s is mounted at %s and is not ejected\n",
                         device.c_str(), at->c_str());
            return false;
        }
    }
    std::lock_guard io(ioMutex);
    // The kernel ejects only for a drive's single user, so our own handle goes first. Its
    // CD driver takes the command on a read-only handle, and unmounts nothing.
    LoseHandle();
    int error = 0;
    int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        if (ioctl(fd, eject ? CDROMEJECT : CDROMCLOSETRAY, 0) != 0) error = errno;
        close(fd);
    }
    if (error != 0) {
        std::fprintf(stderr, "tavr-cdaudio: the drive %s refused to %s: %s\n", device.c_str(),
                     eject ? "eject its disc" : "close its tray", std::strerror(error));
        return false;
    }
    return true;
}

std::chrono::milliseconds PhysicalDrive::Core::Look() {
    constexpr auto kReady = std::chrono::milliseconds::zero();
    constexpr auto kBackOff = std::chrono::milliseconds(1);
    struct stat st {};
    bool present = stat(device.c_str(), &st) == 0;
    std::unique_lock io(ioMutex);
    // The name alone says nothing: a drive plugged in again may have another number.
    if (handle && (!present || st.st_rdev != handleDevice)) LoseHandle();
    bool fresh = false;
    TrayState tray = TrayState::kUnknown;
    MediaChange change = MediaChange::kError;
    for (;;) {
        if (!handle) {
            if (!present) {
                Publish(DriveState::kNotReady);
                return kBackOff;
            }
            try {
                handle.emplace(device);
            } catch (const CdioError&) {
                Publish(DriveState::kNotReady);
                return kBackOff;
            }
            handleDevice = st.st_rdev;
            fresh = true;
        }
        int trayError = 0, changeError = 0;
        tray = handle->Tray(&trayError);
        change = handle->MediaChanged(&changeError);
        if (Gone(trayError) || Gone(changeError)) {
            // Unplugged or reset: this handle is dead for good.
            LoseHandle();
            Publish(DriveState::kNotReady);
            return kBackOff;
        }
        // No medium, or a drive that went and came back under the same number, or one that
        // answers nothing on this handle: only a fresh handle tells which.
        const bool suspect = trayError == ENOMEDIUM || changeError == ENOMEDIUM ||
                             (trayError != 0 && changeError != 0);
        if (!suspect || fresh) break;
        LoseHandle();
    }
    if (tray == TrayState::kOpen) {
        reader.reset();
        Publish(DriveState::kOpen);
        return kReady;
    }
    DriveState was;
    {
        std::lock_guard lock(foundMutex);
        was = found.state;
    }
    // A tray that did not answer is not known to be closed, but media that say unchanged
    // still hold the disc; media that did not answer are read anew and compared.
    if (!fresh && !stale && was == DriveState::kLoaded && change == MediaChange::kUnchanged)
        return kReady;
    const bool wasStale = std::exchange(stale, false);
    // Another disc: not ready while it spins up, never the last disc's table.
    if (change == MediaChange::kChanged && was == DriveState::kLoaded)
        Publish(DriveState::kLoading);
    if (was == DriveState::kOpen) Publish(DriveState::kLoading);
    DiscToc toc = handle->ReadToc();
    if (toc.empty()) {
        // No disc, a disc still spinning up, or one without a usable table.
        reader.reset();
        Publish(DriveState::kNotReady);
        return kBackOff;
    }
    if (change != MediaChange::kChanged && !wasStale) {
        // The same disc, read again on a fresh handle or because the media did not answer:
        // a play of it goes on.
        std::lock_guard lock(foundMutex);
        if (found.state == DriveState::kLoaded && SameToc(found.toc, toc)) return kReady;
    }
    reader.reset();
    DiscText text = handle->ReadCdText();
    // The change that brought this disc is taken in.
    handle->MediaChanged();
    Publish(DriveState::kLoaded, std::move(toc), std::move(text));
    return kReady;
}

void PhysicalDrive::Refresh() {
    std::lock_guard lock(core_->foundMutex);
    const Core::Found& found = core_->found;
    if (found.disc == disc_) return;
    disc_ = found.disc;
    state_ = found.state;
    toc_ = found.toc;
    text_ = found.text;
    core_->takenDisc.store(state_ == DriveState::kLoaded ? disc_ : 0);
}

std::optional<std::string> PhysicalDrive::Core::MountedAt() const {
    struct stat drive {};
    if (stat(device.c_str(), &drive) != 0 || !S_ISBLK(drive.st_mode)) return std::nullopt;
    // Each line: id, parent, major:minor of the mounted device, root, mount point, ...
    std::ifstream mounts(timing.mountTable);
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream words(line);
        std::string id, parent, number, root, target;
        words >> id >> parent >> number >> root >> target;
        unsigned major = 0, minor = 0;
        if (std::sscanf(number.c_str(), "%u:%u", &major, &minor) != 2) continue;
        if (makedev(major, minor) == drive.st_rdev) return target;
    }
    return std::nullopt;
}

bool PhysicalDrive::TryOpenTray() {
    if (std::optional<std::string> at = core_->MountedAt()) {
        std::fprintf(stderr, "tavr-cdaudio: the disc in %s is mounted at %s and is not ejected\n",
                     device_.c_str(), at->c_str());
        return false;
    }
    {
        std::lock_guard lock(core_->wakeMutex);
        core_->move = Core::Move::kOpen;
        core_->trayMoving = true;
    }
    core_->wake.notify_all();
    return true;
}

void PhysicalDrive::CloseTray() {
    {
        std::lock_guard lock(core_->foundMutex);
        Core::Found& found = core_->found;
        found.state = DriveState::kLoading;
        found.toc = {};
        found.text = {};
        found.disc = core_->currentDisc.fetch_add(1) + 1;
    }
    Refresh();
    {
        std::lock_guard lock(core_->wakeMutex);
        core_->move = Core::Move::kClose;
        core_->trayMoving = true;
    }
    core_->wake.notify_all();
}

bool PhysicalDrive::TrayMoving() {
    std::lock_guard lock(core_->wakeMutex);
    return core_->trayMoving;
}

bool PhysicalDrive::TrayMoved() {
    std::lock_guard lock(core_->wakeMutex);
    return core_->trayMoved;
}

bool PhysicalDrive::Read(std::int64_t frame, int count, std::span<std::int16_t> out) {
    return core_->Read(frame, count, out);
}

bool PhysicalDrive::Core::Read(std::int64_t frame, int count, std::span<std::int16_t> out) {
    const std::uint64_t disc = takenDisc.load();
    constexpr std::size_t kSectorSamples = kSamplesPerFrame * 2;
    if (out.size() < static_cast<std::size_t>(count) * kSectorSamples) return false;
    for (int i = 0; i < count; ++i) {
        // The lock is let go between sectors, so the watcher sees a change during a play.
        std::lock_guard io(ioMutex);
        if (disc == 0 || currentDisc.load() != disc || !handle) {
            nextFrame = -1;
            return false;
        }
        if (!reader || readerDisc != disc) {
            reader.reset();
            ReadLimits limits = timing.reads;
            // Asked with the handle held, after a read that failed: a scratch leaves the
            // media as it was, while a disc taken out or a drive gone does not. A drive that
            // does not answer counts as gone.
            limits.gone = [this] {
                MediaChange change = handle->MediaChanged();
                TrayState tray = handle->Tray();
                if (change == MediaChange::kUnchanged && tray != TrayState::kOpen) return false;
                stale = true;
                {
                    std::lock_guard lock(wakeMutex);
                    look = true;
                }
                wake.notify_all();
                return true;
            };
            try {
                reader = std::make_unique<ParanoiaReader>(*handle, std::move(limits));
            } catch (const CdioError&) {
                return false;
            }
            readerDisc = disc;
            nextFrame = -1;
        }
        std::int64_t at = frame + i;
        if (at != nextFrame) reader->Seek(static_cast<std::int32_t>(at - kPregapFrames));
        long skippedBefore = reader->Skipped();
        std::span<const std::int16_t> sector = reader->ReadSector();
        skipped += reader->Skipped() - skippedBefore;
        if (sector.size() != kSectorSamples) {
            // Gone: the play ends rather than reading on.
            reader.reset();
            nextFrame = -1;
            return false;
        }
        std::copy(sector.begin(), sector.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(i * kSectorSamples));
        nextFrame = at + 1;
    }
    return true;
}

}  // namespace tavr::disc
