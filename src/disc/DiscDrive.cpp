#include "disc/DiscDrive.h"

#include <cdio/cdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string LowerExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// libcdio's image drivers keep state of their own between calls: one image is opened at a
// time.
std::mutex& ImageLibraryMutex() {
    static auto* mutex = new std::mutex;  // never destroyed: a hung load may still hold it
    return *mutex;
}

ImageDrive::Image ReadImage(const std::string& path) {
    ImageDrive::Image image;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return image;  // an open tray
    image.state = DriveState::kNotReady;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    std::string extension = LowerExtension(file);
    try {
        if (extension == ".nrg") {
            // The library opens the file with a blocking open: only a regular file gets there.
            OpenImageFile(file);
            std::lock_guard lock(ImageLibraryMutex());
            image.disc.emplace(file.string());
            image.toc = image.disc->ReadToc();
            if (!image.toc.empty()) image.text = image.disc->ReadCdText();
        } else {
            // A .bin or other data file is played through the cue sheet of its name beside it.
            if (extension != ".cue" && extension != ".toc")
                file = FindNamedFile(file.parent_path(), file.stem().string() + ".cue");
            image.sheet.emplace(SheetDisc::Open(file));
            image.toc = image.sheet->Toc();
            image.text = image.sheet->Text();
        }
    } catch (const ImageError& e) {
        std::fprintf(stderr, "tavr-cdaudio: %s\n", e.what());
        image = {};
        image.state = DriveState::kNotReady;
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
    sheet_ = std::move(image.sheet);
    toc_ = std::move(image.toc);
    text_ = std::move(image.text);
    state_ = image.state;
}

void ImageDrive::Load() {
    disc_.reset();
    sheet_.reset();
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
    sheet_.reset();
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
    if (sheet_) return sheet_->Read(frame, count, out);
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
    // Only a block device under /dev is a drive. Opening anything else there (a FIFO in
    // /dev/shm, a terminal) could wait for ever, so that is a drive without a disc, told at
    // once; a path there that names nothing is a drive that cannot be opened, not an empty
    // image tray. Any other path is an image, which is not even looked at here: its load runs
    // where the caller's loading says, so a file on a hung mount holds no request.
    if (source.rfind("/dev/", 0) == 0) {
        struct stat st {};
        if (stat(source.c_str(), &st) != 0) throw CdioError("no device " + source);
        if (S_ISBLK(st.st_mode))
            return std::make_unique<PhysicalDrive>(source, DriveTiming{},
                                                   std::move(loading.loaded));
        return std::make_unique<NoDiscDrive>(source);
    }
    return std::make_unique<ImageDrive>(source, std::move(loading));
}

}  // namespace tavr::disc
