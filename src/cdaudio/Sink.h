// Where the service's PCM goes: 44,100 Hz, 16-bit, stereo, interleaved, host byte order.
// All calls come from the one audio thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct _snd_pcm;

namespace tavr::cdaudio {

class Sink {
  public:
    virtual ~Sink() = default;
    // Queues samples (interleaved left/right); blocks while the output's buffer is full, which
    // paces the caller at the speed of the sound.
    virtual void Write(std::span<const std::int16_t> samples) = 0;
    // Sample pairs written but not yet heard.
    virtual std::int64_t Delay() = 0;
    // Discards what has not been heard yet; output stops at once.
    virtual void Drop() = 0;
    virtual std::string Name() const = 0;
};

// Sample pairs the paced sinks hold ahead of the clock, like a device buffer.
constexpr std::int64_t kPacedBufferPairs = 4410;

// A sink without a sound device: sound is "heard" at the pace of a monotonic clock, so
// positions and the end of a play behave as with a sound card. rate scales the clock (tests).
class NullSink : public Sink {
  public:
    explicit NullSink(double rate = 1.0) : rate_(rate) {}
    void Write(std::span<const std::int16_t> samples) override;
    std::int64_t Delay() override;
    void Drop() override;
    std::string Name() const override { return "null"; }

  private:
    std::int64_t Heard(std::chrono::steady_clock::time_point now);

    double rate_;
    std::int64_t written_ = 0;    // sample pairs
    std::int64_t heardBase_ = 0;  // heard at clockBase_
    std::chrono::steady_clock::time_point clockBase_{};
};

// A null sink that records the PCM that was heard, for tests: what a drop discards before it
// was heard is cut off the file again.
class FileSink : public NullSink {
  public:
    explicit FileSink(const std::string& path, double rate = 1.0);  // throws std::runtime_error
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void Write(std::span<const std::int16_t> samples) override;
    void Drop() override;
    std::string Name() const override { return "file"; }

  private:
    int fd_ = -1;
    std::int64_t bytes_ = 0;
};

// ALSA PCM playback on a named device, short latency.
class AlsaSink : public Sink {
  public:
    explicit AlsaSink(const std::string& device);  // throws std::runtime_error
    ~AlsaSink() override;
    AlsaSink(const AlsaSink&) = delete;
    AlsaSink& operator=(const AlsaSink&) = delete;
    void Write(std::span<const std::int16_t> samples) override;
    std::int64_t Delay() override;
    void Drop() override;
    std::string Name() const override { return "alsa"; }

  private:
    _snd_pcm* pcm_ = nullptr;
};

// The sink named by name: "null", "file:PATH", "alsa" or empty; empty and "alsa" fall back to
// the null sink when no sound device opens.
std::unique_ptr<Sink> MakeSink(const std::string& name, double clockRate = 1.0);

}  // namespace tavr::cdaudio
