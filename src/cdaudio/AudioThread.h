// The audio thread: reads the disc from one frame to another and feeds the sink, gapless
// across track boundaries. The control thread starts and halts plays; the thread reports the
// frame being heard and tells the control thread (through wake) when a play has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
    void Start(DiscDrive* drive, std::int64_t from, std::int64_t to);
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
    void ApplyGain(std::span<std::int16_t> samples) const;

    std::unique_ptr<Sink> sink_;
    std::function<void()> wake_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: the request the audio thread carries out between chunks.
    enum class Request { kNone, kStart, kHalt, kQuit } request_ = Request::kNone;
    DiscDrive* nextDrive_ = nullptr;
    std::int64_t nextFrom_ = 0, nextTo_ = 0;
    std::uint64_t requestSerial_ = 0, doneSerial_ = 0;
    bool playing_ = false;
    Outcome outcome_ = Outcome::kNone;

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
    std::thread thread_;
};

}  // namespace tavr::cdaudio
