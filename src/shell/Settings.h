// The player's settings file, tavr.ini in the program directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tavr {

// Every call asks the file itself, so a key read late in a run sees what the user put there
// meanwhile: the text is read again whenever the file is another one, or its size or
// modification time differs from the last reading (and while it is so fresh that a change
// within the file system's clock tick could hide). Only a regular file of at most
// kMaxFileSize bytes is read; anything else reads as empty, and FileProblem says why.
// Section and key names match without regard to letter case; blanks around names and
// around '=' do not count.
class Settings {
  public:
    // Far more than any settings file holds; a larger one is no settings file.
    static constexpr std::int64_t kMaxFileSize = 1024 * 1024;

    explicit Settings(std::filesystem::path programDir);
    ~Settings();
    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;

    // Why the file was not read at the last reading, as a sentence for the user ("" when it
    // was read, or is simply missing).
    std::string FileProblem() const;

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
    struct Reading;
    std::filesystem::path programDir_;
    std::unique_ptr<Reading> reading_;
};

// A window position in twips as it is stored: " 2670", "-120", " 12.5".
std::string FormatPosition(float twips);

}  // namespace tavr
