#include "cdaudio/Sink.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "cdaudio/DiscTime.h"

namespace tavr::cdaudio {

using Clock = std::chrono::steady_clock;

std::int64_t NullSink::Heard(Clock::time_point now) {
    double elapsed = std::chrono::duration<double>(now - clockBase_).count();
    auto advanced = static_cast<std::int64_t>(elapsed * kSampleRate * rate_);
    std::int64_t heard = std::min(written_, heardBase_ + advanced);
    // While the buffer is empty the clock does not count: the next write starts sounding
    // when it arrives.
    if (heard == written_) {
        heardBase_ = written_;
        clockBase_ = now;
    }
    return heard;
}

void NullSink::Write(std::span<const std::int16_t> samples) {
    auto pairs = static_cast<std::int64_t>(samples.size() / 2);
    Clock::time_point now = Clock::now();
    Heard(now);
    written_ += pairs;
    for (;;) {
        std::int64_t ahead = written_ - Heard(Clock::now());
        if (ahead <= kPacedBufferPairs) return;
        double wait = static_cast<double>(ahead - kPacedBufferPairs) / (kSampleRate * rate_);
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
}

std::int64_t NullSink::Delay() {
    return written_ - Heard(Clock::now());
}

void NullSink::Drop() {
    written_ = Heard(Clock::now());
    heardBase_ = written_;
    clockBase_ = Clock::now();
}

FileSink::FileSink(const std::string& path, double rate) : NullSink(rate) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot write the sound file " + path);
}

FileSink::~FileSink() {
    close(fd_);
}

void FileSink::Write(std::span<const std::int16_t> samples) {
    const char* data = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size_bytes();
    while (left > 0) {
        ssize_t n = write(fd_, data, left);
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
        bytes_ += n;
    }
    NullSink::Write(samples);
}

void FileSink::Drop() {
    bytes_ -= Delay() * 4;
    NullSink::Drop();
    if (ftruncate(fd_, bytes_) == 0) lseek(fd_, bytes_, SEEK_SET);
}

namespace {

// ALSA reports a missing sound card on stderr before the open fails; the fall-back to the
// null sink is the service's answer to that, so the messages are not wanted.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

AlsaSink::AlsaSink(const std::string& device) {
    snd_lib_error_set_handler(QuietAlsa);
    int rc = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        pcm_ = nullptr;
        throw std::runtime_error("cannot open sound device " + device + ": " + snd_strerror(rc));
    }
    rc = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2, kSampleRate,
                            1, 100000);
    if (rc < 0) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
        throw std::runtime_error("cannot set up sound device " + device + ": " + snd_strerror(rc));
    }
}

AlsaSink::~AlsaSink() {
    if (pcm_) snd_pcm_close(pcm_);
}

void AlsaSink::Write(std::span<const std::int16_t> samples) {
    const std::int16_t* data = samples.data();
    auto left = static_cast<snd_pcm_uframes_t>(samples.size() / 2);
    // The device is non-blocking so that a sound server that stops taking samples cannot hold
    // the audio thread (and with it every halt the control thread asks for) for long: after a
    // second without room the rest of the write is dropped.
    int idle = 0;
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
        if (n == -EAGAIN) {
            if (snd_pcm_wait(pcm_, 100) == 0 && ++idle >= 10) return;
            continue;
        }
        if (n < 0) {
            // An underrun or a suspended device: recover and go on; a device that is gone
            // drops the rest of this write rather than stopping the play.
            if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;
            continue;
        }
        idle = 0;
        data += n * 2;
        left -= static_cast<snd_pcm_uframes_t>(n);
    }
}

std::int64_t AlsaSink::Delay() {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0) return 0;
    return std::max<snd_pcm_sframes_t>(delay, 0);
}

void AlsaSink::Drop() {
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
}

std::unique_ptr<Sink> MakeSink(const std::string& name, double clockRate) {
    if (name == "null") return std::make_unique<NullSink>(clockRate);
    if (name.rfind("file:", 0) == 0) return std::make_unique<FileSink>(name.substr(5), clockRate);
    try {
        return std::make_unique<AlsaSink>("default");
    } catch (const std::runtime_error&) {
        return std::make_unique<NullSink>(clockRate);
    }
}

}  // namespace tavr::cdaudio
