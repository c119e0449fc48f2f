#include "cdaudio/AudioThread.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "disc/DiscTime.h"

namespace tavr::cdaudio {

namespace {

// Frames read and written at a time (about half a second, in one read of the image): a halt
// interrupts the write in progress and positions are counted on by the clock between writes,
// so the chunk's length only sets how often the thread reads and learns the position, and
// fewer rounds cost less.
constexpr int kChunkFrames = 40;
// How long the sink keeps its sound device with nothing to play: a new play soon after a stop
// or the end of a disc finds it open, and the desktop's mixer no longer lists the player's
// stream a moment later.
constexpr auto kReleaseAfter = std::chrono::seconds(3);

}  // namespace

AudioThread::AudioThread(std::unique_ptr<Sink> sink, std::function<void()> wake)
    : sink_(std::move(sink)), wake_(std::move(wake)), thread_([this] { Run(); }) {}

AudioThread::~AudioThread() {
    {
        std::lock_guard lock(mutex_);
        request_ = Request::kQuit;
        sink_->Interrupt();
    }
    changed_.notify_all();
    thread_.join();
}

void AudioThread::Start(DiscDrive* drive, std::int64_t from, std::int64_t to) {
    std::unique_lock lock(mutex_);
    request_ = Request::kStart;
    nextDrive_ = drive;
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

void AudioThread::Run() {
    DiscDrive* drive = nullptr;
    std::int64_t cursor = 0, to = 0;
    std::int64_t queued = 0;  // sample pairs from frame 0 given to the sink
    bool active = false;
    bool ended = false;  // the sink was told that nothing follows
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(kChunkFrames) * kSamplesPerFrame * 2);

    auto finish = [&](Outcome outcome) {
        {
            std::lock_guard lock(mutex_);
            active = false;
            playing_ = false;
            outcome_ = outcome;
        }
        wake_();
    };

    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!active) {
                const auto requested = [&] { return request_ != Request::kNone; };
                if (!changed_.wait_for(lock, kReleaseAfter, requested)) {
                    sink_->Release();
                    changed_.wait(lock, requested);
                }
            }
            Request request = std::exchange(request_, Request::kNone);
            if (request == Request::kQuit) {
                sink_->Drop();
                return;
            }
            if (request == Request::kStart || request == Request::kHalt) {
                std::int64_t unheard = sink_->Drop();
                if (active) SetHeard(queued - unheard, queued, false);
                active = playing_ = false;
                if (request == Request::kStart) {
                    drive = nextDrive_;
                    cursor = nextFrom_;
                    to = nextTo_;
                    queued = cursor * kSamplesPerFrame;
                    active = playing_ = true;
                    ended = false;
                    outcome_ = Outcome::kNone;
                    SetHeard(queued, queued, false);
                }
                doneSerial_ = requestSerial_;
                changed_.notify_all();
            }
            if (!active) continue;
        }

        if (cursor < to) {
            int n = static_cast<int>(std::min<std::int64_t>(kChunkFrames, to - cursor));
            std::span<std::int16_t> chunk(buffer.data(),
                                          static_cast<std::size_t>(n) * kSamplesPerFrame * 2);
            if (!drive->Read(cursor, n, chunk)) {
                SetHeard(queued - sink_->Drop(), queued, false);
                finish(Outcome::kReadFailed);
                continue;
            }
            ApplyGain(chunk);
            std::size_t written = sink_->Write(chunk);
            queued = cursor * kSamplesPerFrame + static_cast<std::int64_t>(written);
            // A write cut short was interrupted by a request, which is taken next.
            if (written == chunk.size() / 2) cursor += n;
            SetHeard(queued - sink_->Delay(), queued, true);
            continue;
        }

        // Everything is written: the play ends when the last sample has been heard.
        if (!ended) {
            sink_->Ended();
            ended = true;
        }
        std::int64_t delay = sink_->Delay();
        SetHeard(queued - delay, queued, delay > 0);
        if (delay <= 0) {
            finish(Outcome::kReachedEnd);
            continue;
        }
        // Most of what is left is slept through at once; the last few milliseconds in short
        // steps, so that the end is noticed soon after it is heard.
        auto wait = std::chrono::microseconds(
            std::clamp<std::int64_t>(delay * 1000000 / kSampleRate - 5000, 1000, 200000));
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return request_ != Request::kNone; });
    }
}

}  // namespace tavr::cdaudio
