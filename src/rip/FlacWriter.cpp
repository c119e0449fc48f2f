/*
 * Encodes 16-bit stereo 44.1 kHz audio to FLAC through libFLAC's stream interface and writes every
 * byte through the OutputFile in file_. The constructor sets up the encoder with a Vorbis comment
 * block of the non-empty tags and a seek table. Write may then be called any number of times, and
 * Finish flushes the encoder and commits the file. The C callbacks reach the writer through the
 * client data pointer. When the file throws, they keep its message in failure_, which each step
 * checks first, so the file's own reason is what gets thrown.
 */
#include "rip/FlacWriter.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

namespace tavr::rip {

namespace {

// Declared ahead so the constructor can hand them to libFLAC; their bodies need FlacWriterAccess,
// which is defined later.
FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                          size_t bytes, uint32_t, uint32_t, void* data);
FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data);
FLAC__StreamEncoderTellStatus TellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                        void* data);

}  // namespace

FlacWriter::FlacWriter(std::filesystem::path target, int level, std::int64_t pairs,
                       const Tags& tags)
    : file_(std::move(target)) {
    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) throw RipError("out of memory for the FLAC encoder");
    FLAC__stream_encoder_set_channels(encoder_, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
    FLAC__stream_encoder_set_sample_rate(encoder_, 44100);
    FLAC__stream_encoder_set_compression_level(encoder_, static_cast<uint32_t>(level));
    // libFLAC counts samples per channel, so the estimate is the number of pairs.
    FLAC__stream_encoder_set_total_samples_estimate(encoder_, static_cast<FLAC__uint64>(pairs));

    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    metadata_.push_back(comments);
    for (const auto& [name, value] : tags) {
        // Empty values are left out rather than written as empty tags.
        if (value.empty()) continue;
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        // With copy set to false, the comment block takes over the entry's memory.
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                            value.c_str()) ||
            !FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false))
            throw RipError("the tag " + name + " cannot be written");
    }
    // A point every ten seconds, as flac makes them, so that players seek at once.
    FLAC__StreamMetadata* seek = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    metadata_.push_back(seek);
    // 441000 samples are ten seconds at 44100 Hz, and an empty track keeps an empty table; sorting
    // with compaction removes duplicate points.
    if (pairs > 0 && (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                          seek, 441000, static_cast<FLAC__uint64>(pairs)) ||
                      !FLAC__metadata_object_seektable_template_sort(seek, true)))
        throw RipError("out of memory for the seek table");
    // libFLAC keeps these pointers rather than copies, so the blocks stay in metadata_ until the
    // destructor deletes them.
    FLAC__stream_encoder_set_metadata(encoder_, metadata_.data(),
                                      static_cast<uint32_t>(metadata_.size()));

    // No read callback is given. The seek and tell callbacks let libFLAC go back and rewrite the
    // header blocks when the stream finishes, and this is the client data that Self turns back
    // into the writer.
    const auto status =
        FLAC__stream_encoder_init_stream(encoder_, WriteBytes, SeekTo, TellWhere, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // A write failure during init reports the file's reason rather than the generic status.
        if (!failure_.empty()) throw RipError(failure_);
        throw RipError(std::string("the FLAC encoder cannot start: ") +
                       FLAC__StreamEncoderInitStatusString[status]);
    }
}

FlacWriter::~FlacWriter() {
    if (encoder_) FLAC__stream_encoder_delete(encoder_);
    for (auto* block : metadata_)
        FLAC__metadata_object_delete(block);
}

void FlacWriter::Write(std::span<const std::int16_t> samples) {
    // libFLAC takes 32-bit samples; wide_ is a member, so its buffer is reused from block to
    // block.
    wide_.assign(samples.begin(), samples.end());
    // The count passed is per channel, that is pairs, not samples.
    if (!FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(),
                                                  static_cast<uint32_t>(samples.size() / 2))) {
        if (!failure_.empty()) throw RipError(failure_);
        throw RipError(file_.Target().string() + " cannot be encoded: " +
                       FLAC__stream_encoder_get_resolved_state_string(encoder_));
    }
}

void FlacWriter::Finish() {
    const bool ok = FLAC__stream_encoder_finish(encoder_);
    // failure_ is checked even when finish reports success, so the file is committed only when
    // neither the file nor the encoder failed.
    if (!failure_.empty()) throw RipError(failure_);
    if (!ok)
        throw RipError(file_.Target().string() + " cannot be encoded: " +
                       FLAC__stream_encoder_get_resolved_state_string(encoder_));
    file_.Commit();
}

namespace {

FlacWriter* Self(void* data) {
    return static_cast<FlacWriter*>(data);
}

}  // namespace

// libFLAC's callbacks are plain functions: they reach the writer's file and keep what failed
// (with the system's reason) through this friend.
struct FlacWriterAccess {
    static OutputFile& File(FlacWriter* w) { return w->file_; }
    static std::string& Failure(FlacWriter* w) { return w->failure_; }
};

namespace {

FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                          size_t bytes, uint32_t, uint32_t, void* data) {
    try {
        // Exceptions must not pass through libFLAC's C code, so a RipError becomes a fatal status;
        // the encoding call then returns false and its caller throws failure_.
        FlacWriterAccess::File(Self(data)).Write(std::span(buffer, bytes));
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    } catch (const RipError& e) {
        FlacWriterAccess::Failure(Self(data)) = e.what();
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
}

FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    try {
        FlacWriterAccess::File(Self(data)).Seek(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    } catch (const RipError& e) {
        FlacWriterAccess::Failure(Self(data)) = e.what();
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
}

FLAC__StreamEncoderTellStatus TellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                        void* data) {
    *offset = FlacWriterAccess::File(Self(data)).Tell();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

}  // namespace tavr::rip
