// The playback volume elements of an ALSA simple mixer, one owning class around the mixer
// handle. Elements are kept by their identity (name and index), never by pointer, so an
// element that the card takes away while the mixer is open is reported missing instead of
// touched.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavr {

class AlsaMixerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raw volumes of one element in its own range; a mono element has only the left one.
struct ElementVolume {
    long left = 0;
    long right = 0;
};

// What the auxiliary audio devices need of a mixer; the ALSA one below, a fake in tests.
class ElementMixer {
  public:
    struct Element {
        std::string name;
        bool stereo = false;  // left and right are set separately
        long min = 0, max = 0;
        bool operator==(const Element&) const = default;
    };

    virtual ~ElementMixer() = default;
    // The playback volume elements found when the mixer was opened, in the mixer's order.
    virtual const std::vector<Element>& Elements() const = 0;
    // Takes in what changed since the last call (another program's changes among it). False
    // when the mixer is gone (the sound server ended).
    virtual bool HandleEvents() = 0;
    virtual std::optional<ElementVolume> Volume(std::size_t element) = 0;
    virtual bool SetVolume(std::size_t element, ElementVolume volume) = 0;
};

class AlsaMixer : public ElementMixer {
  public:
    // Opens the simple mixer of a control device ("default"); throws AlsaMixerError saying
    // what failed.
    explicit AlsaMixer(const std::string& device);
    ~AlsaMixer() override;
    AlsaMixer(AlsaMixer&&) noexcept;
    AlsaMixer& operator=(AlsaMixer&&) noexcept;
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    const std::vector<Element>& Elements() const override { return elements_; }
    bool HandleEvents() override;
    std::optional<ElementVolume> Volume(std::size_t element) override;
    bool SetVolume(std::size_t element, ElementVolume volume) override;

  private:
    struct Handle;
    static void Load(const std::string& device, std::unique_ptr<Handle>& handle,
                     std::vector<Element>& elements);

    std::string device_;
    std::unique_ptr<Handle> handle_;
    std::vector<Element> elements_;
};

}  // namespace tavr
