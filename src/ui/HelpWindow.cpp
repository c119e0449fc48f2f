/*
 * Holds the player's help as one rich-text page and the window that shows it. HelpText fills the
 * page's single placeholder with the directory of the player's files, and the window is a
 * read-only text browser opened as a window of its own. The settings table restates values used
 * elsewhere: the ExitMode numbers 6, 7, 2 and 0 are the kAnswerYes, kAnswerNo, kAnswerCancel and
 * kAnswerNone values of MessageAnswer. So a change to those values, or to a default described
 * here, needs the page changed to match.
 */
#include "ui/HelpWindow.h"

namespace tavr {

// Returns HTML, not plain text: tags mark the headings and tables, and the caller must hand it to
// something that renders rich text.
QString HelpText(const std::filesystem::path& programDir) {
    // A raw string literal, so the quotes and backslashes in the text need no escaping. The only
    // substitution marker is %1, in the files section near the end.
    QString text = R"(<h2>Tavrine help</h2>
<p>Tavrine plays audio CDs and disc images and remembers every disc it has seen: its titles,
play mode, start track, selection of tracks, bookmarks and how often it was played.</p>

<h3>The panel</h3>
<table cellpadding="3">
<tr><td><b>TRACK</b></td><td>the track playing or cued</td></tr>
<tr><td><b>POSITION</b></td><td>time played in the track</td></tr>
<tr><td><b>REMAINING</b>, <b>OF TOTAL</b></td><td>time left in the track, and its length</td></tr>
<tr><td><b>CD POSITION</b>, <b>FROM TOTAL</b></td><td>time played on the disc, and the disc's length</td></tr>
<tr><td><b>TRACKS</b></td><td>the number of tracks on the disc</td></tr>
<tr><td><b>SELECTED</b>, <b>TRACKS</b></td><td>the length and number of the selected tracks</td></tr>
<tr><td>grid</td><td>one cell per track (yellow: the current track, a green bar below: selected)
and eight bookmark cells on the right. Left-click a track to play it, right-click it to select or
deselect it. Left-click a bookmark to jump to it, right-click to store the current position in it
or to clear it.</td></tr>
<tr><td>play mode</td><td>Single, All Tracks In Order or Random, Selected In Order or Random,
and Cyclic (start again at the end). Click a lamp or its caption.</td></tr>
</table>
<p>Double-click the display to open the Title Editor. Right-click the window's grey frame to swap
where the disc and track titles appear (the title box or the window's caption). Drag the grey
frame with the left button to move the window. The small button at the top right of the play-mode
panel switches to the small player; its own button switches back.</p>

<h3>The Title Editor and Find</h3>
<p>The Title Editor edits the titles, artists, play mode, start track and track selection of one
disc at a time. Click <b>Edit Track</b> to type into the boxes (Enter or Tab moves on to the next
box), <b>Select Tracks</b> to choose tracks in the list; <b>Apply</b> saves, <b>Cancel</b> goes back
to what is saved. Titles are stored in the Windows-1252 character set: a character it cannot
hold is stored, and shown, as "?". <b>Next</b>, <b>Previous</b>, <b>Current</b>, <b>Latest</b>
and <b>Find</b> show another disc, <b>Delete</b> removes the disc shown from the database.</p>
<p><b>Find</b> opens a box with a light edge over the editor: type a piece of a title or artist
and press Enter to list the discs that hold it. Double-click a disc to open it. <b>Esc</b> leaves
Find: with the disc you last clicked, or, when you clicked none, back to the disc shown
before.</p>
<h3>Titles from MusicBrainz</h3>
<p><b>Look Up</b> in the Title Editor asks MusicBrainz for the titles of the disc on view and
fills the fields; press Apply to keep them. Nothing leaves this computer unless you press Look Up
or allow automatic look-ups of new discs (asked on the first press): a new disc is then looked up
as it arrives, and when one release is that disc its titles fill the new record. A look-up sends
only the disc's ID and its table of contents (the track count and where each track starts) to
musicbrainz.org over HTTPS.</p>

<h3>Rip to FLAC</h3>
<p><b>Rip to FLAC…</b> in the notification-area menu, or in the Title Editor, copies the disc in
the drive (or the disc image that plays) to one FLAC file per track, tagged with the disc's
titles, by the program <code>tavr-rip</code> beside the player. A window shows the disc, a bar
for the track ("Track 3 of 12") and one for the disc, the speed (12.4× is twelve times as fast
as the music plays) and the time left; the player plays on meanwhile. <b>Cancel</b> stops the
rip and leaves no half-written file; closing the window, or the player, while it runs asks
first. At the end the
window says where the files are, and <b>Open Folder</b> shows them. One rip runs at a time: asking
again brings its window to the front.</p>

<h3>The buttons</h3>
<p>From the left: eject or close the tray (double-click: force the tray open), stop, play,
pause or resume, previous track, next track, back 10 seconds, forward 10 seconds, back 1 minute,
forward 1 minute. <b>Exit</b> ends the player; when a disc is playing it asks whether the disc
should go on playing.</p>

<h3>Keyboard</h3>
<table cellpadding="3">
<tr><td>Left / Right</td><td>previous / next track</td></tr>
<tr><td>Up / Down</td><td>first / last track</td></tr>
<tr><td>Space</td><td>pause or resume</td></tr>
<tr><td>Esc</td><td>stop; Shift+Esc ejects</td></tr>
<tr><td>1 to 9, 0</td><td>play track 1 to 10 (the digit row only); Shift adds 10, Ctrl 20, Alt 30</td></tr>
<tr><td>C</td><td>Cyclic on or off</td></tr>
<tr><td>M</td><td>next play mode</td></tr>
<tr><td>T</td><td>swap the title box and the caption</td></tr>
<tr><td>S</td><td>switch between the full and the small player</td></tr>
<tr><td>X</td><td>open or close the Mixer</td></tr>
<tr><td>O</td><td>open a disc image (.cue, .toc, .nrg) in a file dialog</td></tr>
<tr><td>L / Q</td><td>louder / quieter</td></tr>
<tr><td>Alt+F4</td><td>exit, also from the Mixer window (see below)</td></tr>
<tr><td>F1</td><td>this help</td></tr>
<tr><td>Tab / Shift+Tab</td><td>move a yellow frame from control to control: the buttons, the play
modes, the volume, the Mixer lamp and the size button</td></tr>
<tr><td>Space / Enter</td><td>while the frame shows: press the framed control (Space pauses again
after a click with the mouse)</td></tr>
</table>
<p>A screen reader finds every button, lamp and display by name, reads the displays as words
("Track 3 of 12") and plays a track of the grid through its list of tracks.</p>

<h3>Disc images</h3>
<p>Press O, choose <b>Open Disc Image…</b> in the notification-area menu, drop an image file on
either player window, or give it on the command line (<code>tavr album.cue</code>, also while
the player runs: the image goes to the running player, whose window comes to the front). The
disc in the drive leaves as when its tray opens, its record written back, and the image's disc
is read and plays. It plays in this run only: the Drive setting still names the disc of the
next start, unless the image still plays when the player ends, which the next start takes over.
Eject opens the image's virtual tray, and a second Eject closes it and reads the file again.</p>

<h3>The notification-area icon</h3>
<p>With [Windows] TrayIcon set to 1 the player has an icon in the desktop's notification area,
whose tool tip says what it does. A left click pauses or resumes (a double-click: the next
track), a middle click goes to the previous track (a double-click: eject), and a right click
opens its menu (a double-click brings the full player back from the small one). Most current
desktops, and every Wayland one, show the icon's menu themselves: there a right click always
opens the menu, and its <b>Full Player</b> stands for the right double-click.</p>

<h3>Volume and the Mixer</h3>
<p>The bar at the right of the display shows the volume of one audio device, the left channel
in the left column and the right channel in the right one. Click or drag in the bar to set it:
the left third sets the left channel, the right third the right channel, the middle both. L and
Q step it louder and quieter and keep the balance. Right-click the bar, click the small lamp
below it or press X to open or close the Mixer, whose seven bars work the same way. Point at a
bar to see which device it controls: <b>CD</b> is the player's own output (it works without a
sound card mixer); the others are the volume controls of the sound system's default mixer, in
its order. Which device each bar shows is set in [Mixer] below; click the Mixer's background
to read every device again after another program changed one.</p>
<p>Alt+F4 pressed in the Mixer ends the whole player, as it does in the main window, while the
Mixer's own close button only hides the Mixer. Many window managers keep Alt+F4 for themselves
and never pass it on: there Alt+F4 on the Mixer is the window manager's close, and only hides
the Mixer.</p>

<h3>On a Wayland desktop</h3>
<p>A Wayland compositor places every window itself: a program may neither place its windows
nor learn where they are. There the windows open where the compositor puts them, not where they
were last; the places kept in tavr.ini are left as they are, for the next start on an X11
desktop. Dragging the grey frame still moves a window: the compositor moves it.
CDPlayerOnTop, TitleEditOnTop and MixerOnTop have no effect, and the small player does not stay
above other windows by itself: use the compositor's own window rules for that (floating windows,
as the player's are on tiling compositors, stay above the tiled ones). Nor may a program learn
whether its window is minimised, so the small player hides the main window instead of minimising
it; the small player's own button or S brings it back. A second start asks the compositor to
bring the window forward, and some compositors only mark it as wanting attention.</p>

<h3>Settings: tavr.ini</h3>
<table cellpadding="3">
<tr><td>[Settings] Installed</td><td>must be 1</td></tr>
<tr><td>[CDPlayer] Drive</td><td>a CD drive (for example /dev/sr0) or a disc image (.cue, .toc, .nrg);
empty: the first drive found, else the demo disc</td></tr>
<tr><td>[CDPlayer] PlayMode, PlayCycle</td><td>play mode (0 to 4) and Cyclic for discs seen for the first time</td></tr>
<tr><td>[CDPlayer] TimeInterval, OpenTimeInterval, DelayTimeInterval</td><td>display update period in ms
with a disc, without one, and after an eject</td></tr>
<tr><td>[CDPlayer] TitleBar</td><td>1: the disc title in the title box, the track title in the caption</td></tr>
<tr><td>[CDPlayer] NTTitles</td><td>1: the title box is enabled</td></tr>
<tr><td>[CDPlayer] ExitMode</td><td>answer to the exit question: 6 keep playing, 7 stop, 2 cancel, 0 ask</td></tr>
<tr><td>[CDPlayer] ExitWinMode</td><td>the same when the desktop session ends: 7 stop, 0 ask</td></tr>
<tr><td>[CDPlayer] CDText</td><td>0: do not take titles from the disc's CD-Text</td></tr>
<tr><td>[Windows] Contrast</td><td>1: high-contrast digits</td></tr>
<tr><td>[Windows] CDPlayerOnTop, TitleEditOnTop, MixerOnTop</td><td>1: keep that window above others
(not on Wayland)</td></tr>
<tr><td>[Windows] TrayIcon</td><td>1: an icon in the notification area</td></tr>
<tr><td>[Mixer] 00DisplayLine to 07DisplayLine</td><td>the audio device behind each volume bar:
00 to 06 the Mixer's bars (Wave, MIDI, CD, Line In, Mic, MSTR, Spkr), 07 the main window's; 0 is
the CD output, 1 and up the default mixer's volume controls</td></tr>
<tr><td>[Mixer] CDGain</td><td>the CD output's gain, left and right (0 to 65535), kept by the
player for its next start</td></tr>
</table>

<h3>Where the files are</h3>
<p>All in <b>%1</b>:</p>
<table cellpadding="3">
<tr><td>tavr.ini</td><td>the settings above</td></tr>
<tr><td>TAVR.DAT</td><td>the title database; tavrdb uses it when given no file</td></tr>
<tr><td>TAVR.DBG</td><td>the log of what the player does, kept when it is started with /DEBUG</td></tr>
<tr><td>.TAVR.DAT.XXXXXX</td><td>the new copy of the database while a disc is removed, renamed over
TAVR.DAT in one step (XXXXXX is different each time)</td></tr>
</table>
<p>A player in a directory you may write (a build tree, a copied folder) keeps them beside
itself; an installed player keeps them in your own data directory,
$XDG_DATA_HOME/tavrine or ~/.local/share/tavrine, made with a first tavr.ini on its first
start.</p>)";
    // arg replaces the lowest-numbered %N marker in the text. If a lower marker such as %0 were
    // added anywhere, it would take the directory instead of %1. The path is converted with
    // string() and read as UTF-8. It is HTML-escaped so that a path containing <, > or & shows
    // literally and leaves the markup intact.
    return text.arg(QString::fromStdString(programDir.string()).toHtmlEscaped());
}

// Takes the same directory as HelpText. The text is built once here, so a directory that changes
// afterwards is not reflected until a new window is made.
HelpWindow::HelpWindow(const std::filesystem::path& programDir, QWidget* parent)
    : QTextBrowser(parent) {
    setWindowTitle("Tavrine Help");
    // Makes the browser a top-level window with its own frame and title even when it has a parent,
    // rather than an embedded child of that parent.
    setWindowFlag(Qt::Window);
    // An initial size in logical pixels that the user may change. The page itself wraps to
    // whatever width the window has.
    resize(560, 640);
    // An activated link is not handed to the system's browser.
    setOpenExternalLinks(false);
    // setHtml replaces any earlier content and renders the page with Qt's rich-text subset, which
    // covers the tags the text uses.
    setHtml(HelpText(programDir));
}

}  // namespace tavr
