// A CD drive at the libcdio boundary. This program defines the libcdio calls the drive code
// makes, so the real drive code, and paranoia inside it, runs over a disc image as if over a
// drive: "/dev/null" opens as the drive (a device node the code may stat and open), the
// calls on its handles are scripted where a test says so and passed through to the real
// library otherwise. Reads cost time on a virtual clock at the drive's speed; a disc that
// spins up and a tray that moves hold their command until the test has moved that clock on.
// The tray moves by the kernel's CD ioctls, which the program defines too.
#include "FakeDrive.h"

#include <dlfcn.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

namespace tavr::cdaudio::testing {

FakeDrive& Fake() {
    static FakeDrive fake;
    return fake;
}

void FakeDrive::Reset(std::string imagePath) {
    std::lock_guard lock(mutex);
    image = std::move(imagePath);
    device = kFakeDevice;
    opens = 0;
    tray = 0;
    mediaChanged = 0;
    lastSession = 0;
    badSectors.clear();
    gone = false;
    goneErrno = EIO;
    refuseFrom = -1;
    speed = 8;
    ejectErrno = closeErrno = 0;
    trayTakes = std::chrono::milliseconds(0);
    ejects = closes = otherEjects = 0;
    trayErrno = changeErrno = 0;
    tocStall = std::chrono::milliseconds(0);
    spinUpUntilNs = 0;
    tocReads = 0;
    ++generation;
    readDelay = std::chrono::milliseconds(0);
    reads = 0;
    readLsns.clear();
    lastEnd = -1;
    virtualNs = 0;
}

std::chrono::steady_clock::time_point FakeDrive::Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(virtualNs.load()));
}

void FakeDrive::Advance(std::chrono::nanoseconds by) {
    virtualNs += by.count();
}

void FakeDrive::WaitForDriveTime(std::int64_t untilNs) {
    const int started = generation.load();
    while (virtualNs.load() < untilNs && generation.load() == started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace tavr::cdaudio::testing

using tavr::cdaudio::testing::Fake;

namespace {

template <typename F>
F Real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) std::abort();
    return reinterpret_cast<F>(symbol);
}

std::set<const CdIo_t*>& Handles() {
    static std::set<const CdIo_t*> handles;
    return handles;
}

}  // namespace

int tavr::cdaudio::testing::FakeDrive::OpenHandles() {
    std::lock_guard lock(mutex);
    return static_cast<int>(Handles().size());
}

namespace {

bool Ours(const CdIo_t* cdio) {
    std::lock_guard lock(tavr::cdaudio::testing::Fake().mutex);
    return Handles().count(cdio) != 0;
}

bool IsDrive(const char* name) {
    std::lock_guard lock(Fake().mutex);
    return name && Fake().device == name;
}

}  // namespace

extern "C" {

// Only a block device under /dev is a drive to the code that opens drives by name, and the
// fake's node is a character device: it is told apart here, every other path as it is.
int stat(const char* path, struct stat* st) {
    static auto real = Real<int (*)(const char*, struct stat*)>("stat");
    const int result = real(path, st);
    if (result == 0 && std::strcmp(path, tavr::cdaudio::testing::kFakeDevice) == 0)
        st->st_mode = (st->st_mode & ~S_IFMT) | S_IFBLK;
    return result;
}

CdIo_t* cdio_open(const char* source, driver_id_t driver) {
    static auto real = Real<CdIo_t* (*)(const char*, driver_id_t)>("cdio_open");
    if (!IsDrive(source)) return real(source, driver);
    std::string image;
    {
        std::lock_guard lock(Fake().mutex);
        if (Fake().gone || Fake().image.empty()) return nullptr;
        image = Fake().image;
    }
    CdIo_t* cdio = real(image.c_str(), DRIVER_UNKNOWN);
    std::lock_guard lock(Fake().mutex);
    if (cdio) Handles().insert(cdio);
    ++Fake().opens;
    return cdio;
}

void cdio_destroy(CdIo_t* cdio) {
    static auto real = Real<void (*)(CdIo_t*)>("cdio_destroy");
    {
        std::lock_guard lock(Fake().mutex);
        Handles().erase(cdio);
    }
    real(cdio);
}

driver_return_code_t cdio_read_audio_sectors(const CdIo_t* cdio, void* buffer, lsn_t lsn,
                                             uint32_t count) {
    static auto real = Real<driver_return_code_t (*)(const CdIo_t*, void*, lsn_t, uint32_t)>(
        "cdio_read_audio_sectors");
    if (!Ours(cdio)) return real(cdio, buffer, lsn, count);
    auto& fake = Fake();
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(fake.mutex);
        delay = fake.readDelay;
    }
    // A drive seeking, refilling or retrying in the kernel: the command takes its time.
    std::this_thread::sleep_for(delay);
    bool fail = false;
    int error = EIO;
    {
        std::lock_guard lock(fake.mutex);
        ++fake.reads;
        fake.readLsns.push_back(lsn);
        using namespace std::chrono;
        if (lsn != fake.lastEnd) fake.Advance(milliseconds(80));  // a seek
        fake.lastEnd = lsn + static_cast<lsn_t>(count);
        fake.Advance(duration_cast<nanoseconds>(duration<double>(count / (75.0 * fake.speed))));
        if (fake.gone) {
            fail = true;
            error = fake.goneErrno;
        } else if (fake.refuseFrom >= 0 && lsn + static_cast<lsn_t>(count) > fake.refuseFrom) {
            fail = true;  // between the sessions of a CD-Extra
        } else {
            for (lsn_t s : fake.badSectors)
                if (s >= lsn && s < lsn + static_cast<lsn_t>(count)) fail = true;
            // The kernel's own retries of an unreadable sector.
            if (fail) fake.Advance(seconds(3));
        }
    }
    // TAVR_FAKE_DRIVE_TRACE=1 lists the drive's reads, to see what paranoia asks for.
    static const bool trace = std::getenv("TAVR_FAKE_DRIVE_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "read %d+%u %s at %lld ms\n", lsn, count, fail ? "failed" : "ok",
                     static_cast<long long>(fake.virtualNs.load() / 1000000));
    if (fail) {
        errno = error;
        return DRIVER_OP_ERROR;
    }
    return real(cdio, buffer, lsn, count);
}

int mmc_get_tray_status(const CdIo_t* cdio) {
    static auto real = Real<int (*)(const CdIo_t*)>("mmc_get_tray_status");
    if (!Ours(cdio)) return real(cdio);
    std::lock_guard lock(Fake().mutex);
    if (Fake().gone || Fake().trayErrno != 0) {
        errno = Fake().gone ? Fake().goneErrno : Fake().trayErrno;
        return DRIVER_OP_ERROR;
    }
    return Fake().tray;
}

int cdio_get_media_changed(CdIo_t* cdio) {
    static auto real = Real<int (*)(CdIo_t*)>("cdio_get_media_changed");
    if (!Ours(cdio)) return real(cdio);
    std::lock_guard lock(Fake().mutex);
    if (Fake().gone || Fake().changeErrno != 0) {
        errno = Fake().gone ? Fake().goneErrno : Fake().changeErrno;
        return DRIVER_OP_ERROR;
    }
    return std::exchange(Fake().mediaChanged, 0);
}

driver_return_code_t cdio_get_last_session(CdIo_t* cdio, lsn_t* lsn) {
    static auto real = Real<driver_return_code_t (*)(CdIo_t*, lsn_t*)>("cdio_get_last_session");
    if (!Ours(cdio)) return real(cdio, lsn);
    std::lock_guard lock(Fake().mutex);
    *lsn = Fake().lastSession;
    return DRIVER_OP_SUCCESS;
}

track_t cdio_get_num_tracks(const CdIo_t* cdio) {
    static auto real = Real<track_t (*)(const CdIo_t*)>("cdio_get_num_tracks");
    if (Ours(cdio)) {
        std::chrono::milliseconds stall;
        std::int64_t spinUpUntil;
        bool noDisc;
        {
            std::lock_guard lock(Fake().mutex);
            stall = std::exchange(Fake().tocStall, std::chrono::milliseconds(0));
            spinUpUntil = Fake().spinUpUntilNs;
            noDisc = Fake().image.empty();
            ++Fake().tocReads;
        }
        // A disc spinning up: the kernel retries the command meanwhile.
        std::this_thread::sleep_for(stall);
        Fake().WaitForDriveTime(spinUpUntil);
        // A disc taken out: the handle stays open on the drive, which has no table to give.
        if (noDisc) return 0;
    }
    return real(cdio);
}

// The kernel's CD driver moves the tray by these; no test moves a tray of the machine: a
// request of any other device is refused and counted.
int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    static auto real = Real<int (*)(int, unsigned long, void*)>("ioctl");
    if (request != CDROMEJECT && request != CDROMCLOSETRAY) return real(fd, request, argument);
    auto& fake = Fake();
    struct stat asked {
    }, drive{};
    std::string device;
    {
        std::lock_guard lock(fake.mutex);
        device = fake.device;
    }
    if (fstat(fd, &asked) != 0 || stat(device.c_str(), &drive) != 0 ||
        asked.st_rdev != drive.st_rdev) {
        std::lock_guard lock(fake.mutex);
        ++fake.otherEjects;
        errno = EPERM;
        return -1;
    }
    const bool eject = request == CDROMEJECT;
    std::int64_t until;
    {
        std::lock_guard lock(fake.mutex);
        ++(eject ? fake.ejects : fake.closes);
        until = fake.virtualNs.load() +
                std::chrono::duration_cast<std::chrono::nanoseconds>(fake.trayTakes).count();
    }
    fake.WaitForDriveTime(until);
    std::lock_guard lock(fake.mutex);
    if (const int error = eject ? fake.ejectErrno : fake.closeErrno; error != 0) {
        errno = error;
        return -1;
    }
    fake.tray = eject ? 1 : 0;
    if (!eject) fake.mediaChanged = 1;
    return 0;
}

}  // extern "C"
