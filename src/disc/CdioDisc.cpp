#include "disc/CdioDisc.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_hl_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "disc/DiscTime.h"

namespace tavr::disc {

namespace {

// libcdio writes warnings about unreadable images and empty drives to stderr by default;
// the service reports those states through the device modes instead.
void QuietLog(cdio_log_level_t, const char*) {}

void SilenceLibrary() {
    static const bool done = [] {
        cdio_log_set_handler(QuietLog);
        return true;
    }();
    (void)done;
}

std::string CdTextField(cdtext_t* text, cdtext_field_t field, track_t track) {
    const char* s = cdtext_get_const(text, field, track);
    return s ? std::string(s) : std::string();
}

}  // namespace

CdioDisc::CdioDisc(const std::string& source) : source_(source) {
    SilenceLibrary();
    cdio_ = cdio_open(source.c_str(), DRIVER_UNKNOWN);
    if (!cdio_) throw CdioError("cannot open the disc source " + source);
}

CdioDisc::~CdioDisc() {
    if (cdio_) cdio_destroy(cdio_);
}

CdioDisc::CdioDisc(CdioDisc&& other) noexcept
    : cdio_(std::exchange(other.cdio_, nullptr)), source_(std::move(other.source_)) {}

CdioDisc& CdioDisc::operator=(CdioDisc&& other) noexcept {
    if (this != &other) {
        if (cdio_) cdio_destroy(cdio_);
        cdio_ = std::exchange(other.cdio_, nullptr);
        source_ = std::move(other.source_);
    }
    return *this;
}

std::optional<std::string> CdioDisc::FirstDrive() {
    SilenceLibrary();
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    std::optional<std::string> first;
    if (devices && devices[0]) first = devices[0];
    if (devices) cdio_free_device_list(devices);
    return first;
}

bool CdioDisc::IsDevicePath(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

DiscToc CdioDisc::ReadToc() const {
    DiscToc toc;
    track_t first = cdio_get_first_track_num(cdio_);
    track_t count = cdio_get_num_tracks(cdio_);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return toc;
    for (track_t t = first; t < first + count; ++t) {
        lba_t lba = cdio_get_track_lba(cdio_, t);
        if (lba == CDIO_INVALID_LBA) return {};
        toc.tracks.push_back({t, lba, cdio_get_track_format(cdio_, t) == TRACK_FORMAT_AUDIO});
    }
    lba_t leadOut = cdio_get_track_lba(cdio_, CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LBA || leadOut <= toc.tracks.back().startFrame) return {};
    toc.leadOutFrame = leadOut;
    // A CD-Extra's audio ends before its last session, whose lead-in and the first session's
    // lead-out lie between: reads there are refused. The tracks keep the starts the drive
    // reports, so that lengths and the disc's key stay as they are.
    lsn_t lastSession = 0;
    if (!toc.tracks.back().audio &&
        cdio_get_last_session(cdio_, &lastSession) == DRIVER_OP_SUCCESS && lastSession > 0) {
        std::int64_t audioEnd = lastSession + kPregapFrames - kSessionGapFrames;
        if (audioEnd > toc.tracks.front().startFrame && audioEnd < leadOut)
            toc.audioEndFrame = audioEnd;
    }
    // A huge image file gives a disc whose positions would wrap to negative milliseconds.
    if (std::string problem = toc.Problem(); !problem.empty()) {
        std::fprintf(stderr, "tavr-cdaudio: %s is no usable disc: %s\n", source_.c_str(),
                     problem.c_str());
        return {};
    }
    return toc;
}

DiscText CdioDisc::ReadCdText() const {
    DiscText result;
    cdtext_t* text = cdio_get_cdtext(cdio_);
    if (!text) return result;
    result.title = CdTextField(text, CDTEXT_FIELD_TITLE, 0);
    result.performer = CdTextField(text, CDTEXT_FIELD_PERFORMER, 0);
    track_t first = cdio_get_first_track_num(cdio_);
    track_t count = cdio_get_num_tracks(cdio_);
    if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK) {
        bool any = false;
        std::vector<std::string> titles, performers;
        for (track_t t = first; t < first + count; ++t) {
            titles.push_back(CdTextField(text, CDTEXT_FIELD_TITLE, t));
            performers.push_back(CdTextField(text, CDTEXT_FIELD_PERFORMER, t));
            any = any || !titles.back().empty() || !performers.back().empty();
        }
        if (any) {
            result.trackTitles = std::move(titles);
            result.trackPerformers = std::move(performers);
        }
    }
    return result;
}

bool CdioDisc::ReadAudio(std::int32_t lsn, int count, std::span<std::int16_t> out) const {
    if (count <= 0 || out.size() < static_cast<std::size_t>(count) * kSamplesPerFrame * 2)
        return false;
    return cdio_read_audio_sectors(cdio_, out.data(), lsn, static_cast<std::uint32_t>(count)) ==
           DRIVER_OP_SUCCESS;
}

namespace {

// The errno of a drive call that failed; a command the drive itself refused leaves none.
int Failure(int* error) {
    int e = errno == 0 ? EIO : errno;
    if (error) *error = e;
    return e;
}

}  // namespace

MediaChange CdioDisc::MediaChanged(int* error) const {
    if (error) *error = 0;
    errno = 0;
    switch (cdio_get_media_changed(cdio_)) {
        case 0:
            return MediaChange::kUnchanged;
        case 1:
            return MediaChange::kChanged;
        default:
            Failure(error);
            return MediaChange::kError;
    }
}

TrayState CdioDisc::Tray(int* error) const {
    if (error) *error = 0;
    errno = 0;
    switch (mmc_get_tray_status(cdio_)) {
        case 0:
            return TrayState::kClosed;
        case 1:
            return TrayState::kOpen;
        default:
            Failure(error);
            return TrayState::kUnknown;
    }
}

namespace {

// The reader a thread is inside of: paranoia's callbacks carry no pointer of ours.
thread_local ParanoiaReader* currentReader = nullptr;

// Paranoia looks at its retry limit only every fifth retry.
constexpr int kRetries = 5;
constexpr int kCacheModelSectors = 200;

}  // namespace

ParanoiaReader::ParanoiaReader(const CdioDisc& disc, ReadLimits limits)
    : limits_(std::move(limits)) {
    drive_ = cdio_cddap_identify_cdio(disc.cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!drive_) throw CdioError("the drive cannot read digital audio");
    cdio_cddap_verbose_set(drive_, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
    // MMC drives give audio little-endian. Left unknown, the first read probes each track's
    // start, and a probe read that fails makes every later read probe again.
    drive_->bigendianp = 0;
    if (cdio_cddap_open(drive_) != 0) {
        cdio_cddap_close_no_free_cdio(drive_);
        throw CdioError("the drive cannot read digital audio");
    }
    drive_->bigendianp = 0;
    // The library's own read retries each failed command up to eight times, shrinking it,
    // below paranoia's retries and beyond any bound of ours: a failed read comes back at once.
    drive_->error_retry = 0;
    paranoia_ = cdio_paranoia_init(drive_);
    if (!paranoia_) {
        cdio_cddap_close_no_free_cdio(drive_);
        throw CdioError("cannot start the error-correcting reader");
    }
    cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    // Paranoia reads its whole cache model, twice, before the first sector and at every
    // refill: 1,200 sectors by default, 5 s at 8x before a play is heard. A small model keeps
    // the first sound near and each read short; the ring buffer downstream absorbs the rest.
    cdio_paranoia_cachemodel_size(paranoia_, kCacheModelSectors);
    firstSector_ = cdio_cddap_disc_firstsector(drive_);
    lastSector_ = cdio_cddap_disc_lastsector(drive_);
    driveRead_ = drive_->read_audio;
    drive_->read_audio = &ParanoiaReader::GuardedRead;
}

ParanoiaReader::~ParanoiaReader() {
    cdio_paranoia_free(paranoia_);
    cdio_cddap_close_no_free_cdio(drive_);
}

void ParanoiaReader::Seek(std::int32_t lsn) {
    cursor_ = lsn;
    if (lsn >= firstSector_ && lsn <= lastSector_) cdio_paranoia_seek(paranoia_, lsn, SEEK_SET);
}

long ParanoiaReader::GuardedRead(cdrom_drive_s* d, void* p, std::int32_t begin, long sectors) {
    ParanoiaReader* self = currentReader;
    if (!self || self->drive_ != d) {
        errno = EIO;
        return -1;
    }
    // Paranoia bails out at once only on ENOMEDIUM; whatever the kernel said, a disc that is
    // gone is told so.
    if (self->gone_) {
        errno = ENOMEDIUM;
        return -1;
    }
    // Once this sector's time is up, paranoia's remaining retries and skips cost no drive
    // time: the stall is bounded, and what could not be read is silence.
    if (self->stalled_) {
        errno = EIO;
        return -1;
    }
    // Sectors given up are not asked for again: a read stops short before them, and one that
    // starts among them fails at once, so that paranoia's retries cost no drive time.
    long allowed = sectors;
    for (const auto& [from, to] : self->givenUp_) {
        if (begin >= from && begin < to) {
            errno = EIO;
            return -1;
        }
        if (from > begin && from < begin + allowed) allowed = from - begin;
    }
    auto started = self->limits_.now();
    errno = 0;
    long got = self->driveRead_(d, p, begin, allowed);
    if (got == allowed) return got;
    int error = errno;
    ++self->readErrors_;
    if (!self->failingSince_) self->failingSince_ = started;
    if (error == ENOMEDIUM || error == ENODEV || error == ENXIO || self->limits_.gone()) {
        self->gone_ = true;
        errno = ENOMEDIUM;
        return -1;
    }
    if (self->limits_.now() - *self->failingSince_ >= self->limits_.failingFor) {
        constexpr std::size_t kMostGivenUp = 256;
        if (self->givenUp_.size() >= kMostGivenUp) self->givenUp_.erase(self->givenUp_.begin());
        self->givenUp_.emplace_back(begin, begin + allowed);
        self->failingSince_.reset();
        self->stalled_ = true;
        std::fprintf(stderr, "tavr-cdaudio: sectors %d to %ld cannot be read and are given up\n",
                     begin, begin + allowed - 1);
    }
    errno = error == 0 ? EIO : error;
    return got < 0 ? -1 : got;
}

void ParanoiaReader::Report(long, int what) {
    if (currentReader && what == PARANOIA_CB_SKIP) ++currentReader->skipped_;
}

std::span<const std::int16_t> ParanoiaReader::ReadSector() {
    // Outside the audio (a CD-Extra's gap before its data session) paranoia finds nothing to
    // read and spins without end, never asking the drive: such a sector is refused here.
    if (gone_ || cursor_ < firstSector_ || cursor_ > lastSector_) return {};
    ++cursor_;
    currentReader = this;
    failingSince_.reset();
    stalled_ = false;
    const std::int16_t* data = cdio_paranoia_read_limited(
        paranoia_, [](long where, paranoia_cb_mode_t what) { Report(where, what); }, kRetries);
    currentReader = nullptr;
    if (!data || gone_) return {};
    return {data, static_cast<std::size_t>(kSamplesPerFrame) * 2};
}

}  // namespace tavr::disc
