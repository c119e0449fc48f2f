#include "cdaudio/AudioThread.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "cdaudio/DiscTime.h"

namespace tavr::cdaudio {

namespace {

// Frames read and written at a time: short enough that a halt waits at most a few tens of
// milliseconds for the write in progress, long enough to keep the reads cheap.
constexpr int kChunkFrames = 4;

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
    return heardSample_.load() / kSamplesPerFrame;
}

bool AudioThread::Playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

std::int64_t AudioThread::HeardFrame() const {
    return heardSample_.load() / kSamplesPerFrame;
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
            if (!active) changed_.wait(lock, [&] { return request_ != Request::kNone; });
            Request request = std::exchange(request_, Request::kNone);
            if (request == Request::kQuit) {
                sink_->Drop();
                return;
            }
            if (request == Request::kStart || request == Request::kHalt) {
                if (active) heardSample_ = queued - sink_->Delay();
                sink_->Drop();
                active = playing_ = false;
                if (request == Request::kStart) {
                    drive = nextDrive_;
                    cursor = nextFrom_;
                    to = nextTo_;
                    queued = cursor * kSamplesPerFrame;
                    active = playing_ = true;
                    outcome_ = Outcome::kNone;
                    heardSample_ = cursor * kSamplesPerFrame;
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
                heardSample_ = queued - sink_->Delay();
                sink_->Drop();
                finish(Outcome::kReadFailed);
                continue;
            }
            ApplyGain(chunk);
            std::size_t written = sink_->Write(chunk);
            queued = cursor * kSamplesPerFrame + static_cast<std::int64_t>(written);
            // A write cut short was interrupted by a request, which is taken next.
            if (written == chunk.size() / 2) cursor += n;
            heardSample_ = queued - sink_->Delay();
            continue;
        }

        // Everything is written: the play ends when the last sample has been heard.
        std::int64_t delay = sink_->Delay();
        heardSample_ = queued - delay;
        if (delay <= 0) {
            finish(Outcome::kReachedEnd);
            continue;
        }
        auto wait = std::chrono::microseconds(
            std::clamp<std::int64_t>(delay * 1000000 / kSampleRate, 1000, 10000));
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return request_ != Request::kNone; });
    }
}

}  // namespace tavr::cdaudio
