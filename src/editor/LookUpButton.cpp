/*
 * Runs the Title Editor's Look Up command. Press or NewDiscShown works out the disc IDs of the
 * record on view and hands them to a LookUpClient. When the answer arrives, Answered checks that
 * the editor still shows the same disc, then reports a failure, offers the submission page, lets
 * the user choose among releases, or fills the texts. Apply finds the medium that matches the
 * disc, converts its texts with FillFrom and writes them into the EditorModel. Every window goes
 * through the LookUpDialogs functions, and the first Press writes the [LookUp] Automatic setting
 * that NewDiscShown reads.
 */
#include "editor/LookUpButton.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/EditorModel.h"
#include "editor/LookUpFill.h"
#include "shell/Settings.h"

namespace tavr {

namespace {

const QString kTitle = QStringLiteral("Look Up");

// fromStdString reads the bytes as UTF-8, which is the encoding of every look-up text.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Shows the releases in a modal list with one row per release, in the vector's order, so the row
// index returned is the release's index. It returns -1 when the user cancels or no row is current,
// and a CD stub is marked in its title column.
int ChooseRelease(QWidget* parent, const std::vector<LookUpRelease>& releases) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Choose the Release"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"Title", "Artist", "Year", "Country", "Label", "Barcode"});
    for (const LookUpRelease& r : releases)
        list->addTopLevelItem(
            new QTreeWidgetItem({Q(r.title) + (r.stub ? QStringLiteral(" (CD stub)") : QString()),
                                 Q(r.artist), Q(r.year), Q(r.country), Q(r.label), Q(r.barcode)}));
    // The first row is preselected, so Ok without a click picks release 0. With an empty vector,
    // topLevelItem(0) is null, no row is current, and Ok returns -1.
    list->setCurrentItem(list->topLevelItem(0));
    list->header()->resizeSections(QHeaderView::ResizeToContents);
    list->setAccessibleName(QStringLiteral("Releases"));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double-click accepts the row it landed on, because the first click of it made that row
    // current.
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.resize(640, 300);
    // The layout, list and buttons are children of the dialog on the stack, so they are destroyed
    // with it when this returns.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return -1;
    return list->indexOfTopLevelItem(list->currentItem());
}

}  // namespace

// The lambdas follow the field order of LookUpDialogs (ask, message, choose, openUrl), and each
// one captures parent by value.
LookUpDialogs LookUpWindows(QWidget* parent) {
    return {
        [parent](const QString& title, const QString& text, bool defaultNo) {
            // defaultNo decides which button Enter presses, and the answer is yes only when Yes
            // was the button pressed.
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                         defaultNo ? QMessageBox::No : QMessageBox::Yes) ==
                   QMessageBox::Yes;
        },
        [parent](const QString& text) { QMessageBox::information(parent, kTitle, text); },
        [parent](const std::vector<LookUpRelease>& releases) {
            return ChooseRelease(parent, releases);
        },
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
    };
}

// Only the exact text "1" allows automatic look-ups. "0", and the empty value that Press treats as
// never asked, both forbid them.
bool LookUpButton::AutomaticAllowed(const Settings& settings) {
    return settings.ReadSetting("LookUp", "Automatic") == "1";
}

// client_ takes its server, timeout and User-Agent from the settings here, once. Later edits to
// tavr.ini reach it only through a new button.
LookUpButton::LookUpButton(EditorModel& model, CdAudioDevice& device, const Settings& settings,
                           LookUpDialogs dialogs, std::function<void()> changed, QObject* parent)
    : QObject(parent),
      model_(model),
      device_(device),
      settings_(settings),
      dialogs_(std::move(dialogs)),
      changed_(std::move(changed)),
      client_(LookUpOptionsFrom(settings), this) {}

void LookUpButton::Press() {
    // A press while a look-up runs is ignored, because LookUp would otherwise cancel the one under
    // way.
    if (client_.Busy()) return;
    // Asked once, on the first press: whether discs the player has not seen may be looked
    // up on their own from now on. Only this press is a yes to sending anything.
    if (settings_.ReadSetting("LookUp", "Automatic").empty()) {
        const bool yes = dialogs_.ask(
            kTitle,
            QStringLiteral("Look up new discs on MusicBrainz automatically from now on?\n\n"
                           "A look-up sends the disc's ID and table of contents to the "
                           "MusicBrainz server. You can change this in tavr.ini "
                           "([LookUp] Automatic=)."),
            true);
        // The answer is written either way, so the question is not asked again, and a no still
        // lets this press look up.
        settings_.WriteSetting("LookUp", "Automatic", yes ? "1" : "0");
    }
    Start(false);
}

// Runs as a quiet look-up, so a failure or an unknown disc shows nothing to the user.
void LookUpButton::NewDiscShown() {
    if (!AutomaticAllowed(settings_) || client_.Busy()) return;
    Start(true);
}

// A record without tracks gives no toc, and ComputeDiscIds may refuse a toc and put the reason in
// why. A quiet look-up drops both cases silently, while a press reports them.
void LookUpButton::Start(bool quiet) {
    const DiscRecord& record = model_.Record();
    std::string why;
    const auto toc = TocFor(record, device_);
    const auto ids = toc ? disc::ComputeDiscIds(*toc, &why) : std::nullopt;
    if (!ids) {
        if (quiet) return;
        dialogs_.message(QStringLiteral("This disc cannot be looked up: %1.")
                             .arg(toc ? Q(why) : QStringLiteral("it has no tracks")));
        return;
    }
    // The disc length serves as the mark that Answered compares, to tell whether the record on
    // view is still this disc when the answer comes.
    const std::int32_t length = record.DiscLength;
    // ids and length are copied into the callback because the record reference and the optional
    // die with this call, while the callback runs later from the event loop.
    client_.LookUp(*ids, [this, ids = *ids, length, quiet](const LookUpResult& result) {
        Answered(result, ids, length, quiet);
    });
}

void LookUpButton::Answered(const LookUpResult& result, const disc::DiscIds& ids,
                            std::int32_t length, bool quiet) {
    // The user moved on to another disc meanwhile: the answer is not about this one. Nor
    // does an automatic look-up overwrite what the user typed meanwhile.
    if (model_.Record().DiscLength != length) return;
    // A quiet look-up only ever fills. Failures and unknown discs stay silent, and a found release
    // is dropped when the user already has edits not yet applied.
    if (quiet && (result.kind != LookUpResult::Kind::kFound || model_.ChangesPending())) return;
    if (result.kind == LookUpResult::Kind::kFailed) {
        dialogs_.message(result.message);
        return;
    }
    // No release holds the disc, so the user is offered the service's submission page for these
    // IDs, with no as the default answer.
    if (result.kind == LookUpResult::Kind::kNothing) {
        if (dialogs_.ask(kTitle,
                         QStringLiteral("MusicBrainz does not know this disc yet.\n\nOpen its "
                                        "page in your browser to add it?"),
                         false))
            dialogs_.openUrl(QUrl(Q(ids.submissionUrl)));
        return;
    }
    // A single release is applied without asking. With several, the chooser's index is checked
    // against the list, so a cancel (-1) or an out-of-range value changes nothing.
    int chosen = 0;
    if (result.releases.size() > 1) {
        chosen = dialogs_.choose(result.releases);
        if (chosen < 0 || chosen >= static_cast<int>(result.releases.size())) return;
    }
    Apply(result.releases[static_cast<std::size_t>(chosen)], ids);
}

void LookUpButton::Apply(const LookUpRelease& release, const disc::DiscIds& ids) {
    // A release lists the tracks the disc ID counts: a CD-Extra's data track is none of them,
    // and a disc may have more than the record's 39.
    const int tracks = IdTrackCount(ids);
    const LookUpMedium* medium = release.MediumFor(ids.musicBrainz, tracks);
    if (!medium) {
        dialogs_.message(QStringLiteral("No disc of \"%1\" has this disc's %2 tracks; nothing "
                                        "was changed.")
                             .arg(Q(release.title))
                             .arg(tracks));
        return;
    }
    // FillFrom sizes the text lists to the record's tracks, while the check below compares the
    // release with the disc's ID count. For example, a 12-track medium for a 12-track disc fills
    // without a question, and 11 against 12 asks first.
    const LookUpFill fill = FillFrom(release, *medium, model_.TrackCount());
    if (fill.TrackCountDiffers(tracks) &&
        !dialogs_.ask(kTitle,
                      QStringLiteral("\"%1\" has %2 tracks, this disc has %3.\n\nUse its titles "
                                     "anyway?")
                          .arg(Q(fill.title))
                          .arg(fill.releaseTracks)
                          .arg(tracks),
                      true))
        return;
    // The texts go into the model's pending texts, and only then does changed_ run, so the owner
    // refreshes after the model holds them.
    model_.FillTexts(fill.title, fill.artist, fill.compiled, fill.trackTitles, fill.trackArtists);
    if (changed_) changed_();
    // The lost characters are listed after the fill, since the filled texts already contain the
    // '?' that replaced them.
    if (!fill.replaced.empty())
        dialogs_.message(QStringLiteral("The title database cannot hold these characters; "
                                        "they will be stored as '?': %1")
                             .arg(QString::fromStdU32String(fill.replaced)));
}

}  // namespace tavr
