#include "cdaudio/AudioThread.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "disc/DiscTime.h"

namespace tavr::cdaudio {

namespace {

// Frames given to the sink at a time (about half a second): a halt interrupts the write in
// progress and positions are counted on by the clock between writes, so the chunk's length
// only sets how often the thread learns the position, and fewer rounds cost less.
constexpr int kChunkFrames = 40;
// Frames the reader asks the drive for at a time: one read of an image.
constexpr int kReadFrames = 40;
// The ring buffer: ten seconds, more than a drive at 8x needs to refill paranoia's cache
// (about 2,400 sectors) or to spin up after a pause of its motor.
constexpr std::int64_t kRingFrames = 750;
// A play is heard once a second of it is read; the ring fills behind it.
constexpr std::int64_t kStartFrames = 75;
constexpr std::size_t kFrameSamples = static_cast<std::size_t>(kSamplesPerFrame) * 2;
// How long the sink keeps its sound device with nothing to play: a new play soon after a stop
// or the end of a disc finds it open, and the desktop's mixer no longer lists the player's
// stream a moment later.
constexpr auto kReleaseAfter = std::chrono::seconds(3);

}  // namespace

AudioThread::AudioThread(std::unique_ptr<Sink> sink, std::function<void()> wake)
    : sink_(std::move(sink)),
      wake_(std::move(wake)),
      ring_(static_cast<std::size_t>(kRingFrames) * kFrameSamples),
      thread_([this] { Run(); }),
      reader_([this] { ReadAhead(); }) {}

AudioThread::~AudioThread() {
    {
        std::lock_guard lock(mutex_);
        request_ = Request::kQuit;
        quit_ = true;
        sink_->Interrupt();
    }
    changed_.notify_all();
    thread_.join();
    // A read in progress is bounded by the drive; the reader ends after it.
    reader_.join();
}

void AudioThread::Start(std::shared_ptr<DiscDrive> drive, std::int64_t from, std::int64_t to) {
    std::unique_lock lock(mutex_);
    request_ = Request::kStart;
    nextDrive_ = std::move(drive);
    nextFrom_ = from;
    nextTo_ = to;
    // Under the lock, so that the interruption ends with this request's drop and not before.
    sink_->Interrupt();
    std::uint64_t serial = ++requestSerial_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return doneSerial_ >= serial; });
}

std::int64_t AudioThread::Halt() {
    std::unique_lock lock(mutex_);
    request_ = Request::kHalt;
    sink_->Interrupt();
    std::uint64_t serial = ++requestSerial_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return doneSerial_ >= serial; });
    return HeardSample() / kSamplesPerFrame;
}

bool AudioThread::DriveFree() const {
    return reading_ == nullptr || reading_->ReadsAlongside();
}

bool AudioThread::Playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

std::int64_t AudioThread::HeardFrame() const {
    return HeardSample() / kSamplesPerFrame;
}

void AudioThread::SetHeard(std::int64_t sample, std::int64_t queued, bool running) {
    std::lock_guard lock(heardMutex_);
    heard_ = {sample, std::chrono::steady_clock::now(), queued, running};
}

std::int64_t AudioThread::HeardSample() const {
    std::lock_guard lock(heardMutex_);
    if (!heard_.running) return heard_.sample;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - heard_.at).count();
    auto counted = heard_.sample + static_cast<std::int64_t>(elapsed * kSampleRate);
    return std::clamp(counted, heard_.sample, std::max(heard_.sample, heard_.queued));
}

AudioThread::Outcome AudioThread::TakeOutcome() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcome_, Outcome::kNone);
}

void AudioThread::SetGain(std::uint16_t left, std::uint16_t right) {
    gain_.store(static_cast<std::uint32_t>(left) | (static_cast<std::uint32_t>(right) << 16));
}

std::string AudioThread::SinkName() const {
    return sink_->Name();
}

void AudioThread::ApplyGain(std::span<std::int16_t> samples) const {
    std::uint32_t gain = gain_.load();
    if (gain == 0xFFFFFFFFu) return;
    const std::int32_t g[2] = {static_cast<std::int32_t>(gain & 0xFFFF),
                               static_cast<std::int32_t>(gain >> 16)};
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] * g[i & 1] / 0xFFFF);
}

void AudioThread::ReadAhead() {
    std::vector<std::int16_t> block(static_cast<std::size_t>(kReadFrames) * kFrameSamples);
    std::unique_lock lock(mutex_);
    for (;;) {
        auto wanted = [&] {
            return std::min<std::int64_t>(
                {kReadFrames, readTo_ - readCursor_, kRingFrames - ringFrames_});
        };
        changed_.wait(lock, [&] { return quit_ || (readDrive_ && !ReaderDone() && wanted() > 0); });
        if (quit_) return;
        std::shared_ptr<DiscDrive> drive = readDrive_;
        const std::uint64_t play = readPlay_;
        const std::int64_t frame = readCursor_;
        const int n = static_cast<int>(wanted());
        std::span<std::int16_t> out(block.data(), static_cast<std::size_t>(n) * kFrameSamples);
        reading_ = drive.get();
        lock.unlock();
        bool ok = drive->Read(frame, n, out);
        lock.lock();
        reading_ = nullptr;
        changed_.notify_all();
        if (play != readPlay_) {
            // Abandoned: the drive may go now, which must not happen under the lock.
            lock.unlock();
            drive.reset();
            lock.lock();
            continue;
        }
        if (!ok) {
            readFailed_ = true;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            std::int64_t slot = (ringHead_ + ringFrames_) % kRingFrames;
            std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(i * kFrameSamples),
                        kFrameSamples,
                        ring_.begin() + static_cast<std::ptrdiff_t>(slot) *
                                            static_cast<std::ptrdiff_t>(kFrameSamples));
            ++ringFrames_;
        }
        readCursor_ += n;
    }
}

void AudioThread::Run() {
    std::int64_t cursor = 0, to = 0;  // the next frame for the sink, and the play's end
    std::int64_t queued = 0;          // sample pairs from frame 0 given to the sink
    bool active = false;
    bool started = false;    // enough was read ahead to begin
    bool ended = false;      // the sink was told that nothing follows
    bool endHeard = false;   // the last play was heard to its end, and nothing dropped since
    std::int64_t first = 0;  // the play's first sample pair: nothing before it is heard in it
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(kChunkFrames) * kFrameSamples);

    // Under mutex_: the reader leaves the play, and a read in progress is thrown away.
    auto leaveReader = [&] {
        ++readPlay_;
        readDrive_.reset();
        readCursor_ = readTo_ = 0;
        readFailed_ = false;
        ringHead_ = ringFrames_ = 0;
    };
    auto finish = [&](Outcome outcome) {
        {
            std::lock_guard lock(mutex_);
            active = false;
            playing_ = false;
            outcome_ = outcome;
            leaveReader();
        }
        changed_.notify_all();
        wake_();
    };

    for (;;) {
        std::unique_lock lock(mutex_);
        Request request = std::exchange(request_, Request::kNone);
        if (request == Request::kQuit) {
            sink_->Drop();
            return;
        }
        if (request == Request::kStart || request == Request::kHalt) {
            // A play after one heard to its end follows it, as the next track follows on a
            // disc; a stop or a play that breaks into another one drops what is unheard.
            if (request == Request::kStart && !active && endHeard) {
                sink_->Continue();
            } else {
                std::int64_t unheard = sink_->Drop();
                if (active) SetHeard(std::max(queued - unheard, first), queued, false);
            }
            endHeard = false;
            active = playing_ = false;
            leaveReader();
            // A drive that cannot take other calls during a read is left alone before the
            // control thread goes on; one that can is left reading, and its read is dropped.
            changed_.wait(lock, [&] { return DriveFree(); });
            if (request == Request::kStart) {
                cursor = nextFrom_;
                to = nextTo_;
                readDrive_ = std::move(nextDrive_);
                readCursor_ = cursor;
                readTo_ = to;
                queued = first = cursor * kSamplesPerFrame;
                active = playing_ = true;
                started = ended = false;
                outcome_ = Outcome::kNone;
                SetHeard(queued, queued, false);
            }
            nextDrive_.reset();
            doneSerial_ = requestSerial_;
            changed_.notify_all();
        }
        if (!active) {
            const auto requested = [&] { return request_ != Request::kNone; };
            if (!changed_.wait_for(lock, kReleaseAfter, requested)) {
                sink_->Release();
                endHeard = false;
                changed_.wait(lock, requested);
            }
            continue;
        }
        if (readFailed_) {
            // The disc cannot be read on: what is left in the ring is not played, so that a
            // vanished disc is told at once.
            lock.unlock();
            SetHeard(std::max(queued - sink_->Drop(), first), queued, false);
            finish(Outcome::kReadFailed);
            continue;
        }
        if (!started) {
            started = ringFrames_ >= std::min(kStartFrames, to - cursor);
            if (!started) {
                changed_.wait(lock, [&] {
                    return request_ != Request::kNone || readFailed_ ||
                           ringFrames_ >= std::min(kStartFrames, to - cursor);
                });
                continue;
            }
        }
        if (ringFrames_ > 0) {
            int n = static_cast<int>(std::min<std::int64_t>(kChunkFrames, ringFrames_));
            for (int i = 0; i < n; ++i) {
                std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(ringHead_) *
                                                static_cast<std::ptrdiff_t>(kFrameSamples),
                            kFrameSamples,
                            buffer.begin() + static_cast<std::ptrdiff_t>(i * kFrameSamples));
                ringHead_ = (ringHead_ + 1) % kRingFrames;
                --ringFrames_;
            }
            lock.unlock();
            changed_.notify_all();
            std::span<std::int16_t> chunk(buffer.data(),
                                          static_cast<std::size_t>(n) * kFrameSamples);
            ApplyGain(chunk);
            std::size_t written = sink_->Write(chunk);
            queued = cursor * kSamplesPerFrame + static_cast<std::int64_t>(written);
            // A write cut short was interrupted by a request, which is taken next.
            cursor += n;
            // Behind the end of the play before, what that left unheard comes first.
            SetHeard(std::max(queued - sink_->Delay(), first), queued, true);
            continue;
        }
        if (cursor < to) {
            // The drive fell behind the sound: the output runs dry until it catches up.
            changed_.wait(
                lock, [&] { return request_ != Request::kNone || readFailed_ || ringFrames_ > 0; });
            continue;
        }
        lock.unlock();

        // Everything is written: the play ends when the last sample has been heard.
        if (!ended) {
            sink_->Ended();
            ended = true;
        }
        std::int64_t delay = sink_->Delay();
        SetHeard(std::max(queued - delay, first), queued, delay > 0);
        if (delay <= 0) {
            endHeard = true;
            finish(Outcome::kReachedEnd);
            continue;
        }
        // Most of what is left is slept through at once; the last few milliseconds in short
        // steps, so that the end is noticed soon after it is heard.
        auto wait = std::chrono::microseconds(
            std::clamp<std::int64_t>(delay * 1000000 / kSampleRate - 5000, 1000, 200000));
        lock.lock();
        changed_.wait_for(lock, wait, [&] { return request_ != Request::kNone; });
    }
}

}  // namespace tavr::cdaudio
