/*
 * Opens the files an image names and turns each kind of piece into whole disc frames of host-order
 * 16-bit stereo samples. OpenImageFile hands back a blocking descriptor for a regular file only.
 * RawSectors reads sectors from such a descriptor by offset, while SoundFile wraps one in a
 * libsndfile decoder that SoundFileSamples reads pair by pair. Each Read zero-fills what the file
 * does not supply, so a short file or a partial last frame plays as silence. SoundFile remembers
 * where its decoder stands, so reads in order never seek.
 */
#include "disc/SampleSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "disc/DiscTime.h"

namespace tavr::disc {

namespace {

// The int16 values of one frame: each sample pair is a left and a right value.
constexpr std::size_t kFrameSamples = kSamplesPerFrame * 2;

std::string Quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

}  // namespace

UniqueFd OpenImageFile(const std::filesystem::path& path) {
    // A file under a lease refuses a non-blocking open until its holder lets go, which the
    // system makes it do within its lease-break time (45 s unless changed): that wait is the
    // one a blocking open would have made, and it is made here, on a loading thread.
    constexpr auto kLongestLeaseBreak = std::chrono::minutes(2);
    // Retries every 20 ms while the open answers EWOULDBLOCK; any other error, or the deadline
    // passing, ends the loop with fd empty.
    auto deadline = std::chrono::steady_clock::now() + kLongestLeaseBreak;
    UniqueFd fd;
    for (;;) {
        fd = UniqueFd::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd || errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!fd) {
        int error = errno;
        if (error == ENOENT) throw ImageError(Quoted(path) + " is missing");
        throw ImageError(Quoted(path) + " cannot be opened: " + std::strerror(error));
    }
    struct stat st {};
    // Checked only after the non-blocking open has returned, so a FIFO or device node is refused
    // rather than waited on.
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ImageError(Quoted(path) + " is no regular file");
    int flags = fcntl(fd.Get(), F_GETFL);
    // Blocking mode comes back only once the file is known to be regular, so later reads wait for
    // data instead of failing with EAGAIN.
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw ImageError(Quoted(path) + " cannot be opened: " + std::strerror(errno));
    return fd;
}

bool Silence::Read(std::int64_t, std::int64_t count, std::span<std::int16_t> out) {
    // first is ignored, since silence is the same at every frame; out must hold count * 1176
    // samples.
    std::fill_n(out.begin(), static_cast<std::size_t>(count) * kFrameSamples, std::int16_t{0});
    return true;
}

RawSectors::RawSectors(UniqueFd file, std::int64_t start, int sectorBytes, bool bigEndian)
    : file_(std::move(file)), start_(start), sectorBytes_(sectorBytes), bigEndian_(bigEndian) {
    std::int64_t size = file_.Status().st_size;
    std::int64_t bytes = std::max<std::int64_t>(size - start_, 0);
    // Rounds up: with 2352-byte sectors and 5000 bytes after start, frames_ is 3 and the last
    // frame is partial. A start past the end gives 0.
    frames_ = (bytes + sectorBytes_ - 1) / sectorBytes_;
}

bool RawSectors::Read(std::int64_t first, std::int64_t count, std::span<std::int16_t> out) {
    auto samples = out.first(static_cast<std::size_t>(count) * kFrameSamples);
    // Zeroed first, so whatever the read does not reach stays silent.
    std::fill(samples.begin(), samples.end(), std::int16_t{0});
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * sectorBytes_));
    std::size_t got = 0;
    try {
        // got falls short near the end of the file; an error from the read makes this frame range
        // fail.
        got = file_.ReadAt(bytes, start_ + first * sectorBytes_);
    } catch (const std::system_error&) {
        return false;
    }
    // A sector shorter than a frame (a data track's 2048 bytes) fills the start of its frame.
    const auto frameBytes = static_cast<std::size_t>(kBytesPerFrame);
    const auto sector = static_cast<std::size_t>(sectorBytes_);
    for (std::size_t f = 0; f * sector < got; ++f) {
        // Each sector lands at its own frame offset: a 2048-byte sector fills 2048 of the frame's
        // 2352 bytes, and a last partial sector copies only the got - f * sector bytes it has.
        std::size_t n = std::min({sector, frameBytes, got - f * sector});
        std::uint8_t* to = reinterpret_cast<std::uint8_t*>(samples.data()) + f * frameBytes;
        std::memcpy(to, bytes.data() + f * sector, n);
    }
    // The samples are little-endian in the file unless it says otherwise; the host's order
    // decides whether that is a swap.
    bool swap = bigEndian_ != (std::endian::native == std::endian::big);
    if (swap) {
        for (std::int16_t& s : samples)
            s = static_cast<std::int16_t>(static_cast<std::uint16_t>(s) >> 8 |
                                          static_cast<std::uint16_t>(s) << 8);
    }
    return true;
}

namespace {

std::string SubtypeName(int format) {
    // Only the subtype bits matter here; the name goes into the refusal message.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit";
        case SF_FORMAT_PCM_24:
            return "24-bit";
        case SF_FORMAT_PCM_32:
            return "32-bit";
        case SF_FORMAT_FLOAT:
            return "32-bit floating-point";
        case SF_FORMAT_DOUBLE:
            return "64-bit floating-point";
        default:
            return "not 16-bit linear PCM";
    }
}

}  // namespace

SoundFile::SoundFile(UniqueFd file, const std::string& name) : fd_(std::move(file)) {
    SF_INFO info{};
    // The descriptor stays ours: libsndfile closes one it was given on some failures and not
    // on others, and a descriptor closed twice may be another thread's by then.
    file_ = sf_open_fd(fd_.Get(), SFM_READ, &info, SF_FALSE);
    if (!file_)
        throw ImageError("\"" + name +
                         "\" is no sound file libsndfile reads: " + sf_strerror(nullptr));
    std::string problem;
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
        problem = "is " + SubtypeName(info.format) + ", not 16-bit";
    else if (info.samplerate != kSampleRate)
        problem = "has " + std::to_string(info.samplerate) + " samples a second, not 44100";
    else if (info.channels != 2)
        problem = "has " + std::to_string(info.channels) + " channels, not 2";
    if (!problem.empty()) {
        // The destructor does not run when a constructor throws, so the decoder is closed here;
        // fd_ is still released as a member.
        Close();
        throw ImageError("\"" + name + "\" " + problem + " as a disc holds it");
    }
    // libsndfile's frames are sample pairs, one value per channel.
    pairs_ = info.frames;
}

SoundFile::~SoundFile() {
    Close();
}

void SoundFile::Close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
}

SoundFile::SoundFile(SoundFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      file_(std::exchange(other.file_, nullptr)),
      pairs_(other.pairs_),
      position_(other.position_) {}

SoundFile& SoundFile::operator=(SoundFile&& other) noexcept {
    if (this != &other) {
        // The decoder held now is closed before the other's is taken; other keeps a null decoder,
        // so its destructor closes nothing.
        Close();
        fd_ = std::move(other.fd_);
        file_ = std::exchange(other.file_, nullptr);
        pairs_ = other.pairs_;
        position_ = other.position_;
    }
    return *this;
}

std::int64_t SoundFile::ReadAt(std::int64_t at, std::span<std::int16_t> out) {
    if (!file_ || at >= pairs_) return 0;
    if (at != position_) {
        // A failed seek sets position_ to -1, which no valid pair index matches, so the next read
        // seeks again.
        if (sf_seek(file_, at, SEEK_SET) != at) {
            position_ = -1;
            return -1;
        }
        position_ = at;
    }
    // Capped at the pairs left in the file; an odd last value in out is left untouched.
    sf_count_t want = std::min<sf_count_t>(static_cast<sf_count_t>(out.size() / 2), pairs_ - at);
    sf_count_t got = sf_readf_short(file_, out.data(), want);
    if (got < 0) {
        position_ = -1;
        return -1;
    }
    position_ += got;
    return got;
}

std::int64_t SoundFileSamples::Frames() const {
    // Rounds up: 1000 pairs give 2 frames, the second holding 412 pairs and then 176 pairs of
    // silence.
    return (file_.SamplePairs() + kSamplesPerFrame - 1) / kSamplesPerFrame;
}

bool SoundFileSamples::Read(std::int64_t first, std::int64_t count, std::span<std::int16_t> out) {
    auto samples = out.first(static_cast<std::size_t>(count) * kFrameSamples);
    std::int64_t at = first * kSamplesPerFrame;
    std::size_t filled = 0;
    // Loops because the decoder may return fewer pairs than asked for.
    while (filled < samples.size() && at < file_.SamplePairs()) {
        std::int64_t got = file_.ReadAt(at, samples.subspan(filled));
        if (got <= 0) return false;  // the file ended before its length: it is damaged
        at += got;
        filled += static_cast<std::size_t>(got) * 2;
    }
    // Beyond the file's last pair the frames read as silence.
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(filled), samples.end(),
              std::int16_t{0});
    return true;
}

}  // namespace tavr::disc
