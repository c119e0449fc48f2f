// A physical CD drive behind the DiscDrive interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "disc/CdioDisc.h"
#include "disc/DiscDrive.h"

namespace tavr::disc {

// A physical drive; audio comes through the error-correcting reader.
class PhysicalDrive : public DiscDrive {
  public:
    explicit PhysicalDrive(std::string device);  // throws CdioError when the drive cannot open
    ~PhysicalDrive() override;
    DriveState State() const override { return state_; }
    void Refresh() override;
    const DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return text_; }
    void OpenTray() override;
    void CloseTray() override;
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out) override;
    const std::string& Source() const override { return device_; }

  private:
    void Reopen();

    std::string device_;
    std::optional<CdioDisc> disc_;
    std::unique_ptr<ParanoiaReader> reader_;
    std::int64_t nextFrame_ = -1;
    DiscToc toc_;
    DiscText text_;
    DriveState state_ = DriveState::kNotReady;
    std::chrono::steady_clock::time_point lastRefresh_{};
};

}  // namespace tavr::disc
