#include "disc/PhysicalDrive.h"

#include <cdio/cdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "disc/DiscTime.h"

namespace tavr::disc {

PhysicalDrive::PhysicalDrive(std::string device, DriveTiming timing, std::function<void()> changed)
    : device_(std::move(device)), timing_(std::move(timing)), changed_(std::move(changed)) {
    // Opening the node without waiting for a disc costs no drive command, and tells a drive
    // the user may not use from one that is merely empty.
    int fd = open(device_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::string message = "cannot open the drive " + device_ + ": " + std::strerror(errno);
        std::fprintf(stderr, "tavr-cdaudio: %s\n", message.c_str());
        throw CdioError(message);
    }
    close(fd);
    found_.state = DriveState::kLoading;
    watcher_ = std::thread([this] { Watch(); });
}

PhysicalDrive::~PhysicalDrive() {
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

void PhysicalDrive::Publish(DriveState state, DiscToc toc, DiscText text) {
    {
        std::lock_guard lock(foundMutex_);
        bool same = state == found_.state && state != DriveState::kLoaded;
        if (same) return;
        found_.state = state;
        found_.toc = std::move(toc);
        found_.text = std::move(text);
        found_.disc = currentDisc_.fetch_add(1) + 1;
    }
    if (changed_) changed_();
}

void PhysicalDrive::LoseHandle() {
    reader_.reset();
    handle_.reset();
    handleDevice_ = 0;
    nextFrame_ = -1;
}

void PhysicalDrive::Watch() {
    std::chrono::milliseconds backoff{0};
    std::unique_lock lock(wakeMutex_);
    while (!quit_) {
        bool close = std::exchange(closeTray_, false);
        look_ = false;
        lock.unlock();
        if (close) {
            {
                std::lock_guard io(ioMutex_);
                LoseHandle();
            }
            driver_id_t driver = DRIVER_DEVICE;
            cdio_close_tray(device_.c_str(), &driver);
        }
        std::chrono::milliseconds wait = Look();
        if (wait == std::chrono::milliseconds::zero()) {
            backoff = std::chrono::milliseconds::zero();
            wait = timing_.poll;
        } else {
            // Not ready: a drive spinning up, or gone, is asked less and less often.
            backoff = std::min(timing_.longestBackoff, std::max(timing_.poll, backoff * 2));
            wait = backoff;
        }
        lock.lock();
        wake_.wait_for(lock, wait, [&] { return quit_ || closeTray_ || look_; });
    }
}

std::chrono::milliseconds PhysicalDrive::Look() {
    constexpr auto kReady = std::chrono::milliseconds::zero();
    constexpr auto kBackOff = std::chrono::milliseconds(1);
    struct stat st {};
    bool present = stat(device_.c_str(), &st) == 0;
    std::unique_lock io(ioMutex_);
    // The name alone says nothing: a drive plugged in again may have another number.
    if (handle_ && (!present || st.st_rdev != handleDevice_)) LoseHandle();
    bool fresh = false;
    if (!handle_) {
        if (!present) {
            Publish(DriveState::kNotReady);
            return kBackOff;
        }
        try {
            handle_.emplace(device_);
        } catch (const CdioError&) {
            Publish(DriveState::kNotReady);
            return kBackOff;
        }
        handleDevice_ = st.st_rdev;
        fresh = true;
    }
    TrayState tray = handle_->Tray();
    MediaChange change = handle_->MediaChanged();
    if (change == MediaChange::kError && tray == TrayState::kUnknown) {
        // The drive does not answer: unplugged or reset. Its handle is dead for good.
        LoseHandle();
        Publish(DriveState::kNotReady);
        return kBackOff;
    }
    if (tray == TrayState::kOpen) {
        reader_.reset();
        Publish(DriveState::kOpen);
        return kReady;
    }
    DriveState was;
    {
        std::lock_guard lock(foundMutex_);
        was = found_.state;
    }
    if (!fresh && !stale_ && was == DriveState::kLoaded && change == MediaChange::kUnchanged)
        return kReady;
    stale_ = false;
    reader_.reset();
    DiscToc toc = handle_->ReadToc();
    if (toc.empty()) {
        // No disc, a disc still spinning up, or one without a usable table.
        Publish(DriveState::kNotReady);
        return kBackOff;
    }
    DiscText text = handle_->ReadCdText();
    // The change that brought this disc is taken in.
    handle_->MediaChanged();
    Publish(DriveState::kLoaded, std::move(toc), std::move(text));
    return kReady;
}

void PhysicalDrive::Refresh() {
    std::lock_guard lock(foundMutex_);
    if (found_.disc == disc_) return;
    disc_ = found_.disc;
    state_ = found_.state;
    toc_ = found_.toc;
    text_ = found_.text;
    takenDisc_.store(state_ == DriveState::kLoaded ? disc_ : 0);
}

std::optional<std::string> PhysicalDrive::MountedAt() const {
    struct stat drive {};
    if (stat(device_.c_str(), &drive) != 0 || !S_ISBLK(drive.st_mode)) return std::nullopt;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream words(line);
        std::string source, target;
        words >> source >> target;
        struct stat st {};
        if (stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == drive.st_rdev)
            return target;
    }
    return std::nullopt;
}

bool PhysicalDrive::TryOpenTray() {
    if (std::optional<std::string> at = MountedAt()) {
        std::fprintf(stderr, "tavr-cdaudio: the disc in %s is mounted at %s and is not ejected\n",
                     device_.c_str(), at->c_str());
        return false;
    }
    if (!CdioDisc::EjectDrive(device_)) {
        std::fprintf(stderr, "tavr-cdaudio: the drive %s refused to eject its disc\n",
                     device_.c_str());
        return false;
    }
    {
        std::lock_guard lock(foundMutex_);
        found_.state = DriveState::kOpen;
        found_.toc = {};
        found_.text = {};
        found_.disc = currentDisc_.fetch_add(1) + 1;
    }
    Refresh();
    {
        std::lock_guard lock(wakeMutex_);
        look_ = true;
    }
    wake_.notify_all();
    return true;
}

void PhysicalDrive::CloseTray() {
    {
        std::lock_guard lock(foundMutex_);
        found_.state = DriveState::kLoading;
        found_.toc = {};
        found_.text = {};
        found_.disc = currentDisc_.fetch_add(1) + 1;
    }
    Refresh();
    {
        std::lock_guard lock(wakeMutex_);
        closeTray_ = true;
    }
    wake_.notify_all();
}

bool PhysicalDrive::Read(std::int64_t frame, int count, std::span<std::int16_t> out) {
    const std::uint64_t disc = takenDisc_.load();
    constexpr std::size_t kSectorSamples = kSamplesPerFrame * 2;
    if (out.size() < static_cast<std::size_t>(count) * kSectorSamples) return false;
    for (int i = 0; i < count; ++i) {
        // The lock is let go between sectors, so the watcher sees a change during a play.
        std::lock_guard io(ioMutex_);
        if (disc == 0 || currentDisc_.load() != disc || !handle_) {
            nextFrame_ = -1;
            return false;
        }
        if (!reader_ || readerDisc_ != disc) {
            reader_.reset();
            ReadLimits limits = timing_.reads;
            // Asked with the handle held, after a read that failed: a scratch leaves the
            // media as it was, while a disc taken out or a drive gone does not.
            limits.gone = [this] {
                MediaChange change = handle_->MediaChanged();
                TrayState tray = handle_->Tray();
                if (change == MediaChange::kUnchanged && tray != TrayState::kOpen) return false;
                stale_ = true;
                {
                    std::lock_guard lock(wakeMutex_);
                    look_ = true;
                }
                wake_.notify_all();
                return true;
            };
            try {
                reader_ = std::make_unique<ParanoiaReader>(*handle_, std::move(limits));
            } catch (const CdioError&) {
                return false;
            }
            readerDisc_ = disc;
            nextFrame_ = -1;
        }
        std::int64_t at = frame + i;
        if (at != nextFrame_) reader_->Seek(static_cast<std::int32_t>(at - kPregapFrames));
        long skippedBefore = reader_->Skipped();
        std::span<const std::int16_t> sector = reader_->ReadSector();
        skipped_ += reader_->Skipped() - skippedBefore;
        if (sector.size() != kSectorSamples) {
            // Gone: the play ends rather than reading on.
            reader_.reset();
            nextFrame_ = -1;
            return false;
        }
        std::copy(sector.begin(), sector.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(i * kSectorSamples));
        nextFrame_ = at + 1;
    }
    return true;
}

}  // namespace tavr::disc
