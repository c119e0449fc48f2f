// The player's settings file, tavr.ini in the program directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavr {

// Every call reads or rewrites the file itself: nothing is cached, so a key read late in a run
// sees what the user put there meanwhile. Section and key names match without regard to
// letter case; blanks around names and around '=' do not count.
class Settings {
  public:
    explicit Settings(std::filesystem::path programDir);

    // The value of one key, at most 254 characters; "" for a missing file, section or key.
    std::string ReadSetting(std::string_view section, std::string_view key) const;
    // Rewrites the file through a temporary file and a rename, so a failed write (false)
    // leaves the old file as it was. Every other line, comments included, stays unchanged.
    bool WriteSetting(std::string_view section, std::string_view key, std::string_view value) const;

    bool Installed() const;  // exactly "1"
    std::int16_t PlayMode() const;
    std::int16_t PlayCycle() const;
    std::int16_t TitleBar() const;
    std::int16_t TimeInterval() const;
    std::int16_t OpenTimeInterval() const;   // 1..30000 ms, 1000 when unset
    std::int16_t DelayTimeInterval() const;  // as OpenTimeInterval
    bool NTTitles() const;
    std::int16_t ExitMode() const;
    std::int16_t ExitWinMode() const;
    float CDPlayerTop() const;
    float CDPlayerLeft() const;
    float MiniCDPlayerTop() const;
    float MiniCDPlayerLeft() const;
    std::int16_t MiniCDPlayer() const;
    bool CDPlayerIcon() const;
    bool TrayIcon() const;
    std::int16_t Contrast() const;  // 0 or 2: the offset of the digit strips
    bool CDPlayerOnTop() const;
    float TitleEditTop() const;
    float TitleEditLeft() const;
    bool TitleEditOnTop() const;
    float MixerTop() const;
    float MixerLeft() const;
    bool MixerOnTop() const;
    std::int32_t DisplayLine(int n) const;  // n 0..7; any other n reads 0
    std::string Drive() const;              // device path or disc image; "" = default drive
    bool CDText() const;                    // on unless set to a value that reads as 0

    void WritePosition(std::string_view section, std::string_view key, float twips) const;

  private:
    std::filesystem::path programDir_;
};

// A window position in twips as it is stored: " 2670", "-120", " 12.5".
std::string FormatPosition(float twips);

}  // namespace tavr
