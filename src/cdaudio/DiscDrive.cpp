#include "cdaudio/DiscDrive.h"

#include <cdio/cdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cdaudio/DiscTime.h"
#include "common/PosixFile.h"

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

// Opened without waiting, so a FIFO or a device node cannot hold the service, and checked on
// the opened file rather than on its name.
bool IsRegularFile(const std::filesystem::path& path) {
    UniqueFd fd = UniqueFd::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return false;
    struct stat st {};
    return fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text of a sheet, read from a regular file; nullopt when it is none or is too large to
// be a sheet.
std::optional<std::string> SheetContent(const std::filesystem::path& sheet) {
    constexpr std::size_t kMaxSheet = 1 << 20;
    UniqueFd fd = UniqueFd::Open(sheet, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return std::nullopt;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::size_t>(st.st_size) > kMaxSheet) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    try {
        bytes.resize(fd.ReadAt(bytes, 0));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

// The data files a sheet names: FILE lines of a cue sheet, FILE, AUDIOFILE and DATAFILE
// entries of a cdrdao table of contents, each the first word after its keyword, quoted or not.
std::vector<std::string> NamedFiles(const std::string& sheet) {
    static const std::array<std::string_view, 3> kKeywords = {"FILE", "AUDIOFILE", "DATAFILE"};
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < sheet.size()) {
        std::size_t end = sheet.find('\n', at);
        if (end == std::string::npos) end = sheet.size();
        std::string_view line(sheet.data() + at, end - at);
        at = end + 1;
        std::size_t i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        line.remove_prefix(i);
        for (std::string_view keyword : kKeywords) {
            if (line.substr(0, keyword.size()) != keyword || line.size() == keyword.size() ||
                !std::isspace(static_cast<unsigned char>(line[keyword.size()])))
                continue;
            std::string_view rest = line.substr(keyword.size());
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
                rest.remove_prefix(1);
            std::size_t stop;
            if (!rest.empty() && rest.front() == '"') {
                rest.remove_prefix(1);
                stop = rest.find('"');
            } else {
                stop = rest.find_first_of(" \t\r");
            }
            std::string name(rest.substr(0, stop));
            if (!name.empty()) names.push_back(std::move(name));
        }
    }
    return names;
}

// The image library opens every file an image names with a blocking open: a FIFO, a device
// node or a directory among them would hold the service's loop or make no disc. Each must be
// a regular file. A cue sheet's data file is also found by the sheet's own name with .bin.
bool ImageFilesAreRegular(const std::filesystem::path& image) {
    std::string extension = image.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".cue" && extension != ".toc") return IsRegularFile(image);
    std::optional<std::string> sheet = SheetContent(image);
    if (!sheet) return false;
    for (const std::string& name : NamedFiles(*sheet)) {
        std::filesystem::path file = image.parent_path() / name;
        if (!IsRegularFile(file)) {
            std::fprintf(stderr, "tavr-cdaudio: %s names %s, which is no regular file\n",
                         image.c_str(), file.c_str());
            return false;
        }
    }
    if (extension == ".cue") {
        std::filesystem::path bin = image;
        bin.replace_extension(image.extension() == ".CUE" ? ".BIN" : ".bin");
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(bin, ec)) &&
            !IsRegularFile(bin)) {
            std::fprintf(stderr, "tavr-cdaudio: %s is no regular file\n", bin.c_str());
            return false;
        }
    }
    return true;
}

// Decodes UTF-8 into code points; nullopt when the bytes are not well-formed UTF-8.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;
        char32_t point = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            point = (point << 6) | (c & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (point < kLeast[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        points.push_back(point);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return points;
}

// The image library reads a sheet's texts as Latin-1, as CD-Text on a disc is, and hands
// them on in UTF-8. Sheets are mostly saved in UTF-8 today, which that turns into "CafÃ©".
// The sheet's own bytes are taken back; when they are well-formed UTF-8 with a byte beyond
// ASCII, they are the text; otherwise the Latin-1 reading stands.
std::string SheetText(const std::string& fromLibrary) {
    std::optional<std::vector<char32_t>> points = DecodeUtf8(fromLibrary);
    if (!points) return fromLibrary;
    std::string bytes;
    bool beyondAscii = false;
    for (char32_t point : *points) {
        if (point > 0xFF) return fromLibrary;
        beyondAscii = beyondAscii || point >= 0x80;
        bytes += static_cast<char>(point);
    }
    return beyondAscii && DecodeUtf8(bytes) ? bytes : fromLibrary;
}

DiscText SheetText(DiscText text) {
    text.title = SheetText(text.title);
    text.performer = SheetText(text.performer);
    for (std::string& t : text.trackTitles)
        t = SheetText(t);
    for (std::string& p : text.trackPerformers)
        p = SheetText(p);
    return text;
}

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
        if (ImageFilesAreRegular(sheet)) {
            WorkingDirectory within(sheet.parent_path());
            disc_.emplace(sheet.string());
            toc_ = disc_->ReadToc();
            if (!toc_.empty()) {
                text_ = disc_->ReadCdText();
                // A disc image in one file carries CD-Text as a disc does.
                if (sheet.extension() != ".nrg" && sheet.extension() != ".NRG")
                    text_ = SheetText(std::move(text_));
            }
        }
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
