// Where the service's PCM goes: 44,100 Hz, 16-bit, stereo, interleaved, host byte order.
// All calls come from the one audio thread, except Interrupt().
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/PosixFile.h"

struct _snd_pcm;

namespace tavr::cdaudio {

class Sink {
  public:
    virtual ~Sink() = default;
    // Queues samples (interleaved left/right); blocks while the output's buffer is full, which
    // paces the caller at the speed of the sound. Returns the sample pairs queued: all of
    // them, unless Interrupt() cut the write short.
    virtual std::size_t Write(std::span<const std::int16_t> samples) = 0;
    // Sample pairs written but not yet heard.
    virtual std::int64_t Delay() = 0;
    // Discards what has not been heard yet; output stops at once. Ends an interruption.
    // Returns the sample pairs discarded: the position heard is the one measured here, not
    // by an earlier Delay(), which a busy machine may have left far behind.
    virtual std::int64_t Drop() = 0;
    // Nothing follows what has been written until the next Drop: the end of a play. Delay()
    // goes on telling what of the written samples is still to be heard.
    virtual void Ended() {}
    // After an end that has been told heard: the next play is queued behind what the sink
    // still holds of it instead of dropping that. Ends an interruption. A sink that holds
    // nothing once Delay() told 0 drops.
    virtual void Continue() { Drop(); }
    // Nothing is being played: a sink that holds a sound device lets it go, so that the
    // desktop's mixer lists no stream and the sound server may suspend its output. The next
    // Write takes the device again.
    virtual void Release() {}
    virtual std::string Name() const = 0;
    // From any thread: why the sound goes nowhere although no silence was asked for (no sound
    // device could be opened); empty otherwise.
    virtual std::string SilentOutput() const { return {}; }

    // From any thread: a Write in progress returns soon, and Writes queue nothing until the
    // next Drop. The audio thread's requests use it so that a sound server that stopped
    // taking samples cannot hold a stop or a new play.
    void Interrupt() {
        interrupted_.store(true);
        WakeWriter();
    }

  protected:
    bool Interrupted() const { return interrupted_.load(); }
    void EndInterruption() { interrupted_.store(false); }
    // Called by Interrupt() after the flag is set: a sink whose Write sleeps on descriptors
    // wakes it here.
    virtual void WakeWriter() {}

  private:
    std::atomic<bool> interrupted_{false};
};

// Sample pairs the paced sinks hold ahead of the clock, like a device buffer.
constexpr std::int64_t kPacedBufferPairs = 4410;

// A sink without a sound device: sound is "heard" at the pace of a monotonic clock, so
// positions and the end of a play behave as with a sound card. rate scales the clock (tests).
class NullSink : public Sink {
  public:
    // silentBecause: why this sink stands in for a sound device that did not open; empty when
    // silence was asked for.
    explicit NullSink(double rate = 1.0, std::string silentBecause = {})
        : rate_(rate), silentBecause_(std::move(silentBecause)) {}
    std::size_t Write(std::span<const std::int16_t> samples) override;
    std::int64_t Delay() override;
    std::int64_t Drop() override;
    std::string Name() const override { return "null"; }
    std::string SilentOutput() const override { return silentBecause_; }

  private:
    std::int64_t Heard(std::chrono::steady_clock::time_point now);

    double rate_;
    const std::string silentBecause_;
    std::int64_t written_ = 0;    // sample pairs
    std::int64_t heardBase_ = 0;  // heard at clockBase_
    std::chrono::steady_clock::time_point clockBase_{};
};

// A null sink that records the PCM that was heard, for tests: what a drop discards before it
// was heard is cut off the file again.
class FileSink : public NullSink {
  public:
    explicit FileSink(const std::string& path, double rate = 1.0);  // throws std::runtime_error
    std::size_t Write(std::span<const std::int16_t> samples) override;
    std::int64_t Drop() override;
    std::string Name() const override { return "file"; }

  private:
    UniqueFd fd_;
    std::int64_t bytes_ = 0;
};

// ALSA PCM playback on a named device. A device that fails for good (a sound server that went
// away, a stream that takes nothing for seconds) is closed; the sound then goes on, silent, at
// the clock's pace, and the device is opened again about once a second until it is back. Its
// name tells which of the two is in use ("alsa" or "null"), and each change is told on stderr.
class AlsaSink : public Sink {
  public:
    explicit AlsaSink(const std::string& device);  // throws std::runtime_error
    ~AlsaSink() override;
    AlsaSink(const AlsaSink&) = delete;
    AlsaSink& operator=(const AlsaSink&) = delete;
    std::size_t Write(std::span<const std::int16_t> samples) override;
    std::int64_t Delay() override;
    std::int64_t Drop() override;
    void Ended() override;
    void Continue() override;
    void Release() override;
    // From any thread. A device let go while nothing plays is still the output in use.
    std::string Name() const override {
        return connected_.load() || released_.load() ? "alsa" : "null";
    }
    // Whether the device is open (false while the sound goes on silently).
    bool Connected() const { return connected_.load(); }

  protected:
    void WakeWriter() override;

  private:
    using Clock = std::chrono::steady_clock;
    void Open();  // throws std::runtime_error
    void Close();
    // Closes a device that failed for good; the silent clock takes over.
    void Lose(const char* why);
    void Reconnect();
    // Sleeps until the device has room for a period, an interruption, or until deadline.
    void WaitForRoom(Clock::time_point deadline);
    // The device's own delay when it tells one that is still counting down; otherwise
    // what the clock says is left of the last delay it told.
    std::int64_t DeviceDelay(Clock::time_point now);

    std::string device_;
    _snd_pcm* pcm_ = nullptr;
    std::atomic<bool> connected_{false};
    std::atomic<bool> released_{false};  // closed by Release(), not lost
    // After the end of a play, silence written behind the last sample (sample pairs), up to
    // kTailPairs: the stream runs empty on silence, and a server that discards what it holds
    // when a stream runs empty discards none of the play's sound.
    bool ended_ = false;
    std::int64_t tail_ = 0;
    // The device's poll descriptors, then wakeFd_ (written by an interruption).
    std::vector<pollfd> pollFds_;
    UniqueFd wakeFd_;
    NullSink silent_;
    Clock::time_point lastOpenAttempt_{};
    // The last delay the running device told, and when; after an underrun the device's delay
    // stands still at the value it had then, so what is left is counted down by the clock.
    std::int64_t toldDelay_ = 0;
    Clock::time_point toldAt_{};
    // When everything written must have been heard even if the device's delay stands still
    // (a suspended stream, a server that stopped without an error).
    Clock::time_point drainedBy_{};
    Clock::time_point lastProgress_{};
    // When the stream started: the first write that queued samples since it was prepared.
    bool streamStarted_ = false;
    Clock::time_point streamStart_{};
};

// The sink named by name: "null", "file:PATH", "alsa" or empty; empty and "alsa" fall back to
// the null sink when no sound device opens. Name() of the result is the output in use, which
// for the ALSA sink changes when its device is lost and when it comes back.
std::unique_ptr<Sink> MakeSink(const std::string& name, double clockRate = 1.0);

}  // namespace tavr::cdaudio
