#include "disc/PhysicalDrive.h"

#include <cdio/cdio.h>

#include <algorithm>

#include "disc/DiscTime.h"

namespace tavr::disc {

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

}  // namespace tavr::disc
