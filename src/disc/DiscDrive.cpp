#include "disc/DiscDrive.h"

#include <cdio/cdio.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/PosixFile.h"
#include "disc/DiscTime.h"
#include "disc/PhysicalDrive.h"

namespace tavr::disc {

namespace {

// libcdio looks for the data files a cdrdao table of contents names in the working directory
// rather than beside the sheet, so the sheet is read from within its own directory, and the
// load returns to where it was at once. A background load's thread has a working directory
// of its own; where the system refuses it that, the change is the whole process's, which is
// safe because the service names every other file by its full path and image loads run one
// at a time.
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

// Opened without waiting, so a FIFO or a device node cannot hold the load, and checked on the
// opened file rather than on its name. A file another process holds a lease on refuses such
// an open until the holder has let it go, which the system makes it do within its
// lease-break time (45 s unless changed): that wait is the one a blocking open would have
// made, and it is made here.
UniqueFd OpenWithoutBlocking(const std::filesystem::path& path) {
    constexpr auto kLongestLeaseBreak = std::chrono::minutes(2);
    auto deadline = std::chrono::steady_clock::now() + kLongestLeaseBreak;
    for (;;) {
        UniqueFd fd = UniqueFd::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd || errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool IsRegularFile(const std::filesystem::path& path) {
    UniqueFd fd = OpenWithoutBlocking(path);
    if (!fd) return false;
    struct stat st {};
    return fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text of a sheet, read from a regular file; nullopt when it is none or is too large to
// be a sheet.
std::optional<std::string> SheetContent(const std::filesystem::path& sheet) {
    constexpr std::size_t kMaxSheet = 1 << 20;
    UniqueFd fd = OpenWithoutBlocking(sheet);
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

namespace {

// libcdio's sheet parsers keep state of their own between calls, and the working directory of
// a table of contents may be the process's: one image is opened at a time.
std::mutex& ImageLibraryMutex() {
    static auto* mutex = new std::mutex;  // never destroyed: a hung load may still hold it
    return *mutex;
}

ImageDrive::Image ReadImage(const std::string& path) {
    ImageDrive::Image image;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return image;  // an open tray
    image.state = DriveState::kNotReady;
    try {
        std::filesystem::path sheet = std::filesystem::absolute(path, ec);
        if (!ImageFilesAreRegular(sheet)) return image;
        std::lock_guard lock(ImageLibraryMutex());
        WorkingDirectory within(sheet.parent_path());
        image.disc.emplace(sheet.string());
        image.toc = image.disc->ReadToc();
        if (!image.toc.empty()) {
            image.text = image.disc->ReadCdText();
            // A disc image in one file carries CD-Text as a disc does.
            if (sheet.extension() != ".nrg" && sheet.extension() != ".NRG")
                image.text = SheetText(std::move(image.text));
        }
    } catch (const CdioError&) {
        image.disc.reset();
    }
    if (!image.toc.empty()) image.state = DriveState::kLoaded;
    return image;
}

// Background loads of all drives together: a load that hangs keeps its thread, and a client
// switching between hung images must not pile threads up without end.
constexpr int kMostBackgroundLoads = 4;
std::atomic<int> backgroundLoads{0};

}  // namespace

struct ImageDrive::Job {
    std::mutex mutex;
    bool done = false;
    Image image;
    std::function<void()> loaded;  // emptied when the drive goes first

    static void Run(const std::shared_ptr<Job>& job, const std::string& path) {
        // A working directory of this thread's own, for tables of contents.
        [[maybe_unused]] int own = unshare(CLONE_FS);
        Image image = ReadImage(path);
        std::lock_guard lock(job->mutex);
        job->image = std::move(image);
        job->done = true;
        --backgroundLoads;
        if (job->loaded) job->loaded();
    }
};

ImageDrive::ImageDrive(std::string path, ImageLoading loading)
    : path_(std::move(path)), loading_(std::move(loading)) {
    Load();
}

ImageDrive::~ImageDrive() {
    if (!job_) return;
    std::lock_guard lock(job_->mutex);
    job_->loaded = nullptr;
}

void ImageDrive::Take(Image image) {
    disc_ = std::move(image.disc);
    toc_ = std::move(image.toc);
    text_ = std::move(image.text);
    state_ = image.state;
}

void ImageDrive::Load() {
    disc_.reset();
    toc_ = {};
    text_ = {};
    if (!loading_.background) {
        Take(ReadImage(path_));
        return;
    }
    state_ = DriveState::kLoading;
    if (job_) {
        // The file may have changed since that load began: it is read again once it ends.
        jobWanted_ = false;
        loadQueued_ = true;
        return;
    }
    StartJob();
}

void ImageDrive::StartJob() {
    loadQueued_ = true;
    if (backgroundLoads >= kMostBackgroundLoads) return;  // tried again on the next Refresh
    auto job = std::make_shared<Job>();
    job->loaded = loading_.loaded;
    ++backgroundLoads;
    try {
        std::thread(Job::Run, job, path_).detach();
    } catch (const std::system_error&) {
        --backgroundLoads;
        return;
    }
    job_ = std::move(job);
    jobWanted_ = true;
    loadQueued_ = false;
}

void ImageDrive::Refresh() {
    if (job_) {
        std::unique_lock lock(job_->mutex);
        if (!job_->done) return;
        Image image = std::move(job_->image);
        lock.unlock();
        job_.reset();
        if (std::exchange(jobWanted_, false)) Take(std::move(image));
    }
    if (loadQueued_) StartJob();
}

void ImageDrive::OpenTray() {
    disc_.reset();
    toc_ = {};
    text_ = {};
    state_ = DriveState::kOpen;
    jobWanted_ = false;
    loadQueued_ = false;
}

void ImageDrive::CloseTray() {
    if (state_ == DriveState::kLoading) return;
    Load();
}

bool ImageDrive::Read(std::int64_t frame, int count, std::span<std::int16_t> out) {
    if (!disc_) return false;
    return disc_->ReadAudio(static_cast<std::int32_t>(frame - kPregapFrames), count, out);
}

std::string ResolveDrive(const std::string& setting, const std::string& programDir) {
    // A relative image name means a file in the program directory, like the demo disc; the
    // service's own working directory is "/" and says nothing.
    if (!setting.empty() && setting.front() != '/')
        return (std::filesystem::path(programDir) / setting).string();
    if (!setting.empty()) return setting;
    if (auto drive = CdioDisc::FirstDrive()) return *drive;
    // The library lists only drives it could open. A drive that is there but that the user
    // may not open is the drive all the same: opening it names it and tells why, instead of
    // playing the demo disc as if the machine had none.
    for (const char* node : {"/dev/cdrom", "/dev/sr0", "/dev/sr1", "/dev/sr2", "/dev/sr3"}) {
        struct stat st {};
        if (stat(node, &st) == 0 && S_ISBLK(st.st_mode)) return node;
    }
    return (std::filesystem::path(programDir) / "demo.cue").string();
}

std::unique_ptr<DiscDrive> OpenDrive(const std::string& setting, const std::string& programDir,
                                     ImageLoading loading) {
    std::string source = ResolveDrive(setting, programDir);
    // A path under /dev names a drive even when the node is missing: that is a drive that
    // cannot be opened, not an empty image tray.
    if (CdioDisc::IsDevicePath(source) || source.rfind("/dev/", 0) == 0)
        return std::make_unique<PhysicalDrive>(source, DriveTiming{}, std::move(loading.loaded));
    return std::make_unique<ImageDrive>(source, std::move(loading));
}

}  // namespace tavr::disc
