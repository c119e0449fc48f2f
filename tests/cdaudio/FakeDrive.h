// The script of the CD drive that FakeDrive.cpp puts in front of libcdio.
#pragma once

#include <cdio/cdio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavr::cdaudio::testing {

// The node the drive code opens as the drive.
inline constexpr const char* kFakeDevice = "/dev/null";

struct FakeDrive {
    std::mutex mutex;
    // Guarded by mutex.
    std::string device = kFakeDevice;  // the name the drive code opens as the drive
    std::string image;                 // the disc in the drive; empty: none
    std::atomic<int> opens{0};         // handles opened on the drive
    int tray = 0;                      // what the tray status says: 0 closed, 1 open
    int mediaChanged = 0;              // told once by the media-change call, then 0
    lsn_t lastSession = 0;
    std::set<lsn_t> badSectors;  // reads over them fail with EIO after 3 s of retries
    bool gone = false;           // every call fails; reads with goneErrno
    int goneErrno = EIO;
    lsn_t refuseFrom = -1;  // reads reaching this sector fail (the gap before a data session)
    double speed = 8;       // times the speed of sound
    int ejectErrno = 0;     // the kernel's answer to an eject: 0, or EBUSY, EIO
    int closeErrno = 0;     // and to closing the tray
    std::chrono::milliseconds trayTakes{0};  // a tray move, in drive time
    int ejects = 0;
    int closes = 0;
    int otherEjects = 0;                    // tray moves asked of another device
    int trayErrno = 0;                      // the tray status fails with this errno (0: it answers)
    int changeErrno = 0;                    // and the media-change call
    std::chrono::milliseconds tocStall{0};  // the next table read waits this long (real time)
    // A disc spinning up: table reads wait until the drive's clock reaches this.
    std::int64_t spinUpUntilNs = 0;
    int tocReads = 0;
    std::chrono::milliseconds readDelay{0};  // each read waits this long (real time)
    long reads = 0;
    std::vector<lsn_t> readLsns;
    lsn_t lastEnd = -1;

    // The drive's clock: reads advance it.
    std::atomic<std::int64_t> virtualNs{0};

    // Counts Reset: a command waiting on the drive's clock ends with the test.
    std::atomic<int> generation{0};

    void Reset(std::string imagePath);
    std::chrono::steady_clock::time_point Now() const;
    void Advance(std::chrono::nanoseconds by);
    // Blocks the calling command until the drive's clock reaches untilNs (the test advances it).
    void WaitForDriveTime(std::int64_t untilNs);
    // Handles open on the drive now.
    int OpenHandles();
};

FakeDrive& Fake();

}  // namespace tavr::cdaudio::testing
