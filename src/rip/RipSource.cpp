/*
 * Opens the source a rip reads from, either a disc image or a CD drive, behind RipSource.
 * OpenRipSource chooses by what the path is: a block device becomes a DriveSource, and any other
 * file outside /dev/ becomes an ImageSource. A DriveSource reads its table and CD-Text through
 * CdioDisc and its audio through libcdio-paranoia. It keeps the paranoia reader's place between
 * reads, so consecutive reads need no seek. An ImageSource passes reads straight to an ImageDrive
 * and counts no cost.
 */
#include "rip/RipSource.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "disc/CdioDisc.h"
#include "disc/DiscDrive.h"
#include "disc/DiscTime.h"
#include "rip/OutputFile.h"

namespace tavr::rip {

namespace {

class ImageSource : public RipSource {
  public:
    // The ImageDrive loads the file as it is constructed; only the loaded state means the file is
    // a disc the player plays.
    explicit ImageSource(const std::string& path) : name_(path), drive_(path) {
        if (drive_.State() != disc::DriveState::kLoaded)
            throw RipError(path + ": no disc image the player can play");
    }
    const disc::DiscToc& Toc() const override { return drive_.Toc(); }
    DiscText CdText() const override { return drive_.CdText(); }
    const std::string& Name() const override { return name_; }
    std::string ReadMode() const override { return "exact reads of a disc image"; }
    bool IsDrive() const override { return false; }
    // Image reads are exact, so counts is left untouched.
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out, ReadCounts&) override {
        return drive_.Read(frame, count, out);
    }

  private:
    std::string name_;
    disc::ImageDrive drive_;
};

// The reads of one drive in full paranoia mode: each sector is read until two reads agree,
// and none is ever skipped; a sector still unreadable after many tries fails the rip rather
// than being written as something the disc does not hold.
class DriveSource : public RipSource {
  public:
    explicit DriveSource(const std::string& device) : name_(device), disc_(device) {
        // A drive that has just closed its tray spins up for a while.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        // Retries the table every half second for up to 25 seconds; a table still empty after that
        // means there is no audio disc.
        while ((toc_ = disc_.ReadToc()).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (toc_.empty()) throw RipError(device + ": no audio disc in the drive");
        text_ = disc_.ReadCdText();
        // The audio comes through a cdda handle separate from disc_, which only read the table and
        // the texts.
        drive_ = cdio_cddap_identify(device.c_str(), CDDA_MESSAGE_FORGETIT, nullptr);
        if (!drive_ || cdio_cddap_open(drive_) != 0)
            throw RipError(device + ": the drive cannot read digital audio");
        paranoia_ = cdio_paranoia_init(drive_);
        if (!paranoia_) throw RipError(device + ": cannot start the error-correcting reader");
        cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL);
    }
    ~DriveSource() override {
        if (paranoia_) cdio_paranoia_free(paranoia_);
        if (drive_) cdio_cddap_close(drive_);
    }
    const disc::DiscToc& Toc() const override { return toc_; }
    DiscText CdText() const override { return text_; }
    const std::string& Name() const override { return name_; }
    std::string ReadMode() const override {
        return "paranoia, full (every sector read until two reads agree, none skipped)";
    }
    bool IsDrive() const override { return true; }
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out,
              ReadCounts& counts) override {
        // Paranoia counts sectors from the start of the program area, so the pregap's frames are
        // taken off the absolute frame.
        const auto lsn = static_cast<std::int32_t>(frame - disc::kPregapFrames);
        // next_ is the sector after the last successful read. A read that continues from it skips
        // the seek; any other position, or a read after a failure (next_ is -1), seeks first.
        if (lsn != next_) cdio_paranoia_seek(paranoia_, lsn, SEEK_SET);
        // Paranoia's callback gets no user pointer, so the counts reach Report through this
        // thread_local for the length of the read.
        current = &counts;
        for (int k = 0; k < count; ++k) {
            // Each call yields one sector and retries up to kRetries times; a null result fails
            // the whole read and leaves out partly filled.
            const std::int16_t* data = cdio_paranoia_read_limited(paranoia_, Report, kRetries);
            if (!data) {
                current = nullptr;
                next_ = -1;
                return false;
            }
            // A sector is 2352 bytes, which is 1176 int16 values, so sector k lands at out[k *
            // 1176].
            std::memcpy(out.data() + static_cast<std::size_t>(k) * 1176, data, 2352);
        }
        current = nullptr;
        next_ = lsn + count;
        return true;
    }

  private:
    static constexpr int kRetries = 20;
    static inline thread_local ReadCounts* current = nullptr;

    // Read errors count as errors, skips count as both errors and skipped, and every verify or
    // repair counts as a re-read; the sector position is not used.
    static void Report(long, paranoia_cb_mode_t what) {
        if (!current) return;
        switch (what) {
            case PARANOIA_CB_READERR:
                ++current->errors;
                break;
            case PARANOIA_CB_SKIP:
                ++current->errors;
                ++current->skipped;
                break;
            case PARANOIA_CB_VERIFY:
            case PARANOIA_CB_FIXUP_EDGE:
            case PARANOIA_CB_FIXUP_ATOM:
            case PARANOIA_CB_SCRATCH:
            case PARANOIA_CB_FIXUP_DROPPED:
            case PARANOIA_CB_FIXUP_DUPED:
            case PARANOIA_CB_DRIFT:
                ++current->rereads;
                break;
            default:
                break;
        }
    }

    std::string name_;
    disc::CdioDisc disc_;
    disc::DiscToc toc_;
    DiscText text_;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
    std::int32_t next_ = -1;
};

}  // namespace

std::unique_ptr<RipSource> OpenRipSource(const std::string& path) {
    struct stat st {};
    // A missing or unreadable path fails with the system's reason.
    if (::stat(path.c_str(), &st) != 0) throw RipError(path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw RipError(path + ": a directory, not a disc");
    try {
        if (S_ISBLK(st.st_mode)) return std::make_unique<DriveSource>(path);
        // A path under /dev/ that is not a block device is refused here rather than tried as an
        // image.
        if (path.rfind("/dev/", 0) == 0) throw RipError(path + ": not a CD drive");
        return std::make_unique<ImageSource>(path);
    } catch (const disc::CdioError& e) {
        // Errors from the disc library become RipErrors that name the path.
        throw RipError(path + ": " + e.what());
    }
}

}  // namespace tavr::rip
