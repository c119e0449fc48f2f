/*
 * The CD title editor window: a fixed-size form of drawn lamps and captions, four line edits, a
 * track list and number displays, with every position given in twips and turned into pixels by Px.
 * Each click, keystroke or list release goes to model_, which changes the disc record, and Render
 * then redraws the whole form from that record, so the widgets hold no state of their own.
 * Questions and messages go through dialogs_, while host_ carries the calls back to the player,
 * which MakeTitleEditor routes through a WindowDoor. Show, Unload and closeEvent handle opening
 * and closing, guarded by open_ and unloading_, and the window's place is stored in twips.
 */
#include "editor/TitleEditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>

#include "common/CodePage.h"
#include "common/NumberText.h"
#include "editor/FindDialog.h"
#include "editor/LookUpButton.h"
#include "playback/Panel.h"
#include "playback/Player.h"
#include "shell/Settings.h"
#include "ui/Accessibility.h"
#include "ui/DisplayBox.h"
#include "ui/PanelWidgets.h"
#include "ui/PlayerShell.h"
#include "ui/WindowDoor.h"
#include "ui/WindowPlace.h"

namespace tavr {

namespace {

constexpr int kTwipsPerPixel = 15;
// Integer division truncates: the window's 8460 by 6000 twips become 564 by 400 pixels, and 405
// twips become 27.
int Px(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr std::int32_t kWindowGrey = 0x404040;
constexpr std::int32_t kDeleteRed = 0x0000C0;  // (192,0,0) as &H00BBGGRR

// The CDInfo boxes: disc title, track artist, track title, disc artist.
constexpr int kTitleBox = 0;
// The two artist boxes share one place on the form (y 1005); RenderTexts shows only one of them,
// chosen by whether the disc is compiled.
constexpr int kTrackArtistBox = 1;
constexpr int kTrackTitleBox = 2;
constexpr int kDiscArtistBox = 3;

// Shown at most once per editor, through toldCodePage_, after the first edit in which a character
// had to be stored as "?".
const char* const kCodePageMessage =
    "The title database stores its texts in the Windows-1252 character set, which cannot hold "
    "some of the characters entered. Each of them is stored as \"?\", as the box now shows.";

// Set on the window itself, so it reaches every line edit and list widget inside it.
const char* const kBoxStyle =
    "QLineEdit, QListWidget { background-color: black; color: rgb(0,192,0);"
    " border: 1px solid rgb(128,128,128); selection-background-color: rgb(0,128,0);"
    " selection-color: white; }"
    "QLineEdit:disabled { color: rgb(0,160,0); }";

QFont SmallFont() {
    QFont font("Small Fonts");
    font.setPixelSize(9);
    font.setBold(true);
    return font;
}

// The lamp colours double as state for a screen reader: DescribeControls counts an option as
// checked when its box is kBrightGreen (or kYellow), so changing these colours changes what is
// reported.
std::int32_t Lit(bool on) {
    return on ? colour::kBrightGreen : colour::kDarkGreen;
}
// A caption in kGrey is reported as disabled by DescribeControls, so this grey is the only sign of
// availability the accessible controls see.
std::int32_t Available(bool on) {
    return on ? colour::kWhite : colour::kGrey;
}

}  // namespace

// The three callbacks behind EditorDialogs: a yes/no question, a warning with OK, and running a
// dialog modally. Each box takes the window active at the time of the call as its parent.
EditorDialogs EditorMessageBoxes() {
    return EditorDialogs{
        [](const QString& title, const QString& text, bool defaultNo) {
            QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                            QApplication::activeWindow());
            // defaultNo makes No the button that Return picks; ask is true only when Yes was
            // chosen.
            box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
            return box.exec() == QMessageBox::Yes;
        },
        [](const QString& text) {
            QMessageBox box(QMessageBox::Warning, "TAVR", text, QMessageBox::Ok,
                            QApplication::activeWindow());
            box.exec();
        },
        [](QDialog& dialog) { return dialog.exec(); },
    };
}

// model_ receives its prompts as callbacks into dialogs_, so tests can pass other EditorDialogs;
// Build runs last because its controls and the LookUpButton use model_.
TitleEditor::TitleEditor(EditorHost host, CdAudioDevice& device, TitleDatabase& database,
                         const Settings& settings, EditorDialogs dialogs)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      host_(std::move(host)),
      device_(device),
      database_(database),
      settings_(settings),
      dialogs_(std::move(dialogs)),
      model_(
          device, database,
          EditorPrompts{
              [this] {
                  // Saving is the default answer here (defaultNo false).
                  return dialogs_.ask("Changes not saved!",
                                      "Do you wish to save changes to this CD?", false);
              },
              [this] {
                  // Deleting defaults to No, so a stray Return does not delete the record.
                  return dialogs_.ask("Deleting CD...",
                                      "Are you sure you wish to delete this CD? All\n"
                                      "titles and track selections will be lost.",
                                      true);
              },
              [this](const std::string& text) { dialogs_.message(QString::fromStdString(text)); },
          },
          [this] {
              // host_.reloadPending may be empty, so it is checked before the call.
              if (host_.reloadPending) host_.reloadPending();
          }) {
    Build();
}

TitleEditor::~TitleEditor() = default;

// Lays out every control once; nothing is created or destroyed afterwards. Positions and sizes are
// written in twips and go through Px, and each control's click only tells model_ what happened and
// then calls Render.
void TitleEditor::Build() {
    setWindowTitle("CD Title Editor");
    setFixedSize(Px(8460), Px(6000));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ColourOf(kWindowGrey));
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
    setFont(QFont("MS Sans Serif", 8, QFont::Bold));
    setStyleSheet(kBoxStyle);

    // adjustSize fits each caption to its first text; a caption whose text changes later needs a
    // width of its own.
    auto caption = [this](const QString& text, int x, int y) {
        auto* label = new PanelLabel(this);
        label->setText(text);
        label->setFont(SmallFont());
        label->SetForeColour(colour::kWhite);
        label->move(Px(x), Px(y));
        label->adjustSize();
        return label;
    };
    // An option box: a small bordered lamp.
    auto option = [this](int x, int y) {
        auto* box = new PanelLabel(this);
        box->setGeometry(Px(x), Px(y), Px(180), Px(120));
        box->setFrameShape(QFrame::Box);
        box->SetBackColour(colour::kDarkGreen);
        return box;
    };
    // A command: a bordered caption on black.
    auto command = [this](const QString& text, int x, int y, int w, int h) {
        auto* label = new PanelLabel(this);
        label->setText(text);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Box);
        label->setFont(SmallFont());
        label->SetBackColour(0);
        label->SetForeColour(colour::kWhite);
        label->setGeometry(Px(x), Px(y), Px(w), Px(h));
        return label;
    };

    caption("CD Title", 240, 180);
    artistCaption_ = caption("CD Artist", 240, 825);
    // RenderTexts switches this caption to the longer "Track Artist" without resizing it; 1500
    // twips give it 100 pixels.
    artistCaption_->setMinimumWidth(Px(1500));
    caption("Track Title", 240, 1485);
    caption("Track Titles", 240, 2295);

    // The four text boxes.
    struct BoxPlace {
        int y, h;
        const char* font;
        double points;
        bool bold;
        Qt::Alignment align;
    };
    // The entries follow the box indices kTitleBox to kDiscArtistBox: y and height in twips, then
    // font, point size, weight and alignment.
    const std::array<BoxPlace, 4> places{{
        {360, 405, "Arial", 12, true, Qt::AlignCenter},
        {1005, 405, "Arial", 9.75, false, Qt::AlignLeft},
        {1665, 435, "Arial", 9.75, false, Qt::AlignLeft},
        {1005, 405, "Arial", 9.75, false, Qt::AlignCenter},
    }};
    for (int i = 0; i < 4; ++i) {
        const BoxPlace& place = places[static_cast<std::size_t>(i)];
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("CDInfo%1").arg(i));
        box->setGeometry(Px(240), Px(place.y), Px(7935), Px(place.h));
        QFont font(place.font);
        font.setPointSizeF(place.points);
        font.setBold(place.bold);
        box->setFont(font);
        box->setAlignment(place.align);
        box->setMaxLength(kTextLength);
        // The boxes start disabled; RenderTexts enables them only in Edit Track mode.
        box->setEnabled(false);
        // Only the user's edits reach the record: a text the program sets raises no signal.
        connect(box, &QLineEdit::textEdited, this,
                [this, i](const QString& text) { Edited(i, text); });
        // Return moves the focus down the form; see Enter.
        connect(box, &QLineEdit::returnPressed, this, [this, i] { Enter(i); });
        cdInfo_[static_cast<std::size_t>(i)] = box;
    }

    trackList_ = new TrackListBox(this);
    trackList_->setObjectName("TrackList");
    trackList_->setGeometry(Px(240), Px(2475), Px(5775), Px(1980));
    trackList_->setFont(QFont("MS Sans Serif", 8));
    // Extended selection serves Select Tracks mode; in Edit Track mode RenderList keeps just the
    // current line marked.
    trackList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    trackList_->setUniformItemSizes(true);
    // onUp fires after a mouse or key release that began in the list, and TrackListUp then copies
    // the list's selection and current row into the model.
    trackList_->onUp = [this] { TrackListUp(); };
    // Tab follows the form from top to bottom: the title, the artist box shown (the disc's or
    // the track's, in one place), the track title, the list.
    setTabOrder(cdInfo_[kTitleBox], cdInfo_[kDiscArtistBox]);
    setTabOrder(cdInfo_[kDiscArtistBox], cdInfo_[kTrackArtistBox]);
    setTabOrder(cdInfo_[kTrackArtistBox], cdInfo_[kTrackTitleBox]);
    setTabOrder(cdInfo_[kTrackTitleBox], trackList_);

    // The position in this array is the value handed to RunTrackCommand as a TrackCommand, so
    // captions and commands must stay in the same order.
    const std::array<const char*, 4> commands{"Insert", "Delete", "Start", "Normal"};
    const std::array<int, 4> commandX{240, 960, 1800, 2520};
    for (int i = 0; i < 4; ++i) {
        auto* label = command(commands[static_cast<std::size_t>(i)],
                              commandX[static_cast<std::size_t>(i)], 4680, 660, 255);
        // The commands change the track table: a double-click, so that a stray click does not.
        label->onDoubleClick = [this, i] {
            model_.RunTrackCommand(static_cast<TrackCommand>(i));
            Render();
        };
        changeTrack_[static_cast<std::size_t>(i)] = label;
    }

    const std::array<const char*, 2> listModes{"Edit Track", "Select Tracks"};
    // Each place holds the lamp's x and y, then the caption's x and y; the lamp and the caption
    // share one click handler.
    const std::array<std::array<int, 4>, 2> listPlaces{
        {{3495, 4725, 3750, 4695}, {4680, 4725, 4950, 4695}}};
    for (int i = 0; i < 2; ++i) {
        const auto& place = listPlaces[static_cast<std::size_t>(i)];
        auto click = [this, i] {
            const tavr::ListMode mode =
                i == 0 ? tavr::ListMode::kEditTrack : tavr::ListMode::kSelectTracks;
            model_.SetListMode(mode);
            Render();
            // Choosing Edit Track puts the focus in the list so the arrow keys move through the
            // tracks at once.
            if (mode == tavr::ListMode::kEditTrack) trackList_->setFocus();
        };
        listMode_[static_cast<std::size_t>(i)] = option(place[0], place[1]);
        listMSel_[static_cast<std::size_t>(i)] =
            caption(listModes[static_cast<std::size_t>(i)], place[2], place[3]);
        listMode_[static_cast<std::size_t>(i)]->onClick = click;
        listMSel_[static_cast<std::size_t>(i)]->onClick = click;
    }

    caption("CD Type", 6360, 2295);
    // Index 1 is Compiled and calls SetCompiled(true); its lamp stands to the left of Album's
    // (6360 against 7410).
    const std::array<const char*, 2> types{"Album", "Compiled"};
    const std::array<std::array<int, 4>, 2> typePlaces{
        {{7410, 2520, 7650, 2490}, {6360, 2520, 6585, 2490}}};
    for (int i = 0; i < 2; ++i) {
        const auto& place = typePlaces[static_cast<std::size_t>(i)];
        auto click = [this, i] {
            model_.SetCompiled(i == 1);
            Render();
        };
        cdType_[static_cast<std::size_t>(i)] = option(place[0], place[1]);
        cdtSel_[static_cast<std::size_t>(i)] =
            caption(types[static_cast<std::size_t>(i)], place[2], place[3]);
        cdType_[static_cast<std::size_t>(i)]->onClick = click;
        cdtSel_[static_cast<std::size_t>(i)]->onClick = click;
    }

    // The group caption, the column captions and the first row stand a little further apart
    // than 150 twips, so that the small letters do not run into each other.
    caption("Play Mode", 6360, 2685);
    caption("All", 6360, 2880);
    caption("Selected", 7320, 2880);
    // The index is the value given to ClickPlayMode and compared with record.PlayMode in Render;
    // the sixth entry is the Cyclic switch, lit from PlayCycle instead.
    const std::array<const char*, 6> modes{"Single",   "In Order", "Random",
                                           "In Order", "Random",   "Cyclic"};
    const std::array<std::array<int, 2>, 6> modePlaces{
        {{7320, 3060}, {6360, 3240}, {6360, 3405}, {7320, 3240}, {7320, 3405}, {6360, 3060}}};
    for (int i = 0; i < 6; ++i) {
        const auto& place = modePlaces[static_cast<std::size_t>(i)];
        auto click = [this, i] {
            model_.ClickPlayMode(i);
            Render();
        };
        ycdMode_[static_cast<std::size_t>(i)] = option(place[0], place[1]);
        ycdmControl_[static_cast<std::size_t>(i)] =
            caption(modes[static_cast<std::size_t>(i)], place[0] + 240, place[1] - 30);
        ycdMode_[static_cast<std::size_t>(i)]->onClick = click;
        ycdmControl_[static_cast<std::size_t>(i)]->onClick = click;
    }

    caption("Select CD", 6360, 3660);
    // The order matches the cases of SelectCDClick; index 5, Delete, is painted red below.
    const std::array<const char*, 6> selects{"Next",   "Previous", "Current",
                                             "Latest", "Find",     "Delete"};
    const std::array<std::array<int, 2>, 6> selectPlaces{
        {{6360, 3840}, {6360, 4200}, {7320, 3840}, {7320, 4200}, {6360, 4560}, {7320, 4560}}};
    for (int i = 0; i < 6; ++i) {
        const auto& place = selectPlaces[static_cast<std::size_t>(i)];
        auto* label = command(selects[static_cast<std::size_t>(i)], place[0], place[1], 855, 255);
        label->onClick = [this, i] { SelectCDClick(i); };
        selectCD_[static_cast<std::size_t>(i)] = label;
    }
    selectCD_[5]->SetForeColour(kDeleteRed);

    caption("Changes", 6360, 5040);
    for (int i = 0; i < 2; ++i) {
        auto* label = command(i == 0 ? "Apply" : "Cancel", i == 0 ? 6360 : 7320, 5220, 855, 255);
        label->onClick = [this, i] {
            if (i == 0) {
                // Apply goes through RunAlone and Cancel does not; both are followed by Render.
                RunAlone([this] { model_.Apply(); });
            } else {
                model_.Cancel();
            }
            Render();
        };
        changes_[static_cast<std::size_t>(i)] = label;
    }

    // Titles from the title service, for the record on view; they arrive as unsaved changes.
    LookUpDialogs lookUpDialogs = LookUpWindows(this);
    // The look-up's questions and messages are replaced by the editor's own, so one EditorDialogs
    // governs every prompt of the window.
    lookUpDialogs.ask = dialogs_.ask;
    lookUpDialogs.message = dialogs_.message;
    lookUp_ = new LookUpButton(
        model_, device_, settings_, std::move(lookUpDialogs), [this] { Render(); }, this);
    lookUpCommand_ = command("Look Up", 6360, 5610, 1815, 255);
    lookUpCommand_->setAccessibleName(QStringLiteral("Look Up"));
    // Press runs inside RunAlone, like the other actions that may ask questions or reach the
    // database.
    lookUpCommand_->onClick = [this] { RunAlone([this] { lookUp_->Press(); }); };
    // The disc in the drive to FLAC files, with the titles it has in the database; the rip
    // runs in a window of its own, so the editor stays free.
    ripCommand_ = command(QString::fromUtf8("Rip to FLAC\u2026"), 4560, 5610, 1455, 255);
    ripCommand_->onClick = [this] {
        if (host_.ripDisc) host_.ripDisc();
    };

    // The number displays and the start settings.
    caption("Total", 240, 4980);
    caption("Start Position", 1920, 4980);
    caption("Selected", 4560, 4980);
    // The info_ order is track count, disc length, selected count, selected length, start track;
    // entries 1 and 3 are times, and DescribeControls relies on this same order for its names.
    const std::array<std::array<int, 2>, 5> infoPlaces{
        {{240, 5220}, {660, 5220}, {4560, 5220}, {4980, 5220}, {1920, 5220}}};
    for (int i = 0; i < 5; ++i) {
        const bool time = i == 1 || i == 3;
        auto* box = new DisplayBox(time ? kSmallTimeBox : kSmallNumberBox, this);
        box->move(Px(infoPlaces[static_cast<std::size_t>(i)][0]),
                  Px(infoPlaces[static_cast<std::size_t>(i)][1]));
        info_[static_cast<std::size_t>(i)] = box;
    }
    for (int i = 0; i < 2; ++i) {
        auto* arrow = command(i == 0 ? "\u25B2" : "\u25BC", 2280, i == 0 ? 5175 : 5325, 180, 150);
        arrow->onClick = [this, i] {
            // 0 is the up arrow and 1 the down arrow.
            model_.StartRoller(i);
            Render();
        };
        startRoller_[static_cast<std::size_t>(i)] = arrow;
    }
    const std::array<const char*, 2> starts{"Always This Track", "Last Played Track"};
    for (int i = 0; i < 2; ++i) {
        auto click = [this, i] {
            model_.ClickStartMode(i);
            Render();
        };
        startMode_[static_cast<std::size_t>(i)] = option(2640, i == 0 ? 5190 : 5385);
        startMSel_[static_cast<std::size_t>(i)] =
            caption(starts[static_cast<std::size_t>(i)], 2880, i == 0 ? 5160 : 5355);
        startMode_[static_cast<std::size_t>(i)]->onClick = click;
        startMSel_[static_cast<std::size_t>(i)]->onClick = click;
    }
    // Comes last, because it wraps controls that all have to exist already.
    DescribeControls();
}

// --- Opening and closing ----------------------------------------------------------------------

void TitleEditor::Show() {
    // The stored place is in twips, as StorePosition writes it.
    move(Px(static_cast<int>(settings_.TitleEditLeft())),
         Px(static_cast<int>(settings_.TitleEditTop())));
    model_.EditCurrentCD();
    // Changing a window flag hides a visible window in Qt, so the flag is set before show().
    setWindowFlag(Qt::WindowStaysOnTopHint, settings_.TitleEditOnTop());
    open_ = true;
    Render();
    show();
    raise();
    activateWindow();
    trackList_->setFocus();
    // An automatic look-up is offered only for a disc with tracks whose length finds no record in
    // the database.
    if (model_.TrackCount() > 0 && !database_.FindDisc(model_.Record().DiscLength).found)
        lookUp_->NewDiscShown();
}

// Closes the window without the user's close button: no question keeps it open, as the answer of
// AskSaveChanges is not used. unloading_ stops a second entry and lets closeEvent accept any close
// that arrives meanwhile without asking.
void TitleEditor::Unload() {
    if (!open_ || unloading_) return;
    unloading_ = true;
    // A Find dialog on top goes first; its caller sees the editor closed and stops there.
    if (find_) find_->reject();
    // A look-up in flight is stopped before the save question, so its answer cannot land in a
    // record being put away.
    lookUp_->Cancel();
    model_.AskSaveChanges();
    StorePosition();
    open_ = false;
    hide();
    unloading_ = false;
}

void TitleEditor::StorePosition() {
    // Only when window places are known does the position get written.
    if (!WindowPlacesKnown()) return;  // the stored place stays (ui/WindowPlace.h)
    // Pixels times 15 give twips again: x = 100 pixels is stored as 1500.
    settings_.WritePosition("Windows", "TitleEditTop", static_cast<float>(y() * kTwipsPerPixel));
    settings_.WritePosition("Windows", "TitleEditLeft", static_cast<float>(x() * kTwipsPerPixel));
}

// A close the program makes while closed or unloading passes straight through; a close from the
// user is always ignored by Qt and handled here by hiding.
void TitleEditor::closeEvent(QCloseEvent* event) {
    if (!open_ || unloading_) {
        event->accept();
        return;
    }
    // Closed by the user: the question first; a save that failed keeps the window open.
    event->ignore();
    bool close = false;
    // With a Find dialog open the window stays; otherwise AskSaveChanges decides, and a false
    // answer keeps it open.
    RunAlone([this, &close] { close = !find_ && model_.AskSaveChanges(); });
    // Render runs even when the window stays, because the question may have saved or dropped
    // changes.
    Render();
    if (!close) return;
    StorePosition();
    open_ = false;
    hide();
    // Only a close by the user tells the host, which then marks the editor closed on the player.
    if (host_.closedByUser) host_.closedByUser();
}

// Runs the action through the host's runner when one is set, else directly on the spot.
void TitleEditor::RunAlone(const std::function<void()>& action) {
    if (host_.runAlone) {
        host_.runAlone(action);
    } else {
        action();
    }
}

void TitleEditor::mousePressEvent(QMouseEvent* event) {
    // A left press on the background itself arms a drag; the move that follows starts it, so
    // a click never turns into a window move that swallows the next click.
    dragArmed_ =
        event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr;
    QWidget::mousePressEvent(event);
}

void TitleEditor::mouseMoveEvent(QMouseEvent* event) {
    if (dragArmed_ && (event->buttons() & Qt::LeftButton) && windowHandle()) {
        dragArmed_ = false;
        // The window system takes over the drag; the base handler is skipped for this move.
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TitleEditor::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends an armed drag that never moved.
    dragArmed_ = false;
    QWidget::mouseReleaseEvent(event);
}

// --- Showing the record -----------------------------------------------------------------------

void TitleEditor::Render() {
    const DiscRecord& record = model_.Record();
    const bool edit = model_.Mode() == tavr::ListMode::kEditTrack;

    // Start mode 0 lights the first lamp; any other value lights the second.
    startMode_[0]->SetBackColour(Lit(record.StartMode == 0));
    startMode_[1]->SetBackColour(Lit(record.StartMode != 0));
    ycdMode_[kCyclicBox]->SetBackColour(record.PlayCycle != 0 ? colour::kYellow
                                                              : colour::kDarkYellow);
    // Lamp i is lit when PlayMode equals i; only one of these lamps can be lit at a time.
    for (int i = 0; i < kCyclicBox; ++i)
        ycdMode_[static_cast<std::size_t>(i)]->SetBackColour(Lit(record.PlayMode == i));
    const bool random = record.PlayMode == 2 || record.PlayMode == 4;
    // Play modes 2 and 4 are the random ones; they grey the Cyclic caption, which a screen reader
    // then reports as disabled.
    ycdmControl_[kCyclicBox]->SetForeColour(Available(!random));
    cdType_[0]->SetBackColour(Lit(record.CDType == 0));
    cdType_[1]->SetBackColour(Lit(record.CDType != 0));
    listMode_[0]->SetBackColour(Lit(edit));
    listMode_[1]->SetBackColour(Lit(!edit));
    const bool commands = model_.TrackCommandsAvailable();
    for (PanelLabel* label : changeTrack_)
        label->SetForeColour(Available(commands));
    for (PanelLabel* label : changes_)
        label->SetForeColour(Available(model_.ChangesPending()));

    RenderTexts();
    RenderList();
    RenderNumbers();
    NotifyAccessibleChanges(this);
}

void TitleEditor::RenderTexts() {
    const DiscRecord& record = model_.Record();
    const bool compiled = model_.Compiled();
    const int track = model_.CurrentTrack();
    // Setting only a changed text keeps the cursor and undo of a box being typed in; setText
    // raises no textEdited, so this does not loop back into Edited.
    auto show = [](QLineEdit* box, const std::string& text) {
        const QString shown = QString::fromStdString(text);
        if (box->text() != shown) box->setText(shown);
    };
    show(cdInfo_[kTitleBox], record.CDTitle);
    show(cdInfo_[kDiscArtistBox], record.CDArtist);
    // With no current track (0 or less) the track boxes are empty.
    show(cdInfo_[kTrackArtistBox], track > 0 ? record.TrackArtist(track) : std::string());
    show(cdInfo_[kTrackTitleBox], track > 0 ? record.TrackTitle(track) : std::string());
    cdInfo_[kTrackArtistBox]->setVisible(compiled);
    cdInfo_[kDiscArtistBox]->setVisible(!compiled);
    artistCaption_->setText(compiled ? "Track Artist" : "CD Artist");
    const bool edit = model_.Mode() == tavr::ListMode::kEditTrack;
    for (QLineEdit* box : cdInfo_)
        box->setEnabled(edit);
}

void TitleEditor::RenderLine(int line) {
    QListWidgetItem* item = trackList_->item(line);
    const QString text = QString::fromStdString(model_.FormatTrackLine(line + 1));
    if (item && item->text() != text) item->setText(text);
}

void TitleEditor::RenderList() {
    // Signals stay off while the list is rebuilt, so these programmatic selections do not reach
    // the model as the user's.
    const QSignalBlocker blocker(trackList_);
    const int count = model_.TrackCount();
    while (trackList_->count() > count)
        delete trackList_->takeItem(trackList_->count() - 1);
    while (trackList_->count() < count)
        trackList_->addItem(QString());
    const bool edit = model_.Mode() == tavr::ListMode::kEditTrack;
    const int current = model_.CurrentLine();
    for (int line = 0; line < count; ++line) {
        RenderLine(line);
        // In Edit Track mode only the current line is marked; in Select Tracks mode each line
        // shows its track's Selected flag.
        const bool marked = edit ? line == current : model_.Record().Selected(line + 1);
        QListWidgetItem* item = trackList_->item(line);
        if (item->isSelected() != marked) item->setSelected(marked);
    }
    if (current >= 0 && trackList_->currentRow() != current)
        trackList_->setCurrentRow(current, QItemSelectionModel::NoUpdate);
}

void TitleEditor::RenderNumbers() {
    const DiscRecord& record = model_.Record();
    auto draw = [](DisplayBox* box, std::int64_t value, bool time) {
        // The value is kept as the box's tag text, which the drawing uses and which
        // DescribeControls reads back for the spoken name.
        box->SetTag(std::to_string(value));
        // The leading zero is always shown.
        if (time) {
            DrawSmallTime(*box, 0);
        } else {
            DrawSmallNumber(*box, 0);
        }
    };
    draw(info_[0], model_.TrackCount(), false);
    draw(info_[1], record.DiscLength, true);
    draw(info_[2], model_.SelectedCount(), false);
    draw(info_[3], model_.SelectedLength(), true);
    draw(info_[4], record.StartTrack, false);
}

// --- The user's edits -------------------------------------------------------------------------

void TitleEditor::Edited(int box, const QString& typed) {
    QLineEdit* edit = cdInfo_[static_cast<std::size_t>(box)];
    QString text = typed;
    if (text.contains('\n') || text.contains('\r')) {
        // A pasted line break: the record's fields hold one line.
        text.replace('\r', ' ').replace('\n', ' ');
        const int cursor = edit->cursorPosition();
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
    std::string utf8 = text.toStdString();
    if (FitOfText(utf8).replaced) {
        // The file's code page cannot hold some of these characters and stores "?" for each:
        // the box shows what will be stored, and the user learns why once.
        const auto stored = [](const QString& part) {
            return QString::fromStdString(Cp1252ToUtf8(Utf8ToCp1252(part.toStdString())));
        };
        // The cursor is measured on the stored prefix, since the "?" can be shorter than what it
        // replaced: "a😀b" with the cursor after the emoji is at 3 UTF-16 units, but the stored
        // "a?" is 2.
        const int cursor = stored(text.left(edit->cursorPosition())).size();
        text = stored(text);
        utf8 = text.toStdString();
        edit->setText(text);
        edit->setCursorPosition(cursor);
        if (!toldCodePage_) {
            toldCodePage_ = true;
            // After the keystroke has been handled, not inside it.
            QTimer::singleShot(0, this, [this] { dialogs_.message(kCodePageMessage); });
        }
    }
    switch (box) {
        case kTitleBox:
            model_.EditDiscTitle(utf8);
            break;
        case kTrackArtistBox:
        // Both artist boxes go to EditArtist; which artist it changes is the model's affair.
        case kDiscArtistBox:
            model_.EditArtist(utf8);
            // Only the current track's line is redrawn, since it shows the text just typed.
            if (model_.CurrentLine() >= 0) RenderLine(model_.CurrentLine());
            break;
        case kTrackTitleBox:
            model_.EditTrackTitle(utf8);
            if (model_.CurrentLine() >= 0) RenderLine(model_.CurrentLine());
            break;
        default:
            break;
    }
    // Only Apply and Cancel are recoloured while typing; the rest of the form is left as it is.
    for (PanelLabel* label : changes_)
        label->SetForeColour(Available(model_.ChangesPending()));
}

void TitleEditor::Enter(int box) {
    // Return moves the focus down the form: title to disc artist, disc artist to track title, and
    // track title to the next track. On a disc whose CDType is -1 it goes title to track title,
    // track title to track artist, and track artist to the next track, back in its title box.
    const bool compiled = model_.Record().CDType == -1;
    switch (box) {
        case kTitleBox:
            cdInfo_[compiled ? kTrackTitleBox : kDiscArtistBox]->setFocus();
            break;
        case kDiscArtistBox:
            cdInfo_[kTrackTitleBox]->setFocus();
            break;
        case kTrackTitleBox:
            if (compiled) {
                cdInfo_[kTrackArtistBox]->setFocus();
            } else if (model_.AdvanceTrack()) {
                // Every keystroke is already in the track left behind.
                Render();
            }
            break;
        case kTrackArtistBox:
            if (model_.AdvanceTrack()) {
                Render();
                cdInfo_[kTrackTitleBox]->setFocus();
            }
            break;
        default:
            break;
    }
}

void TrackListBox::mousePressEvent(QMouseEvent* event) {
    // Marks a press that began in this list, so a release that follows counts as the user's.
    mouseDown_ = true;
    QListWidget::mousePressEvent(event);
}

void TrackListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    mouseDown_ = true;
    QListWidget::mouseDoubleClickEvent(event);
}

void TrackListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    const bool ours = mouseDown_;
    // A release leaves the mark standing while another button is still held.
    mouseDown_ = event->buttons() != Qt::NoButton && mouseDown_;
    // onUp fires only after a press the list saw itself.
    if (ours && onUp) onUp();
}

void TrackListBox::keyPressEvent(QKeyEvent* event) {
    // Remembers each key pressed in the list, so that only its release fires onUp.
    keysDown_.insert(event->key());
    QListWidget::keyPressEvent(event);
}

void TrackListBox::keyReleaseEvent(QKeyEvent* event) {
    QListWidget::keyReleaseEvent(event);
    // An auto-repeated key reports each repeat as a press and a release of its own.
    if (!keysDown_.remove(event->key())) return;
    if (onUp) onUp();
}

void TrackListBox::focusOutEvent(QFocusEvent* event) {
    // A key held while a question took the focus ends in that question, not here.
    keysDown_.clear();
    // A mouse release after the focus has gone no longer counts either.
    mouseDown_ = false;
    QListWidget::focusOutEvent(event);
}

// Runs after a release in the list. In Select Tracks mode each line's mark goes to the model by
// line index, then the current row becomes the current line (-1 when there is none) and Render
// redraws the marks.
void TitleEditor::TrackListUp() {
    if (model_.Mode() == tavr::ListMode::kSelectTracks) {
        std::vector<bool> marks;
        for (int line = 0; line < trackList_->count(); ++line)
            marks.push_back(trackList_->item(line)->isSelected());
        model_.SetSelection(marks);
    }
    model_.SetCurrentLine(trackList_->currentRow());
    Render();
}

// --- Select CD --------------------------------------------------------------------------------

void TitleEditor::SelectCDClick(int index) {
    switch (index) {
        case 0:
            RunAlone([this] { model_.Next(); });
            break;
        case 1:
            RunAlone([this] { model_.Previous(); });
            break;
        case 2:
            RunAlone([this] { model_.Current(); });
            break;
        case 3:
            RunAlone([this] { model_.Latest(); });
            break;
        case 4:
            // Find renders and sets the focus itself, so this case returns instead of breaking.
            Find();
            return;
        case 5:
            RunAlone([this] { model_.Delete(); });
            break;
        default:
            return;
    }
    Render();
}

// Asks to save first; a refusal stops everything. The dialog is known as find_ for as long as it
// runs, so closeEvent keeps the window and Unload can reject it.
void TitleEditor::Find() {
    bool goOn = false;
    RunAlone([this, &goOn] { goOn = model_.AskSaveChanges(); });
    Render();
    if (!goOn) return;
    FindDialog dialog(database_, this);
    // The dialog opens 1000 twips (66 pixels) right of and below the editor's corner.
    dialog.move(pos() + QPoint(Px(1000), Px(1000)));
    find_ = &dialog;
    dialogs_.exec(dialog);
    find_ = nullptr;
    // A new disc may have closed the editor while the dialog was open.
    if (!open_) return;
    // With no choice made, the record on view is loaded again from the database.
    const std::int32_t chosen = dialog.Chosen().value_or(model_.RecordNo());
    model_.LoadRecord(chosen);
    Render();
    trackList_->setFocus();
}

// --- On the player ----------------------------------------------------------------------------

std::unique_ptr<TitleEditor> MakeTitleEditor(const ToolWindowServices& services,
                                             EditorDialogs dialogs) {
    WindowDoor& door = services.door;
    EditorHost host;
    host.runAlone = services.runAlone;
    // Each host call runs on the player through door.Run, not directly from the editor.
    host.reloadPending = [&door] { door.Run([](Player& player) { player.SetReloadPending(); }); };
    host.closedByUser = [&door] {
        door.Run([](Player& player) { player.SetTitleEditorOpen(false); });
    };
    host.ripDisc = [&door] { door.RipDisc(); };
    return std::make_unique<TitleEditor>(std::move(host), services.device, services.database,
                                         services.settings, std::move(dialogs));
}

// --- For a screen reader and the keyboard ------------------------------------------------------

void TitleEditor::DescribeControls() {
    cdInfo_[kTitleBox]->setAccessibleName("CD Title");
    cdInfo_[kDiscArtistBox]->setAccessibleName("CD Artist");
    cdInfo_[kTrackArtistBox]->setAccessibleName("Track Artist");
    cdInfo_[kTrackTitleBox]->setAccessibleName("Track Title");
    trackList_->setAccessibleName("Track Titles");

    // A drawn command: a caption that does something when pressed.
    auto command = [](PanelLabel* label, const QString& name, bool doubleClick) {
        AccessibleControl control;
        control.name = [name] { return name; };
        control.press = [label, doubleClick] {
            // Track commands run their double-click handler, so a keyboard or screen reader press
            // does what a double-click does.
            const auto& handler = doubleClick ? label->onDoubleClick : label->onClick;
            if (handler) handler();
        };
        control.disabled = [label] {
            // A command counts as disabled while its caption is grey, as Render draws it through
            // Available.
            return label->palette().color(QPalette::WindowText) == ColourOf(colour::kGrey);
        };
        label->setFocusPolicy(Qt::TabFocus);
        SetAccessible(label, std::move(control));
    };
    // An option box and its caption: the caption is the control, checked while its box is lit.
    auto option = [](PanelLabel* box, PanelLabel* caption, const QString& name,
                     QAccessible::Role role) {
        AccessibleControl control;
        control.role = role;
        control.name = [name] { return name; };
        control.press = [caption] {
            if (caption->onClick) caption->onClick();
        };
        // A lamp counts as checked when lit bright green or yellow; dark yellow, the unlit Cyclic
        // lamp, counts as unchecked.
        control.checked = [box] {
            const QColor lit = box->palette().color(QPalette::Window);
            return lit == ColourOf(colour::kBrightGreen) || lit == ColourOf(colour::kYellow);
        };
        control.disabled = [caption] {
            return caption->palette().color(QPalette::WindowText) == ColourOf(colour::kGrey);
        };
        caption->setFocusPolicy(Qt::TabFocus);
        SetAccessible(caption, std::move(control));
        AccessibleControl lamp;
        lamp.role = role;
        lamp.name = [name] { return name; };
        // The lamp is hidden from the screen reader, so each option is announced once, through its
        // caption.
        lamp.hidden = true;
        SetAccessible(box, std::move(lamp));
    };

    const std::array<const char*, 4> trackCommands{"Insert track", "Delete track",
                                                   "Start track here", "Normal track"};
    for (std::size_t i = 0; i < changeTrack_.size(); ++i)
        command(changeTrack_[i], trackCommands[i], true);
    const std::array<const char*, 6> selects{"Next CD",   "Previous CD", "Current CD",
                                             "Latest CD", "Find",        "Delete CD"};
    for (std::size_t i = 0; i < selectCD_.size(); ++i)
        command(selectCD_[i], selects[i], false);
    command(changes_[0], "Apply", false);
    command(changes_[1], "Cancel", false);
    command(ripCommand_, "Rip the disc in the drive to FLAC", false);
    command(startRoller_[0], "Start track up", false);
    command(startRoller_[1], "Start track down", false);

    const auto radio = QAccessible::RadioButton;
    option(listMode_[0], listMSel_[0], "Edit Track", radio);
    option(listMode_[1], listMSel_[1], "Select Tracks", radio);
    option(cdType_[0], cdtSel_[0], "Album", radio);
    option(cdType_[1], cdtSel_[1], "Compiled", radio);
    option(startMode_[0], startMSel_[0], "Start: always this track", radio);
    option(startMode_[1], startMSel_[1], "Start: last played track", radio);
    const std::array<const char*, 6> modes{"Single track",
                                           "All tracks in order",
                                           "All tracks at random",
                                           "Selected tracks in order",
                                           "Selected tracks at random",
                                           "Cyclic"};
    for (std::size_t i = 0; i < ycdmControl_.size(); ++i)
        option(ycdMode_[i], ycdmControl_[i], modes[i],
               i == static_cast<std::size_t>(kCyclicBox) ? QAccessible::CheckBox : radio);

    // The number displays, by what they were last drawn with.
    const std::array<const char*, 5> numbers{"Total tracks %1", "Total time %1",
                                             "Selected tracks %1", "Selected time %1",
                                             "Start track %1"};
    for (std::size_t i = 0; i < info_.size(); ++i) {
        AccessibleControl display;
        display.role = QAccessible::StaticText;
        const bool time = i == 1 || i == 3;
        // The name is built each time it is asked for, from the tag RenderNumbers last set; an
        // empty tag or a negative value reads "none", and a time is spoken through SpokenTime.
        display.name = [box = info_[i], pattern = numbers[i], time] {
            const std::int32_t value = LongOfText(box->Tag());
            if (box->Tag().empty() || value < 0) return QString(pattern).arg("none");
            return QString(pattern).arg(time ? SpokenTime(value) : QString::number(value));
        };
        SetAccessible(info_[i], std::move(display));
    }
}

}  // namespace tavr
