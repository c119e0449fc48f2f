#include "cdaudio/DiscDrive.h"

#include <cdio/cdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cdaudio/DiscTime.h"

namespace tavr::cdaudio {

namespace {

// libcdio looks for the data files a cdrdao table of contents names in the working directory
// rather than beside the sheet, so the sheet is read from within its own directory. Only the
// control thread opens files, and it returns to where it was at once.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& dir)
        : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (previous_ >= 0 && !dir.empty() && chdir(dir.c_str()) != 0) {
            close(previous_);
            previous_ = -1;
        }
    }
    ~WorkingDirectory() {
        if (previous_ < 0) return;
        [[maybe_unused]] int rc = fchdir(previous_);
        close(previous_);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    int previous_;
};

}  // namespace

ImageDrive::ImageDrive(std::string path) : path_(std::move(path)) {
    Load();
}

void ImageDrive::Load() {
    disc_.reset();
    toc_ = {};
    text_ = {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) {
        state_ = DriveState::kOpen;
        return;
    }
    try {
        std::filesystem::path sheet = std::filesystem::absolute(path_, ec);
        WorkingDirectory within(sheet.parent_path());
        disc_.emplace(sheet.string());
        toc_ = disc_->ReadToc();
        if (!toc_.empty()) text_ = disc_->ReadCdText();
    } catch (const CdioError&) {
        disc_.reset();
    }
    state_ = toc_.empty() ? DriveState::kNotReady : DriveState::kLoaded;
}

void ImageDrive::OpenTray() {
    disc_.reset();
    toc_ = {};
    text_ = {};
    state_ = DriveState::kOpen;
}

void ImageDrive::CloseTray() {
    Load();
}

bool ImageDrive::Read(std::int64_t frame, int count, std::span<std::int16_t> out) {
    if (!disc_) return false;
    return disc_->ReadAudio(static_cast<std::int32_t>(frame - kPregapFrames), count, out);
}

PhysicalDrive::PhysicalDrive(std::string device) : device_(std::move(device)) {
    disc_.emplace(device_);
    Reopen();
}

PhysicalDrive::~PhysicalDrive() = default;

void PhysicalDrive::Reopen() {
    reader_.reset();
    nextFrame_ = -1;
    toc_ = {};
    text_ = {};
    try {
        disc_.reset();
        disc_.emplace(device_);
    } catch (const CdioError&) {
        disc_.reset();
        state_ = DriveState::kNotReady;
        return;
    }
    if (disc_->Tray() == TrayState::kOpen) {
        state_ = DriveState::kOpen;
        return;
    }
    toc_ = disc_->ReadToc();
    if (!toc_.empty()) text_ = disc_->ReadCdText();
    state_ = toc_.empty() ? DriveState::kNotReady : DriveState::kLoaded;
}

void PhysicalDrive::Refresh() {
    // Asking the drive costs a command round trip each; twice a second is enough to follow
    // the tray and the media.
    auto now = std::chrono::steady_clock::now();
    if (now - lastRefresh_ < std::chrono::milliseconds(500)) return;
    lastRefresh_ = now;
    if (!disc_) {
        Reopen();
        return;
    }
    TrayState tray = disc_->Tray();
    if (tray == TrayState::kOpen) {
        if (state_ != DriveState::kOpen) {
            reader_.reset();
            toc_ = {};
            text_ = {};
            state_ = DriveState::kOpen;
        }
        return;
    }
    if (state_ != DriveState::kLoaded || disc_->MediaChanged()) Reopen();
}

void PhysicalDrive::OpenTray() {
    reader_.reset();
    if (disc_) disc_->Eject();
    toc_ = {};
    text_ = {};
    state_ = DriveState::kOpen;
}

void PhysicalDrive::CloseTray() {
    reader_.reset();
    disc_.reset();
    driver_id_t driver = DRIVER_DEVICE;
    cdio_close_tray(device_.c_str(), &driver);
    Reopen();
    lastRefresh_ = std::chrono::steady_clock::now();
}

bool PhysicalDrive::Read(std::int64_t frame, int count, std::span<std::int16_t> out) {
    if (!disc_ || state_ != DriveState::kLoaded) return false;
    try {
        if (!reader_) reader_ = std::make_unique<ParanoiaReader>(*disc_);
    } catch (const CdioError&) {
        return false;
    }
    if (frame != nextFrame_) reader_->Seek(static_cast<std::int32_t>(frame - kPregapFrames));
    constexpr std::size_t kSectorSamples = kSamplesPerFrame * 2;
    for (int i = 0; i < count; ++i) {
        std::span<const std::int16_t> sector = reader_->ReadSector();
        if (sector.size() != kSectorSamples) {
            nextFrame_ = -1;
            return false;
        }
        std::copy(sector.begin(), sector.end(), out.begin() + i * kSectorSamples);
    }
    nextFrame_ = frame + count;
    return true;
}

std::string ResolveDrive(const std::string& setting, const std::string& programDir) {
    // A relative image name means a file in the program directory, like the demo disc; the
    // service's own working directory is "/" and says nothing.
    if (!setting.empty() && setting.front() != '/')
        return (std::filesystem::path(programDir) / setting).string();
    if (!setting.empty()) return setting;
    if (auto drive = CdioDisc::FirstDrive()) return *drive;
    return (std::filesystem::path(programDir) / "demo.cue").string();
}

std::unique_ptr<DiscDrive> OpenDrive(const std::string& setting, const std::string& programDir) {
    std::string source = ResolveDrive(setting, programDir);
    // A path under /dev names a drive even when the node is missing: that is a drive that
    // cannot be opened, not an empty image tray.
    if (CdioDisc::IsDevicePath(source) || source.rfind("/dev/", 0) == 0)
        return std::make_unique<PhysicalDrive>(source);
    return std::make_unique<ImageDrive>(source);
}

}  // namespace tavr::cdaudio
