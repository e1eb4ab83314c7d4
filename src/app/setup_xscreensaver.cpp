// setup_xscreensaver.cpp: `vortel --setup xscreensaver`: the text edit of the settings file
// (logical lines, the programs setting, Vortel's entry) and the file step around it.
#include "app/setup_xscreensaver.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

// Adds one command to the programs list of a text settings file and replaces that file by a
// rename, or leaves it alone and says why. The text half works on strings only: it splits the text
// into physical lines, groups them into settings, checks and edits them, and joins them again. The
// file half resolves the path, checks the owner, reads the text or starts one from the daemon's
// defaults, passes it to the text half, and writes only when an entry was added. The halves share
// no state; a step that refuses hands back its reason as text.
constexpr std::string_view kEntryEnd = "\\n";
// 1,048,576 bytes. ReadSmallFile holds a file to it twice, by its reported size and by the bytes
// really read.
constexpr off_t kLargestFile = 1 << 20;

// One setting, comment or blank: physical lines [first, last] of the text.
struct LogicalLine {
    // Zero-based indexes into the vector from PhysicalLines, the last one included, so a one-line
    // setting has first equal to last. Inserting a line makes the ranges behind it stale.
    size_t first = 0;
    size_t last = 0;
};

// Newlines are dropped, and one at the very end opens no extra line: "a", newline, "b" gives the
// same two lines with or without a final newline. A caller that must keep that difference has to
// look at the text itself.
std::vector<std::string> PhysicalLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(at));
            break;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The result is a view into the caller's text, not a copy, so that text must outlive it. Blanks
// alone give an empty view.
std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<LogicalLine> LogicalLines(const std::vector<std::string>& lines)
{
    std::vector<LogicalLine> logical;
    for (size_t i = 0; i < lines.size(); ++i) {
        LogicalLine line { i, i };
        while (line.last + 1 < lines.size() && EndsWith(lines[line.last], "\\"))
            ++line.last;
        logical.push_back(line);
        // The loop's own increment then moves to the line after the range, so the ranges cover
        // every line in order without overlap.
        i = line.last;
    }
    return logical;
}

// The setting's name, "" for a comment or a blank line; false when the line is neither.
bool SettingName(std::string_view first, std::string* name)
{
    const std::string_view text = Trim(first);
    name->clear();
    if (text.empty() || text[0] == '#' || text[0] == '!')
        return true;
    size_t end = 0;
    // The cast matters for bytes above 127: where char is signed they are negative, which isalnum
    // does not accept.
    while (end < text.size()
        && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'
            || text[end] == '.' || text[end] == '*' || text[end] == '-'))
        ++end;
    // Blanks may stand before the colon: "programs : x" still gives the name "programs", while
    // "programs x" is no setting.
    const std::string_view rest = Trim(text.substr(end));
    if (end == 0 || rest.empty() || rest[0] != ':')
        return false;
    *name = text.substr(0, end);
    return true;
}

// The value of a setting over its lines, the continuations joined.
std::string Value(const std::vector<std::string>& lines, const LogicalLine& line)
{
    std::string value;
    for (size_t i = line.first; i <= line.last; ++i) {
        // Each line before the last was joined because it ends in a backslash, so exactly that one
        // character is cut. Nothing is put in its place.
        std::string_view part = lines[i];
        if (i < line.last)
            part.remove_suffix(1);
        value += part;
    }
    // A name cannot hold a colon, so the first one is the separator and later ones, such as that
    // of "GL:", stay in the value. The line must have passed SettingName with a name.
    return value.substr(value.find(':') + 1);
}

// Whether one of the entries runs this program (also switched off with "-", named or with a
// visual before it, or by a path).
bool ListsVortel(const std::string& value)
{
    size_t at = 0;
    // The bound includes the size itself: a value that ends with an entry end gives one last,
    // empty entry, which matches nothing. Without a further entry end, the step below moves past
    // the size and ends the loop.
    while (at <= value.size()) {
        size_t end = value.find(kEntryEnd, at);
        if (end == std::string::npos)
            end = value.size();
        std::string_view entry = Trim(std::string_view(value).substr(at, end - at));
        at = end + kEntryEnd.size();
        // The optional parts are peeled off in the order they are written. For an entry like -
        // "Name" GL: /usr/bin/vortel -root, the dash goes first, then the quoted name, then the
        // visual, which leaves the path as the first word. A quote that is never closed empties
        // the entry, so it cannot match.
        if (!entry.empty() && entry[0] == '-')
            entry = Trim(entry.substr(1));
        if (!entry.empty() && entry[0] == '"') {
            const size_t close = entry.find('"', 1);
            entry = close == std::string_view::npos ? std::string_view()
                                                    : Trim(entry.substr(close + 1));
        }
        std::string_view word = entry.substr(0, entry.find_first_of(" \t"));
        if (EndsWith(word, ":")) { // a visual: "GL:"
            entry = Trim(entry.substr(word.size()));
            word = entry.substr(0, entry.find_first_of(" \t"));
        }
        // Only what follows the last slash is compared, and as a whole: "/usr/bin/vortel" matches,
        // "vortel-old" does not.
        if (word.substr(
                word.find_last_of('/') == std::string_view::npos ? 0 : word.find_last_of('/') + 1)
            == "vortel")
            return true;
    }
    return false;
}

// The lines of a programs setting with Vortel's entry after its last one.
void AppendEntry(std::vector<std::string>& lines, const LogicalLine& line)
{
    std::string& last = lines[line.last];
    // A backslash continues a line only as its very last character, so trailing blanks must go
    // before one is added or looked for.
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t' || last.back() == '\r'))
        last.pop_back();
    // Decides how the old last line is joined to the new one. "programs:" has no entry to end and
    // gets a tab and a backslash. "programs: a" gets the entry end and a backslash, and a line
    // that already has its entry end gets the backslash alone.
    const bool empty = Trim(Value(lines, line)).empty();
    if (EndsWith(last, "\\n"))
        last += '\\';
    else if (!EndsWith(last, "\\"))
        last += empty ? "\t\\" : " \\n\\";
    // The insertion may move the vector's strings, so the reference to the last line must not be
    // used after this.
    lines.insert(lines.begin() + std::ptrdiff_t(line.last) + 1,
        "\t\t\t\t" + std::string(kXScreenSaverCommand) + "\t\t\t\t    \\n");
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

} // namespace

ProgramsResult AddToPrograms(std::string_view settings, std::string_view defaultPrograms)
{
    ProgramsResult result;
    // The result starts out as Refused, so the early returns here only need to fill in the reason.
    if (settings.find('\0') != std::string_view::npos) {
        result.why = "it is not a text file";
        return result;
    }
    std::vector<std::string> lines = PhysicalLines(settings);
    const std::vector<LogicalLine> logical = LogicalLines(lines);
    // Points into the list of ranges, which does not change afterwards, so it stays valid while
    // AppendEntry adds to the lines.
    const LogicalLine* programs = nullptr;
    for (const LogicalLine& line : logical) {
        std::string name;
        if (!SettingName(lines[line.first], &name)) {
            // Indexes start at 0 and the message counts from 1. At most 40 characters of the line
            // are quoted, which keeps the message short.
            result.why = "line " + std::to_string(line.first + 1) + " is not a setting (\""
                + std::string(Trim(lines[line.first]).substr(0, 40)) + "\")";
            return result;
        }
        if (name != "programs")
            continue;
        // The loop runs on after the first programs setting so that a second one, or a malformed
        // line further down, still refuses the whole text before anything is edited.
        if (programs) {
            result.why = "it has two programs settings";
            return result;
        }
        programs = &line;
    }
    if (programs) {
        if (ListsVortel(Value(lines, *programs))) {
            result.edit = ProgramsEdit::AlreadyListed;
            return result;
        }
        AppendEntry(lines, *programs);
        // The text's end is kept: with or without its last newline.
        result.text = Joined(lines);
        // Joined ends every line with a newline, so one is taken off again when the original text
        // had none.
        if (!settings.empty() && settings.back() != '\n')
            result.text.pop_back();
        result.edit = ProgramsEdit::Added;
        return result;
    }
    // No programs: the daemon's own, Vortel's entry added, after everything else.
    std::string defaults(defaultPrograms.empty() ? "programs:" : defaultPrograms);
    // The defaults go through the same edit as a settings text. The recursion ends because
    // "programs:", the fallback at each level, holds the setting itself and so never comes back to
    // this branch.
    ProgramsResult added = AddToPrograms(defaults, {});
    if (added.edit != ProgramsEdit::Added) // defaults that are no list: Vortel's entry alone
        added = AddToPrograms("programs:", {});
    result.text = std::string(settings);
    if (!result.text.empty() && result.text.back() != '\n')
        result.text += '\n';
    result.text += added.text;
    // "programs:" has no final newline, so its edited text has none either; the defaults from
    // ProgramsOfDefaults do end in one.
    if (result.text.back() != '\n')
        result.text += '\n';
    result.edit = ProgramsEdit::Added;
    return result;
}

std::string ProgramsOfDefaults(std::string_view defaults)
{
    const std::vector<std::string> lines = PhysicalLines(defaults);
    for (const LogicalLine& line : LogicalLines(lines)) {
        if (Trim(lines[line.first]).rfind("*programs:", 0) != 0)
            continue;
        std::string text;
        // The star is cut from the first line only, and the backslashes stay, so LogicalLines
        // reads the result as one setting again.
        for (size_t i = line.first; i <= line.last; ++i)
            text += (i == line.first ? std::string(Trim(lines[i]).substr(1)) : lines[i]) + '\n';
        return text;
    }
    return {};
}

namespace {

// The whole of a regular file of at most kLargestFile bytes; false (and *why) otherwise.
// The daemon's defaults may be a link (Debian links the one it uses); the settings file's
// link was resolved before.
bool ReadSmallFile(const std::string& path, bool followLink, std::string* text, std::string* why)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
    // O_NOFOLLOW makes the open fail if the path is a link. The checks below use the open
    // descriptor, so they apply to the very file that is read.
    const int fd
        = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    struct stat info { };
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestFile) {
        *why = fd < 0                ? std::strerror(errno)
            : !S_ISREG(info.st_mode) ? "it is not a regular file"
                                     : "it is larger than any settings file";
        if (fd >= 0)
            close(fd);
        return false;
    }
    text->clear();
    char buffer[8192];
    ssize_t got = 0;
    // The file can grow after its size was checked, so the limit is tested again here. The text
    // passes it by at most one buffer before the loop stops, and is then refused; a file of
    // exactly the limit is accepted.
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text->size() <= size_t(kLargestFile))
        text->append(buffer, size_t(got));
    close(fd);
    if (got < 0 || text->size() > size_t(kLargestFile)) {
        *why = got < 0 ? std::strerror(errno) : "it is larger than any settings file";
        return false;
    }
    return true;
}

// Writes `text` next to `path` and renames it over it: the file is whole or as it was.
bool WriteWhole(const std::string& path, const std::string& text, mode_t mode, std::string* why)
{
    // The same folder means the same file system, which rename needs to replace the target in one
    // step. The six X characters are overwritten in place with a unique ending.
    std::string temporary = path + ".vortel-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from what was taken.
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0)
            break;
        done += size_t(wrote);
    }
    // mkostemp creates the file readable by its owner alone, so the wanted mode is set here. The
    // data is flushed before the rename, so the path does not come to name a file whose contents
    // are not yet on disk.
    const bool ok = done == text.size() && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    *why = std::strerror(errno);
    // The close comes first so that it runs on every path, and the rename happens only if all
    // before it succeeded. On failure just the temporary file is removed. The reason was saved
    // before the close because the close may change errno; it is read again only when the close or
    // the rename failed.
    if (close(fd) != 0 || !ok || rename(temporary.c_str(), path.c_str()) != 0) {
        if (ok)
            *why = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int SetUpXScreenSaver(const std::string& settingsPath,
    const std::vector<std::string>& defaultsFiles, std::string* said)
{
    const std::string command = "\"" + std::string(kXScreenSaverCommand) + "\"";
    // A link (a dotfile kept elsewhere) is followed: its target is the file.
    std::string path = settingsPath;
    struct stat info { };
    // lstat looks at the link itself, where stat would look through it. Without the resolved path,
    // the rename in WriteWhole would replace the link with a plain file and leave its target
    // unchanged.
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(settingsPath.c_str(), resolved)) {
            *said = settingsPath + " left as it is: it is a link to nothing";
            return 1;
        }
        path = resolved;
    }
    std::string text, why;
    // This fills info for the owner check here and for the mode kept at the end, so nothing in
    // between may overwrite it.
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists) {
        if (info.st_uid != geteuid()) {
            *said = path + " left as it is: it belongs to another user";
            return 1;
        }
        if (!ReadSmallFile(path, false, &text, &why)) {
            *said = path + " left as it is: " + why;
            return 1;
        }
    } else if (errno != ENOENT) {
        *said = path + " cannot be read: " + std::strerror(errno);
        // Only a missing file counts as a fresh start. Any other failure, such as a folder that
        // may not be searched, stops here instead of being taken for one.
        return 1;
    }
    std::string defaults, defaultsFile;
    if (!exists) {
        for (const std::string& file : defaultsFiles) {
            // The first file that can be read wins, so the order of the list matters.
            if (ReadSmallFile(file, true, &defaults, &why)) {
                defaultsFile = file;
                break;
            }
        }
        if (defaultsFile.empty()) {
            *said = "XScreenSaver's defaults are not there ("
                + (defaultsFiles.empty() ? std::string() : defaultsFiles[0])
                + "): install xscreensaver first; nothing written";
            return 1;
        }
        // The text begins as comment lines, which SettingName accepts, and has no programs
        // setting, so AddToPrograms appends the one from the defaults.
        text = "# XScreenSaver's settings, made by vortel --setup xscreensaver: the programs of "
               "the\n"
               "# daemon's defaults ("
            + defaultsFile
            + ") with Vortel's added; every other\n"
              "# setting is the daemon's default.\n";
    }
    const ProgramsResult result = AddToPrograms(text, ProgramsOfDefaults(defaults));
    if (result.edit == ProgramsEdit::AlreadyListed) {
        *said = path + " lists vortel among its programs already; nothing changed";
        // A second run ends here with success and without writing.
        return 0;
    }
    if (result.edit == ProgramsEdit::Refused) {
        *said = path + " left as it is: it is not in XScreenSaver's format (" + result.why + ")";
        return 1;
    }
    // The mask drops the file type bits: 0100600 becomes 0600. The mode is set with fchmod, which
    // the umask does not affect, so a new file gets exactly 0644.
    const mode_t mode = exists ? (info.st_mode & 07777) : 0644;
    if (!WriteWhole(path, result.text, mode, &why)) {
        *said = path + " could not be written (" + why + "); it is as it was";
        return 1;
    }
    *said = (exists ? "added " + command + " to the programs in " + path
                    : "made " + path + " from " + defaultsFile + ", with " + command
                        + " among its programs")
        + "; choose Vortel in xscreensaver-settings";
    return 0;
}

int RunSetup(int argc, char** argv)
{
    if (argc != 3 || std::string_view(argv[2]) != "xscreensaver") {
        std::fputs("usage: vortel --setup xscreensaver\n", stderr);
        return 2;
    }
    std::string home;
    // An empty HOME counts as unset, and the user database is asked instead.
    if (const char* value = std::getenv("HOME"); value && *value)
        home = value;
    else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        home = user->pw_dir;
    if (home.empty()) {
        std::fputs("vortel: no home folder (HOME) to keep .xscreensaver in\n", stderr);
        return 1;
    }
    // Root setting up another user's home would leave a file that user cannot change.
    struct stat info { };
    // A home that stat cannot find passes this test; the file step then reports the failure.
    if (stat(home.c_str(), &info) == 0 && info.st_uid != geteuid()) {
        std::fprintf(stderr,
            "vortel: %s is not your home folder: run vortel --setup xscreensaver as its user\n",
            home.c_str());
        return 1;
    }
    std::string said;
    const int status
        = SetUpXScreenSaver(home + "/.xscreensaver", XScreenSaverDefaultsFiles(), &said);
    std::fprintf(status == 0 ? stdout : stderr, "vortel: %s\n", said.c_str());
    return status;
}

} // namespace app
