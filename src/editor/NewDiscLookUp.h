// The look-up of a disc the title database did not know, as it arrives in the drive: only
// when the user allowed automatic look-ups, on Qt's asynchronous network so that neither the
// windows nor playback wait, and filling the new record as CD-Text does, but only with a
// release that is this disc beyond doubt. What came of it is said in the session log.
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "disc/DiscId.h"
#include "editor/LookUpClient.h"
#include "editor/LookUpFill.h"

namespace tavr {

class CdAudioDevice;
class Player;
class Settings;
class WindowDoor;

// What an automatic look-up may fill a record of recordTracks tracks with: the one release of
// the answer whose medium for this disc has the disc's tracks (discTracks, as the disc ID
// counts them), or why there is none. Several releases are a choice for the user to make.
struct NewDiscFill {
    std::optional<LookUpFill> fill;
    std::string why;  // for the log, when there is no fill
};
NewDiscFill ChooseNewDiscFill(const LookUpResult& result, const disc::DiscIds& ids, int discTracks,
                              int recordTracks);

class NewDiscLookUp : public QObject {
    Q_OBJECT
  public:
    // Hooks itself to the engine's new discs; unhooks when destroyed.
    NewDiscLookUp(WindowDoor& door, Player& player, CdAudioDevice& device, const Settings& settings,
                  QObject* parent = nullptr);
    ~NewDiscLookUp() override;
    NewDiscLookUp(const NewDiscLookUp&) = delete;
    NewDiscLookUp& operator=(const NewDiscLookUp&) = delete;

    bool Busy() const { return client_.Busy(); }

  private:
    void NewDisc();
    void Answered(const LookUpResult& result, const disc::DiscIds& ids, std::uint64_t arrival,
                  int recordTracks);

    WindowDoor& door_;
    Player& player_;
    CdAudioDevice& device_;
    const Settings& settings_;
    LookUpClient client_;
    std::string asking_;  // the disc ID of the look-up under way
};

}  // namespace tavr
