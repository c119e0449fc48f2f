#include "cdaudio/Sink.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "disc/DiscTime.h"

namespace tavr::cdaudio {

using namespace tavr::disc;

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

std::size_t NullSink::Write(std::span<const std::int16_t> samples) {
    if (Interrupted()) return 0;
    auto pairs = static_cast<std::int64_t>(samples.size() / 2);
    Clock::time_point now = Clock::now();
    Heard(now);
    written_ += pairs;
    for (;;) {
        std::int64_t ahead = written_ - Heard(Clock::now());
        // Queued all the same: an interruption is followed by a drop.
        if (ahead <= kPacedBufferPairs || Interrupted()) return samples.size() / 2;
        double wait = static_cast<double>(ahead - kPacedBufferPairs) / (kSampleRate * rate_);
        // In short steps, so that an interruption is noticed soon.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.01)));
    }
}

std::int64_t NullSink::Delay() {
    return written_ - Heard(Clock::now());
}

std::int64_t NullSink::Drop() {
    EndInterruption();
    Clock::time_point now = Clock::now();
    std::int64_t heard = Heard(now);
    std::int64_t unheard = written_ - heard;
    written_ = heardBase_ = heard;
    clockBase_ = now;
    return unheard;
}

FileSink::FileSink(const std::string& path, double rate)
    : NullSink(rate), fd_(UniqueFd::Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (!fd_) throw std::runtime_error("cannot write the sound file " + path);
}

std::size_t FileSink::Write(std::span<const std::int16_t> samples) {
    if (Interrupted()) return 0;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                        samples.size_bytes());
    // A full disk ends the recording, not the play: the clock still paces the sound.
    if (fd_.WriteAll(bytes) == 0) bytes_ += static_cast<std::int64_t>(bytes.size());
    return NullSink::Write(samples);
}

std::int64_t FileSink::Drop() {
    std::int64_t unheard = NullSink::Drop();
    bytes_ -= unheard * 4;
    if (ftruncate(fd_.Get(), bytes_) == 0) lseek(fd_.Get(), bytes_, SEEK_SET);
    return unheard;
}

namespace {

// ALSA reports a missing sound card on stderr before the open fails; the fall-back to the
// null sink is the service's answer to that, so the messages are not wanted.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// A stream that takes no sample for this long has stopped for good. Long enough for a
// sound server's sink that wakes from a long idle block (up to two seconds) to start a new
// stream.
constexpr auto kStallLimit = std::chrono::seconds(3);
// How long after a device that failed the next open is tried.
constexpr auto kReopenInterval = std::chrono::seconds(1);
// How long a drain waits beyond the delay the device told at the last write when the device's
// delay stands still.
constexpr auto kDrainMargin = std::chrono::seconds(1);
// A delay that went down within this time is still counting.
constexpr auto kProgressWindow = std::chrono::milliseconds(200);
// The device's buffer and period (microseconds). The writer wakes once a period, and each wake
// costs both the writer and the sound server's client thread a round of calls: a long period
// is what keeps the service's share of the CPU small. Neither adds to the time a play takes to
// be heard or a stop to fall silent (a play starts with its first write, a stop drops the
// buffer), and the long buffer rides out a busy machine.
constexpr unsigned int kBufferUs = 800000;
constexpr unsigned int kPeriodUs = 200000;
// Silence written behind the last sample of a play (sample pairs, 50 ms). A PipeWire server
// reports a stream's samples played a few milliseconds before they have left its graph, so
// the stream is stopped for running empty (and what it holds discarded) while the last
// samples are still on their way; behind the silence they are not lost.
constexpr std::int64_t kTailPairs = kSampleRate / 20;
// A PipeWire server's first delays for a stream that has just started leave out the graph's
// latency, up to one quantum (a quantum is at most 2,048 samples in its default setup): the
// delay counts down as if the first sample had been heard the moment it was written. A play
// that ends within the stream's first moments (a single frame) is then told heard while the
// rest of it waits for the graph's next quantum, and the drop for the next play cuts it off.
// So on a stream this young the end also waits for that much of the silence behind the play;
// on an older stream the server's timing has caught up.
constexpr auto kYoungStream = std::chrono::milliseconds(100);
constexpr std::int64_t kStartMarginPairs = 2048;
static_assert(kStartMarginPairs < kTailPairs);

AlsaSink::AlsaSink(const std::string& device)
    : device_(device), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wakeFd_) throw std::runtime_error("cannot create an event descriptor");
    snd_lib_error_set_handler(QuietAlsa);
    Open();
}

AlsaSink::~AlsaSink() {
    Close();
}

void AlsaSink::Open() {
    int rc = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        pcm_ = nullptr;
        throw std::runtime_error("cannot open sound device " + device_ + ": " + snd_strerror(rc));
    }
    auto fail = [&](const char* what) {
        Close();
        throw std::runtime_error("cannot set up sound device " + device_ + " (" + what +
                                 "): " + snd_strerror(rc));
    };
    // A buffer long enough to ride out a busy machine: a stop drops it at once and a play
    // starts with its first write, so its length adds nothing to either. The writer sleeps
    // until a whole period is free, so the period sets how often it wakes.
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int rate = kSampleRate, bufferUs = kBufferUs, periodUs = kPeriodUs;
    if ((rc = snd_pcm_hw_params_any(pcm_, hw)) < 0 ||
        (rc = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (rc = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16)) < 0 ||
        (rc = snd_pcm_hw_params_set_channels(pcm_, hw, 2)) < 0 ||
        (rc = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1)) < 0 ||
        (rc = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferUs, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodUs, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params(pcm_, hw)) < 0)
        fail("format");
    if (rate != kSampleRate) {
        rc = -EINVAL;
        fail("rate");
    }
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // The stream starts with the first write: a play is heard as soon as its first chunk is
    // read, not once the buffer is full.
    if ((rc = snd_pcm_sw_params_current(pcm_, sw)) < 0 ||
        (rc = snd_pcm_sw_params_set_start_threshold(pcm_, sw, 1)) < 0 ||
        (rc = snd_pcm_sw_params_set_avail_min(pcm_, sw, period)) < 0 ||
        (rc = snd_pcm_sw_params(pcm_, sw)) < 0)
        fail("start");
    int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0) {
        rc = count < 0 ? count : -EINVAL;
        fail("poll");
    }
    pollFds_.assign(static_cast<std::size_t>(count) + 1, pollfd{});
    if ((rc = snd_pcm_poll_descriptors(pcm_, pollFds_.data(), static_cast<unsigned>(count))) < 0)
        fail("poll");
    pollFds_.back() = {wakeFd_.Get(), POLLIN, 0};
    toldDelay_ = 0;
    toldAt_ = drainedBy_ = lastProgress_ = Clock::now();
    connected_.store(true);
}

void AlsaSink::Close() {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = nullptr;
    tail_ = 0;
    streamStarted_ = false;
    connected_.store(false);
}

void AlsaSink::WakeWriter() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_.Get(), &one, sizeof one);
}

void AlsaSink::Lose(const char* why) {
    Close();
    silent_.Drop();
    lastOpenAttempt_ = Clock::now();
    std::fprintf(stderr,
                 "tavr-cdaudio: sound device %s %s: the sound goes on silently (null output) "
                 "until it is back\n",
                 device_.c_str(), why);
}

void AlsaSink::Reconnect() {
    Clock::time_point now = Clock::now();
    if (now - lastOpenAttempt_ < kReopenInterval) return;
    lastOpenAttempt_ = now;
    try {
        Open();
        silent_.Drop();
        std::fprintf(stderr, "tavr-cdaudio: sound device %s is back: the sound goes to it (alsa)\n",
                     device_.c_str());
    } catch (const std::runtime_error&) {
    }
}

void AlsaSink::WaitForRoom(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    for (pollfd& fd : pollFds_)
        fd.revents = 0;
    int ready = poll(pollFds_.data(), pollFds_.size(), static_cast<int>(left));
    if (ready <= 0) return;
    if (pollFds_.back().revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(wakeFd_.Get(), &count, sizeof count);
    }
    // Lets the device's plugin take what woke the descriptors (a pipe it signals through),
    // so that they do not stay ready; the write that follows tells whether there is room.
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(pcm_, pollFds_.data(),
                                     static_cast<unsigned>(pollFds_.size() - 1), &revents);
}

void AlsaSink::Release() {
    if (!pcm_) return;
    Close();
    silent_.Drop();
    released_.store(true);
}

std::size_t AlsaSink::Write(std::span<const std::int16_t> samples) {
    if (Interrupted()) return 0;
    // Sound after an end (no drop between) comes behind the silence written for the end.
    ended_ = false;
    tail_ = 0;
    if (!pcm_ && released_.exchange(false)) {
        try {
            Open();
        } catch (const std::runtime_error& e) {
            lastOpenAttempt_ = Clock::now();
            std::fprintf(stderr,
                         "tavr-cdaudio: %s: the sound goes on silently (null output) until the "
                         "device is back\n",
                         e.what());
        }
    }
    if (!pcm_) Reconnect();
    if (!pcm_) return silent_.Write(samples);
    const std::int16_t* data = samples.data();
    auto left = static_cast<snd_pcm_uframes_t>(samples.size() / 2);
    std::size_t queued = 0;
    // The device is non-blocking so that the wait for room can notice an interruption, and a
    // stream that stopped taking samples for good.
    Clock::time_point lastRoom = Clock::now();
    int failures = 0;
    const char* why = "stopped taking sound";
    while (left > 0 && !Interrupted()) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
        if (n == -EAGAIN) {
            if (Clock::now() - lastRoom > kStallLimit) break;
            WaitForRoom(lastRoom + kStallLimit + std::chrono::milliseconds(1));
            continue;
        }
        if (n < 0) {
            // An underrun or a suspended stream recovers; a device that keeps failing is gone.
            why = "failed";
            if (++failures > 3 || snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) break;
            continue;
        }
        failures = 0;
        lastRoom = Clock::now();
        data += n * 2;
        left -= static_cast<snd_pcm_uframes_t>(n);
        queued += static_cast<std::size_t>(n);
    }
    if (queued > 0 && !streamStarted_) {
        streamStarted_ = true;
        streamStart_ = lastRoom;
    }
    if (left > 0 && !Interrupted()) {
        // The rest goes on at the clock's pace, silent, until the device is back.
        Lose(why);
        return queued + silent_.Write(samples.subspan(queued * 2));
    }
    Clock::time_point now = Clock::now();
    std::int64_t delay = DeviceDelay(now);
    drainedBy_ = now + std::chrono::microseconds(delay * 1000000 / kSampleRate) + kDrainMargin;
    return queued;
}

std::int64_t AlsaSink::DeviceDelay(Clock::time_point now) {
    // The delay last: the caller takes the time it holds as the time the call returns, and a
    // sound server's plugin may keep each call waiting for its lock.
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    snd_pcm_sframes_t delay = 0;
    int rc = snd_pcm_delay(pcm_, &delay);
    if (rc == 0 && (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_PREPARED ||
                    state == SND_PCM_STATE_DRAINING)) {
        std::int64_t told = std::max<snd_pcm_sframes_t>(delay, 0);
        if (told < toldDelay_) lastProgress_ = now;
        toldDelay_ = told;
        toldAt_ = now;
        return told;
    }
    // An underrun (the buffer ran empty: it is all on its way to be heard), a suspension or a
    // failure: what was left at the last delay told plays out at the clock's pace.
    double elapsed = std::chrono::duration<double>(now - toldAt_).count();
    auto left = toldDelay_ - static_cast<std::int64_t>(elapsed * kSampleRate);
    return std::max<std::int64_t>(left, 0);
}

void AlsaSink::Ended() {
    ended_ = true;
    Delay();
}

void AlsaSink::Continue() {
    // A sound server may tell the last samples heard up to one of its cycles (46 ms at 2,048
    // samples) before they are: a drop here would cut them off the end of the play. Behind
    // them is only the silence written for the end, which the next play follows.
    EndInterruption();
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(wakeFd_.Get(), &count, sizeof count);
}

std::int64_t AlsaSink::Delay() {
    if (!pcm_) return silent_.Delay();
    if (ended_ && tail_ < kTailPairs && !Interrupted()) {
        // As much silence as there is room for now; the rest at the next call.
        static const std::vector<std::int16_t> silence(static_cast<std::size_t>(kTailPairs) * 2);
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, silence.data(),
                                             static_cast<snd_pcm_uframes_t>(kTailPairs - tail_));
        if (n > 0) tail_ += n;
    }
    Clock::time_point now = Clock::now();
    const std::int64_t deviceDelay = DeviceDelay(now);
    std::int64_t delay = std::max<std::int64_t>(deviceDelay - tail_, 0);
    // The last sample counts as unheard until the young stream's margin has been heard too;
    // bounded by the stream's age, so a tail that found no room cannot hold the end.
    if (delay == 0 && ended_ && streamStarted_ && now - streamStart_ < kYoungStream &&
        deviceDelay > tail_ - kStartMarginPairs)
        delay = 1;
    // A delay that stands still long past the time the last write must have been heard will
    // not go down any more (a server that stopped without telling): the drain ends.
    if (delay > 0 && now > drainedBy_ && now - lastProgress_ > kProgressWindow) return 0;
    return delay;
}

std::int64_t AlsaSink::Drop() {
    // Measured before the interruption ends, so that no silence is queued for the measure.
    std::int64_t unheard = Delay();
    EndInterruption();
    ended_ = false;
    tail_ = 0;
    // An interruption's wake-up is taken with it.
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(wakeFd_.Get(), &count, sizeof count);
    silent_.Drop();
    if (!pcm_) return unheard;
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    streamStarted_ = false;
    toldDelay_ = 0;
    toldAt_ = drainedBy_ = Clock::now();
    return unheard;
}

std::unique_ptr<Sink> MakeSink(const std::string& name, double clockRate) {
    if (name == "null") return std::make_unique<NullSink>(clockRate);
    if (name.rfind("file:", 0) == 0) return std::make_unique<FileSink>(name.substr(5), clockRate);
    try {
        return std::make_unique<AlsaSink>("default");
    } catch (const std::runtime_error& e) {
        return std::make_unique<NullSink>(clockRate, e.what());
    }
}

}  // namespace tavr::cdaudio
