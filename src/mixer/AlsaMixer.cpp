#include "mixer/AlsaMixer.h"

#include <alsa/asoundlib.h>

#include <array>

namespace tavr {

namespace {

std::string Failure(const char* what, const std::string& device, int error) {
    return std::string(what) + " of the mixer \"" + device + "\" failed: " + snd_strerror(error);
}

// ALSA reports a missing card on stderr before the attach fails; a machine without a mixer
// still has the CD's own volume, so that is no error worth a message.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct SelemId {
    snd_mixer_selem_id_t* id = nullptr;
    SelemId() { snd_mixer_selem_id_malloc(&id); }
    ~SelemId() { snd_mixer_selem_id_free(id); }
    SelemId(const SelemId&) = delete;
    SelemId& operator=(const SelemId&) = delete;
};

// Channels beyond the front pair follow the side they stand on; the middle ones take the
// mean, so a surround element keeps its shape when the bar moves.
long ChannelValue(snd_mixer_selem_channel_id_t channel, long left, long right) {
    switch (channel) {
        case SND_MIXER_SCHN_FRONT_LEFT:
        case SND_MIXER_SCHN_REAR_LEFT:
        case SND_MIXER_SCHN_SIDE_LEFT:
            return left;
        case SND_MIXER_SCHN_FRONT_RIGHT:
        case SND_MIXER_SCHN_REAR_RIGHT:
        case SND_MIXER_SCHN_SIDE_RIGHT:
            return right;
        default:
            return (left + right) / 2;
    }
}

}  // namespace

struct AlsaMixer::Handle {
    snd_mixer_t* mixer = nullptr;
    // The identity of each element in Elements(): name and index.
    std::vector<std::pair<std::string, unsigned>> ids;

    ~Handle() {
        if (mixer) snd_mixer_close(mixer);
    }

    snd_mixer_elem_t* Find(std::size_t element) const {
        if (element >= ids.size()) return nullptr;
        SelemId id;
        if (!id.id) return nullptr;
        snd_mixer_selem_id_set_name(id.id, ids[element].first.c_str());
        snd_mixer_selem_id_set_index(id.id, ids[element].second);
        return snd_mixer_find_selem(mixer, id.id);
    }
};

AlsaMixer::AlsaMixer(const std::string& device) : device_(device) {
    Load(device, handle_, elements_);
}

void AlsaMixer::Load(const std::string& device, std::unique_ptr<Handle>& handle,
                     std::vector<Element>& elements) {
    handle = std::make_unique<Handle>();
    elements.clear();
    snd_lib_error_set_handler(QuietAlsa);
    int error = snd_mixer_open(&handle->mixer, 0);
    if (error < 0) throw AlsaMixerError(Failure("Opening", device, error));
    if ((error = snd_mixer_attach(handle->mixer, device.c_str())) < 0)
        throw AlsaMixerError(Failure("Attaching", device, error));
    if ((error = snd_mixer_selem_register(handle->mixer, nullptr, nullptr)) < 0)
        throw AlsaMixerError(Failure("Registering", device, error));
    if ((error = snd_mixer_load(handle->mixer)) < 0)
        throw AlsaMixerError(Failure("Loading", device, error));

    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(handle->mixer); elem != nullptr;
         elem = snd_mixer_elem_next(elem)) {
        if (!snd_mixer_selem_is_active(elem) || !snd_mixer_selem_has_playback_volume(elem))
            continue;
        Element element;
        const char* name = snd_mixer_selem_get_name(elem);
        const unsigned index = snd_mixer_selem_get_index(elem);
        element.name = name ? name : "";
        if (index != 0) element.name += " " + std::to_string(index);
        element.stereo = !snd_mixer_selem_is_playback_mono(elem) &&
                         !snd_mixer_selem_has_playback_volume_joined(elem) &&
                         snd_mixer_selem_has_playback_channel(elem, SND_MIXER_SCHN_FRONT_RIGHT);
        snd_mixer_selem_get_playback_volume_range(elem, &element.min, &element.max);
        // An element without a range has no volume to show.
        if (element.max <= element.min) continue;
        elements.push_back(std::move(element));
        handle->ids.emplace_back(name ? name : "", index);
    }
}

AlsaMixer::~AlsaMixer() = default;
AlsaMixer::AlsaMixer(AlsaMixer&&) noexcept = default;
AlsaMixer& AlsaMixer::operator=(AlsaMixer&&) noexcept = default;

bool AlsaMixer::HandleEvents() {
    // Nothing waits on the mixer's descriptors, so the events of other programs' changes
    // queue up until they are handled here; without this a read shows the old value.
    const int events = snd_mixer_handle_events(handle_->mixer);
    if (events < 0) return false;
    if (events == 0) return true;
    // PipeWire's control plugin keeps what it last saw of a sink whose channels another ALSA
    // program set one after the other (amixer set Master 25%,75%): an open mixer then shows
    // the left change and misses the right one. A mixer opened now reads what the server
    // holds; opening one takes a few milliseconds, and only after a change.
    try {
        std::unique_ptr<Handle> handle;
        std::vector<Element> elements;
        Load(device_, handle, elements);
        if (elements == elements_) handle_ = std::move(handle);
    } catch (const AlsaMixerError&) {
        // The open one stays: it tells by itself when the mixer is gone.
    }
    return true;
}

std::optional<ElementVolume> AlsaMixer::Volume(std::size_t element) {
    snd_mixer_elem_t* elem = handle_->Find(element);
    if (!elem) return std::nullopt;
    ElementVolume volume;
    if (snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &volume.left) < 0)
        return std::nullopt;
    volume.right = volume.left;
    if (elements_[element].stereo &&
        snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_RIGHT, &volume.right) < 0)
        return std::nullopt;
    return volume;
}

bool AlsaMixer::SetVolume(std::size_t element, ElementVolume volume) {
    snd_mixer_elem_t* elem = handle_->Find(element);
    if (!elem) return false;
    if (!elements_[element].stereo)
        return snd_mixer_selem_set_playback_volume_all(elem, volume.left) >= 0;
    bool ok = true;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (!snd_mixer_selem_has_playback_channel(elem, channel)) continue;
        ok = snd_mixer_selem_set_playback_volume(
                 elem, channel, ChannelValue(channel, volume.left, volume.right)) >= 0 &&
             ok;
    }
    return ok;
}

}  // namespace tavr
