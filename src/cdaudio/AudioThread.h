// The audio thread: plays the disc from one frame to another into the sink, gapless across
// track boundaries. A reader thread of its own reads the drive ahead into a ring buffer of
// several seconds, so that a drive that stops to refill its cache, to seek or to spin up is
// never heard, and a play starts as soon as about a second is read. The control thread starts
// and halts plays without waiting on the drive (a read in progress is abandoned, unless the
// drive cannot take other calls meanwhile); the thread reports the frame being heard and
// tells the control thread (through wake) when a play has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cdaudio/Sink.h"
#include "disc/DiscDrive.h"

namespace tavr::cdaudio {

// The service plays the discs of the disc library and speaks of them in its words.
using namespace tavr::disc;

class AudioThread {
  public:
    enum class Outcome { kNone, kReachedEnd, kReadFailed };

    AudioThread(std::unique_ptr<Sink> sink, std::function<void()> wake);
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Plays [from, to) of drive, replacing any play; output of the old play stops at once.
    // The drive is held until the reader is done with it.
    void Start(std::shared_ptr<DiscDrive> drive, std::int64_t from, std::int64_t to);
    // Stops output at once; returns the frame being heard at that moment.
    std::int64_t Halt();
    bool Playing() const;
    std::int64_t HeardFrame() const;
    // How the last play ended, once; kNone while it runs or after it was taken.
    Outcome TakeOutcome();
    // Gain per channel, 0..65535 (65535 passes the samples unchanged).
    void SetGain(std::uint16_t left, std::uint16_t right);
    std::string SinkName() const;
    std::string SilentOutput() const { return sink_->SilentOutput(); }

  private:
    void Run();
    void ReadAhead();
    // Under mutex_: the reader has stopped reading for the play in the ring.
    bool ReaderDone() const { return readFailed_ || readCursor_ >= readTo_; }
    // Under mutex_: a halt may let the drive be used by the control thread.
    bool DriveFree() const;
    void ApplyGain(std::span<std::int16_t> samples) const;

    std::unique_ptr<Sink> sink_;
    std::function<void()> wake_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: the request the audio thread carries out between chunks.
    enum class Request { kNone, kStart, kHalt, kQuit } request_ = Request::kNone;
    std::shared_ptr<DiscDrive> nextDrive_;
    std::int64_t nextFrom_ = 0, nextTo_ = 0;
    std::uint64_t requestSerial_ = 0, doneSerial_ = 0;
    bool playing_ = false;
    Outcome outcome_ = Outcome::kNone;

    // Guarded by mutex_: the reader's play and the frames it has read ahead, from ringFirst_
    // on, ringFrames_ of them starting at slot ringHead_ of ring_.
    std::shared_ptr<DiscDrive> readDrive_;
    std::uint64_t readPlay_ = 0;  // changes with every start and halt: a read for an older
                                  // play is thrown away
    std::int64_t readCursor_ = 0, readTo_ = 0;
    bool readFailed_ = false;
    DiscDrive* reading_ = nullptr;  // the drive a read is in progress on
    std::vector<std::int16_t> ring_;
    std::int64_t ringHead_ = 0, ringFrames_ = 0;

    // The sample pair being heard (from the disc's frame 0) as the audio thread last learnt it
    // from the sink, and when. Between two writes the sound goes on at its own pace, so a
    // running play's position is counted on from there by the clock, up to what the sink has
    // been given.
    struct Heard {
        std::int64_t sample = 0;
        std::chrono::steady_clock::time_point at{};
        std::int64_t queued = 0;
        bool running = false;
    };
    void SetHeard(std::int64_t sample, std::int64_t queued, bool running);
    std::int64_t HeardSample() const;

    mutable std::mutex heardMutex_;
    Heard heard_;
    std::atomic<std::uint32_t> gain_{0xFFFFFFFFu};
    bool quit_ = false;  // guarded by mutex_: the reader ends
    std::thread thread_;
    std::thread reader_;
};

}  // namespace tavr::cdaudio
