// The Look Up command of the Title Editor: asks the title service about the record on view
// and fills the editor's fields with what it found, as changes the user still applies or
// cancels. Nothing is sent until the user presses it (or allowed automatic look-ups).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

#include "editor/LookUpAnswer.h"
#include "editor/LookUpClient.h"

namespace tavr {

class CdAudioDevice;
class EditorModel;
class Settings;

// The questions and windows of a look-up; tests answer them instead of a user.
struct LookUpDialogs {
    std::function<bool(const QString& title, const QString& text, bool defaultNo)> ask;
    std::function<void(const QString& text)> message;
    // The release the user picks out of several; -1 for none.
    std::function<int(const std::vector<LookUpRelease>& releases)> choose;
    std::function<void(const QUrl& url)> openUrl;
};
// Message boxes, a chooser window and the desktop's browser, over `parent`.
LookUpDialogs LookUpWindows(QWidget* parent);

class LookUpButton : public QObject {
    Q_OBJECT
  public:
    // changed is called after the model's texts were filled.
    // The device gives the exact table of contents when the record on view is its disc.
    LookUpButton(EditorModel& model, CdAudioDevice& device, const Settings& settings,
                 LookUpDialogs dialogs, std::function<void()> changed, QObject* parent = nullptr);

    void Press();
    // A disc the title database does not know is on view: looked up at once when the user
    // allowed automatic look-ups, quietly (only a find is shown).
    void NewDiscShown();
    bool Busy() const { return client_.Busy(); }
    // Drops a look-up under way: its answer would land in a window no longer on view.
    void Cancel() { client_.Cancel(); }
    LookUpDialogs& Dialogs() { return dialogs_; }

    // [LookUp] Automatic=1: new discs may be looked up without a press.
    static bool AutomaticAllowed(const Settings& settings);

  private:
    void Start(bool quiet);
    void Answered(const LookUpResult& result, const disc::DiscIds& ids, std::int32_t length,
                  bool quiet);
    void Apply(const LookUpRelease& release, const disc::DiscIds& ids);

    EditorModel& model_;
    CdAudioDevice& device_;
    const Settings& settings_;
    LookUpDialogs dialogs_;
    std::function<void()> changed_;
    LookUpClient client_;
};

}  // namespace tavr
