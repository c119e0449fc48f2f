#include "shell/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/NumberText.h"
#include "common/PosixFile.h"
#include "common/Text.h"

namespace tavr {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxValueLength = 254;  // what fits the 255-byte buffer of the profile API
constexpr const char* kFileName = "tavr.ini";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Where a key stands in the file text, found by scanning its lines once.
struct KeyPlace {
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t afterEquals = 0;
    std::size_t valueBegin = 0, valueEnd = 0;  // the value with its trailing blanks
    std::string_view value;                    // trimmed
    std::size_t insertAt = 0;  // just past the section's header or its last key line
};

// Each line of a settings text after its byte order mark: where it starts, where it ends
// before its LF or CR LF, and where the next starts. The walk stops when the visitor says so.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
    std::size_t pos = text.starts_with(kBom) ? kBom.size() : 0;
    while (pos < text.size()) {
        const std::size_t newline = text.find('\n', pos);
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (end > pos && text[end - 1] == '\r') --end;
        if (!visit(pos, end, next)) return;
        pos = next;
    }
}

// The first section of that name counts, and in it the first key of that name, as with the
// platform's profile functions. Lines starting with ';' or '#' are comments.
KeyPlace Locate(std::string_view text, std::string_view section, std::string_view key) {
    KeyPlace place;
    bool inSection = false;
    ForEachLine(text, [&](std::size_t pos, std::size_t end, std::size_t next) {
        const std::string_view line = text.substr(pos, end - pos);
        const std::string_view trimmed = Trim(line);

        if (trimmed.starts_with('[')) {
            if (inSection) return false;  // the section ended
            const std::string_view name = Trim(trimmed.substr(1, trimmed.find(']') - 1));
            if (!place.sectionFound && SameName(name, section)) {
                place.sectionFound = inSection = true;
                place.insertAt = next;
            }
        } else if (inSection && !trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
            const std::size_t equals = line.find('=');
            if (equals != std::string_view::npos) {
                place.insertAt = next;
                if (SameName(Trim(line.substr(0, equals)), key)) {
                    place.keyFound = true;
                    place.afterEquals = place.valueBegin = pos + equals + 1;
                    while (place.valueBegin < end && IsBlank(text[place.valueBegin]))
                        ++place.valueBegin;
                    place.valueEnd = end;
                    place.value = Trim(text.substr(place.valueBegin, end - place.valueBegin));
                    return false;
                }
            }
        }
        return true;
    });
    return place;
}

char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view s) {
    std::string folded(s);
    for (char& c : folded)
        c = Fold(c);
    return folded;
}

// The index holds section and key, folded, as one name "section\nkey". A name read from the
// file never holds a line break, so a request whose names do cannot meet one. A request is
// looked up as it is written, without building its name: the player reads its settings often.
struct AskedName {
    std::string_view section, key;
};

struct NameHash {
    using is_transparent = void;
    static std::size_t Mix(std::size_t hash, char c) {  // FNV-1a
        return (hash ^ static_cast<unsigned char>(Fold(c))) * 1099511628211ull;
    }
    std::size_t operator()(std::string_view name) const {
        std::size_t hash = 14695981039346656037ull;
        for (char c : name)
            hash = Mix(hash, c);
        return hash;
    }
    std::size_t operator()(const AskedName& name) const {
        std::size_t hash = 14695981039346656037ull;
        for (char c : name.section)
            hash = Mix(hash, c);
        hash = Mix(hash, '\n');
        for (char c : name.key)
            hash = Mix(hash, c);
        return hash;
    }
};

struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const AskedName& asked, std::string_view stored) const {
        if (stored.size() != asked.section.size() + 1 + asked.key.size()) return false;
        auto same = [](std::string_view a, std::string_view folded) {
            for (std::size_t i = 0; i < a.size(); ++i)
                if (Fold(a[i]) != folded[i]) return false;
            return true;
        };
        return same(asked.section, stored) && stored[asked.section.size()] == '\n' &&
               same(asked.key, stored.substr(asked.section.size() + 1));
    }
    bool operator()(std::string_view stored, const AskedName& asked) const {
        return (*this)(asked, stored);
    }
};

using SettingsIndex = std::unordered_map<std::string, std::string_view, NameHash, NameEqual>;

// Every value Locate would find, taken in one pass, so that reading the player's forty
// settings does not scan the file forty times. Same rules: the first section of a name, in it
// the first key of a name; the values are views into the text.
SettingsIndex IndexOf(std::string_view text) {
    SettingsIndex index;
    std::unordered_set<std::string> sections;
    std::string prefix;
    bool inSection = false;
    ForEachLine(text, [&](std::size_t pos, std::size_t end, std::size_t) {
        const std::string_view line = text.substr(pos, end - pos);
        const std::string_view trimmed = Trim(line);

        if (trimmed.starts_with('[')) {
            const std::string_view name = Trim(trimmed.substr(1, trimmed.find(']') - 1));
            inSection = sections.insert(Folded(name)).second;
            if (inSection) prefix = Folded(name) + '\n';
        } else if (inSection && !trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
            const std::size_t equals = line.find('=');
            if (equals != std::string_view::npos)
                index.try_emplace(prefix + Folded(Trim(line.substr(0, equals))),
                                  Trim(line.substr(equals + 1)));
        }
        return true;
    });
    return index;
}

const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The whole text of a settings file, or why it cannot be had.
struct FileText {
    std::optional<std::string> text;  // "" for a missing file; nullopt: not read
    std::string problem;
    struct stat identity {};  // of the file read, as it was before the reading
};

// Reads only a regular file of a sane size. Opened without waiting: a FIFO would block the
// open until a writer came, and /dev/zero would never end; both are refused by their type.
FileText ReadWholeFile(const fs::path& file) {
    FileText result;
    const auto refuse = [&](const std::string& why) {
        result.problem = "The settings file " + file.string() + " " + why + "; it is not read.";
        return result;
    };
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT)
            result.text = "";
        else
            return refuse(std::string("cannot be examined (") + std::strerror(errno) + ")");
        return result;
    }
    if (!S_ISREG(st.st_mode)) return refuse(std::string("is ") + KindOfFile(st.st_mode));
    const UniqueFd fd = UniqueFd::Open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
        if (errno == ENOENT)
            result.text = "";
        else
            return refuse(std::string("cannot be opened (") + std::strerror(errno) + ")");
        return result;
    }
    // The path may have changed between the look and the open.
    if (::fstat(fd.Get(), &st) != 0)
        return refuse(std::string("cannot be examined (") + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode)) return refuse(std::string("is ") + KindOfFile(st.st_mode));
    const auto tooLarge = [&] {
        return refuse("is larger than " + std::to_string(Settings::kMaxFileSize / 1024 / 1024) +
                      " MiB");
    };
    if (st.st_size > Settings::kMaxFileSize) return tooLarge();
    result.identity = st;
    std::string content;
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    try {
        for (;;) {
            const std::size_t n =
                fd.ReadAt(std::span(reinterpret_cast<std::uint8_t*>(content.data()) + got,
                                    content.size() - got),
                          static_cast<std::int64_t>(got));
            got += n;
            if (n == 0 || got < content.size()) break;
            // It grew while being read.
            if (content.size() > static_cast<std::size_t>(Settings::kMaxFileSize))
                return tooLarge();
            content.resize(std::min<std::size_t>(content.size() * 2, Settings::kMaxFileSize + 1));
        }
    } catch (const std::system_error& e) {
        return refuse(std::string("cannot be read (") + e.code().message() + ")");
    }
    content.resize(got);
    result.text = std::move(content);
    return result;
}

// A reading whose file was modified within the clock tick of the reading itself may miss a
// second change within that tick (same size, same time): it is not trusted again.
bool SettledBefore(const struct stat& st, const std::timespec& readAt) {
    return st.st_mtim.tv_sec < readAt.tv_sec ||
           (st.st_mtim.tv_sec == readAt.tv_sec && st.st_mtim.tv_nsec < readAt.tv_nsec);
}

bool SameReading(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The new content goes into a temporary file beside the old one and is renamed over it, so
// readers and a crash see either the old file or the new one, never a part; the file keeps
// its permissions.
bool ReplaceFile(const fs::path& file, std::string_view content) {
    try {
        ReplaceFileContent(file, content);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Names and values become single lines of the file: anything that would break a line or be
// read back as another section or key is refused rather than written.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
    auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n", 0) != s.npos; };
    if (section.empty() || key.empty()) return false;
    if (hasBreak(section) || hasBreak(key) || hasBreak(value)) return false;
    if (section.find(']') != section.npos || key.find('=') != key.npos) return false;
    return key[0] != '[' && key[0] != ';' && key[0] != '#';
}

std::int16_t Integer(const Settings& settings, std::string_view section, std::string_view key) {
    return IntegerOfText(settings.ReadSetting(section, key));
}

bool Flag(const Settings& settings, std::string_view section, std::string_view key) {
    return NumberOfText(settings.ReadSetting(section, key)) != 0;
}

float Position(const Settings& settings, std::string_view key) {
    // Far beyond any screen, and every value up to it converts to a 32-bit pixel count.
    constexpr double kLimit = 2147483520.0;
    const double twips = NumberOfText(settings.ReadSetting("Windows", key));
    return static_cast<float>(std::clamp(twips, -kLimit, kLimit));
}

std::int16_t Interval(const Settings& settings, std::string_view key) {
    const double ms = NumberOfText(settings.ReadSetting("CDPlayer", key));
    if (ms >= 30000) return 30000;
    if (ms > 0) return RoundToInt16(ms);  // so 0.4 is taken, and becomes 0
    return 1000;
}

}  // namespace

// The last text read and the file it came from.
struct Settings::Reading {
    std::mutex mutex;
    bool trusted = false;  // the text may be used again while the file looks the same
    struct stat identity {};
    std::string text;
    std::string problem;
    SettingsIndex index;  // into text

    // The file's text as it is now, read again only when it may have changed.
    const std::string& Current(const fs::path& file) {
        struct stat st {};
        if (trusted && ::stat(file.c_str(), &st) == 0 && SameReading(st, identity)) return text;
        std::timespec readAt{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &readAt);
        FileText read = ReadWholeFile(file);
        text = read.text.value_or("");
        index = IndexOf(text);
        problem = std::move(read.problem);
        identity = read.identity;
        trusted = read.text && read.identity.st_ino != 0 && SettledBefore(identity, readAt);
        return text;
    }
};

Settings::Settings(fs::path programDir)
    : programDir_(std::move(programDir)), reading_(std::make_unique<Reading>()) {}
Settings::~Settings() = default;
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

std::string Settings::FileProblem() const {
    const std::lock_guard lock(reading_->mutex);
    reading_->Current(programDir_ / kFileName);
    return reading_->problem;
}

std::string Settings::ReadSetting(std::string_view section, std::string_view key) const {
    const std::lock_guard lock(reading_->mutex);
    reading_->Current(programDir_ / kFileName);
    const auto found = reading_->index.find(AskedName{Trim(section), Trim(key)});
    std::string_view value = found == reading_->index.end() ? "" : found->second;
    // The profile functions drop quotes around a whole value.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValueLength) {
        std::size_t cut = kMaxValueLength;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
            --cut;  // never split a UTF-8 character
        value = value.substr(0, cut);
    }
    return std::string(value);
}

bool Settings::WriteSetting(std::string_view section, std::string_view key,
                            std::string_view value) const {
    section = Trim(section);
    key = Trim(key);
    if (!Writable(section, key, value)) return false;

    // Write through a symbolic link instead of replacing the link with a plain file.
    fs::path file = programDir_ / kFileName;
    std::error_code error;
    if (fs::is_symlink(file, error)) {
        const fs::path target = fs::weakly_canonical(file, error);
        if (!error) file = target;
    }

    // A file that is there but unreadable is not rewritten from nothing.
    const std::optional<std::string> existing = ReadWholeFile(file).text;
    if (!existing) return false;
    const std::string& old = *existing;
    const std::string_view eol = old.find("\r\n") < old.find('\n') ? "\r\n" : "\n";
    // A last line without its line end is finished first. A lone CR at the very end is read as
    // the first half of a CR LF, so only the LF is added: another CR would become part of
    // that line's value.
    const std::string_view finish = old.empty() || old.back() == '\n' ? ""
                                    : old.back() == '\r'              ? "\n"
                                                                      : eol;
    const KeyPlace place = Locate(old, section, key);

    std::string text;
    if (place.keyFound) {
        // The blanks after '=' stay, unless the value brings its own (as positions do).
        const bool ownBlank = !value.empty() && IsBlank(value[0]);
        text = old.substr(0, ownBlank ? place.afterEquals : place.valueBegin);
        text += value;
        text += old.substr(place.valueEnd);
    } else if (place.sectionFound) {
        text = old.substr(0, place.insertAt);
        if (place.insertAt == old.size()) text += finish;
        text.append(key).append("=").append(value).append(eol);
        text += old.substr(place.insertAt);
    } else {
        text = old;
        text += finish;
        text.append("[").append(section).append("]").append(eol);
        text.append(key).append("=").append(value).append(eol);
    }
    if (text == old) return true;
    return ReplaceFile(file, text);
}

bool Settings::Installed() const {
    return ReadSetting("Settings", "Installed") == "1";
}
std::int16_t Settings::PlayMode() const {
    return Integer(*this, "CDPlayer", "PlayMode");
}
std::int16_t Settings::PlayCycle() const {
    return Integer(*this, "CDPlayer", "PlayCycle");
}
std::int16_t Settings::TitleBar() const {
    return Integer(*this, "CDPlayer", "TitleBar");
}
std::int16_t Settings::TimeInterval() const {
    return Integer(*this, "CDPlayer", "TimeInterval");
}
std::int16_t Settings::OpenTimeInterval() const {
    return Interval(*this, "OpenTimeInterval");
}
std::int16_t Settings::DelayTimeInterval() const {
    return Interval(*this, "DelayTimeInterval");
}
bool Settings::NTTitles() const {
    return Flag(*this, "CDPlayer", "NTTitles");
}
std::int16_t Settings::ExitMode() const {
    return Integer(*this, "CDPlayer", "ExitMode");
}
std::int16_t Settings::ExitWinMode() const {
    return Integer(*this, "CDPlayer", "ExitWinMode");
}
float Settings::CDPlayerTop() const {
    return Position(*this, "CDPlayerTop");
}
float Settings::CDPlayerLeft() const {
    return Position(*this, "CDPlayerLeft");
}
float Settings::MiniCDPlayerTop() const {
    return Position(*this, "MiniCDPlayerTop");
}
float Settings::MiniCDPlayerLeft() const {
    return Position(*this, "MiniCDPlayerLeft");
}
std::int16_t Settings::MiniCDPlayer() const {
    return Integer(*this, "Windows", "MiniCDPlayer");
}
bool Settings::CDPlayerIcon() const {
    return Flag(*this, "Windows", "CDPlayerIcon");
}
bool Settings::TrayIcon() const {
    return Flag(*this, "Windows", "TrayIcon");
}
std::int16_t Settings::Contrast() const {
    return Flag(*this, "Windows", "Contrast") ? 2 : 0;
}
bool Settings::CDPlayerOnTop() const {
    return Flag(*this, "Windows", "CDPlayerOnTop");
}
float Settings::TitleEditTop() const {
    return Position(*this, "TitleEditTop");
}
float Settings::TitleEditLeft() const {
    return Position(*this, "TitleEditLeft");
}
bool Settings::TitleEditOnTop() const {
    return Flag(*this, "Windows", "TitleEditOnTop");
}
float Settings::MixerTop() const {
    return Position(*this, "MixerTop");
}
float Settings::MixerLeft() const {
    return Position(*this, "MixerLeft");
}
bool Settings::MixerOnTop() const {
    return Flag(*this, "Windows", "MixerOnTop");
}

std::int32_t Settings::DisplayLine(int n) const {
    if (n < 0 || n > 7) return 0;
    return LongOfText(ReadSetting("Mixer", TwoDigits(n) + "DisplayLine"));
}

std::string Settings::Drive() const {
    return ReadSetting("CDPlayer", "Drive");
}

bool Settings::CDText() const {
    const std::string value = ReadSetting("CDPlayer", "CDText");
    return value.empty() || NumberOfText(value) != 0;
}

void Settings::WritePosition(std::string_view section, std::string_view key, float twips) const {
    WriteSetting(section, key, FormatPosition(twips));
}

std::string FormatPosition(float twips) {
    if (!std::isfinite(twips) || twips == 0) twips = 0;  // also turns -0 into 0
    char digits[32];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, twips, std::chars_format::general, 7);
    std::string text(digits, result.ptr);
    return twips < 0 ? text : " " + text;
}

}  // namespace tavr
