// registry_text.cpp: the REGEDIT4 text of the registry file, parsed into records that keep
// their original text, so a rewrite changes one value and leaves every other line alone.
#include "platform/registry.h"

#include <cstdio>

namespace platform::registry {
namespace {

// Damaged: a line in a section that starts as a value's line but does not parse, or a
// section header that does not (a '[' without its ']').
enum class Kind { Other, Key, Value, Damaged };

// The section of the lines after a damaged header: no key's, so none of them is found,
// but every value they name counts as damaged wherever it is looked for.
constexpr std::string_view kDamagedSection = "\x01"
                                             "damaged";

struct Record {
    Kind kind = Kind::Other;
    std::string raw {}; // the physical line(s), without the final newline
    std::string key {}; // Key: its path; Value: the path of the section it is in
    std::string name {};
    Value value {};
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A quoted string at the start of `s` (\\ and \" are escapes); the rest stays in `s`.
bool ParseQuoted(std::string_view& s, std::string* out)
{
    if (s.empty() || s.front() != '"')
        return false;
    out->clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            *out += s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        } else {
            *out += c;
        }
    }
    return false;
}

bool ParseHexBytes(std::string_view s, std::vector<std::uint8_t>* out)
{
    out->clear();
    size_t i = 0;
    auto skip = [&] {
        // Blanks, and line continuations (a backslash, a newline, the next line's indent).
        while (i < s.size() && (IsBlank(s[i]) || s[i] == '\n' || s[i] == '\\'))
            ++i;
    };
    skip();
    while (i < s.size()) {
        if (i + 1 >= s.size() || HexDigit(s[i]) < 0 || HexDigit(s[i + 1]) < 0)
            return false;
        out->push_back(std::uint8_t(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
        i += 2;
        skip();
        if (i < s.size()) {
            if (s[i] != ',')
                return false;
            ++i;
            skip();
        }
    }
    return true;
}

bool ParseData(std::string_view s, Value* value)
{
    std::string text;
    if (!s.empty() && s.front() == '"') {
        if (!ParseQuoted(s, &text) || !Trim(s).empty())
            return false;
        value->type = win32::REG_SZ;
        value->data.assign(text.begin(), text.end());
        value->data.push_back(0);
        return true;
    }
    s = Trim(s);
    if (s.substr(0, 6) == "dword:") {
        std::string_view digits = s.substr(6);
        if (digits.empty() || digits.size() > 8)
            return false;
        std::uint32_t number = 0;
        for (char c : digits) {
            if (HexDigit(c) < 0)
                return false;
            number = number * 16 + std::uint32_t(HexDigit(c));
        }
        value->type = win32::REG_DWORD;
        value->data = { std::uint8_t(number), std::uint8_t(number >> 8), std::uint8_t(number >> 16),
            std::uint8_t(number >> 24) };
        return true;
    }
    if (s.substr(0, 4) == "hex:") {
        value->type = win32::REG_BINARY;
        return ParseHexBytes(s.substr(4), &value->data);
    }
    if (s.substr(0, 4) == "hex(") {
        size_t close = s.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12)
            return false;
        std::uint32_t type = 0;
        for (char c : s.substr(4, close - 4)) {
            if (HexDigit(c) < 0)
                return false;
            type = type * 16 + std::uint32_t(HexDigit(c));
        }
        value->type = type;
        return ParseHexBytes(s.substr(close + 2), &value->data);
    }
    return false;
}

// `"Name"=data` or `@=data`.
bool ParseValueLine(std::string_view line, std::string* name, Value* value)
{
    std::string_view s = Trim(line);
    if (!s.empty() && s.front() == '@') {
        name->clear();
        s.remove_prefix(1);
    } else if (!ParseQuoted(s, name)) {
        return false;
    }
    s = Trim(s);
    if (s.empty() || s.front() != '=')
        return false;
    s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return ParseData(s, value);
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(text.size(), end + 1));
    }
    return lines;
}

bool EndsInBackslash(std::string_view line)
{
    line = Trim(line);
    return !line.empty() && line.back() == '\\';
}

// A line that starts a record of its own: a key, a value, never a continuation.
bool StartsRecord(std::string_view line)
{
    line = Trim(line);
    return !line.empty() && (line.front() == '"' || line.front() == '@' || line.front() == '[');
}

std::vector<Record> Parse(std::string_view text)
{
    std::vector<Record> records;
    std::vector<std::string_view> lines = SplitLines(text);
    std::string section;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Record record;
        record.raw = lines[i];
        std::string_view trimmed = Trim(lines[i]);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            record.kind = Kind::Key;
            record.key = section = trimmed.substr(1, trimmed.size() - 2);
            inSection = true;
        } else if (!trimmed.empty() && trimmed.front() == '[') {
            // Which section its lines belong to is not known.
            record.kind = Kind::Damaged;
            record.key = section = kDamagedSection;
            inSection = true;
        } else if (inSection && !trimmed.empty()
            && (trimmed.front() == '"' || trimmed.front() == '@')) {
            // Data may continue over the next lines while each ends in a backslash. A line
            // that starts a record never continues another, so every line is joined at most
            // once and the parse stays linear, whatever the file holds.
            size_t last = i;
            while (EndsInBackslash(lines[last]) && last + 1 < lines.size()
                && !StartsRecord(lines[last + 1]))
                ++last;
            std::string joined(lines[i]);
            for (size_t j = i + 1; j <= last; ++j) {
                joined += '\n';
                joined += lines[j];
            }
            if (ParseValueLine(joined, &record.name, &record.value)) {
                record.kind = Kind::Value;
                record.raw = std::move(joined);
                record.key = section;
                i = last;
            } else {
                record.kind = Kind::Damaged;
                record.key = section;
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::string Escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string HexList(const std::vector<std::uint8_t>& data)
{
    std::string out;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", data[i]);
        out += byte;
    }
    return out;
}

// A string is written as text when that gives back exactly its bytes: one NUL at the end,
// none inside, no line breaks. Any other data of any type is written as hex, type kept.
std::string ValueLine(std::string_view name, const Value& value)
{
    std::string line = name.empty() ? "@=" : "\"" + Escaped(name) + "\"=";
    const auto& d = value.data;
    if (value.type == win32::REG_SZ && !d.empty() && d.back() == 0) {
        std::string text(d.begin(), d.end() - 1);
        if (text.find_first_of(std::string("\0\n\r", 3)) == std::string::npos)
            return line + "\"" + Escaped(text) + "\"";
    }
    if (value.type == win32::REG_DWORD && d.size() == 4) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x",
            unsigned(d[0] | d[1] << 8 | d[2] << 16 | unsigned(d[3]) << 24));
        return line + digits;
    }
    if (value.type == win32::REG_BINARY)
        return line + "hex:" + HexList(d);
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(value.type));
    return line + prefix + HexList(d);
}

// A section header, also one that does not parse.
bool StartsSection(const Record& record)
{
    return record.kind == Kind::Key
        || (record.kind == Kind::Damaged && record.key == kDamagedSection
            && Trim(record.raw).front() == '[');
}

bool IsHeader(const Record& record)
{
    std::string_view t = Trim(record.raw);
    return t == "REGEDIT4" || t == "Windows Registry Editor Version 5.00";
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool KeyMatches(const Record& record, std::string_view key)
{
    return record.kind == Kind::Key
        && (SameName(record.key, key)
            || (record.key.size() > key.size() && record.key[key.size()] == '\\'
                && SameName(std::string_view(record.key).substr(0, key.size()), key)));
}

} // namespace

struct Text::Parsed {
    std::vector<Record> records;
    bool bom = false; // the text began with a UTF-8 byte order mark
    bool crlf = false; // its lines end in CR LF
};

Text::Text(std::string_view text)
{
    auto parsed = std::make_shared<Parsed>();
    if (text.substr(0, kBom.size()) == kBom) {
        parsed->bom = true;
        text.remove_prefix(kBom.size());
    }
    // A file whose every line break is CR LF is a CR LF file; a mixed one is not.
    size_t breaks = 0, crlf = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ++breaks;
            crlf += i > 0 && text[i - 1] == '\r' ? 1 : 0;
        }
    parsed->crlf = breaks > 0 && crlf == breaks;
    parsed->records = Parse(text);
    m_parsed = std::move(parsed);
}

std::optional<Value> Text::Find(std::string_view key, std::string_view name) const
{
    const Record* found = nullptr;
    for (const Record& record : m_parsed->records)
        if (record.kind == Kind::Value && SameName(record.key, key) && SameName(record.name, name))
            found = &record; // the last one counts, as on import
    if (!found)
        return std::nullopt;
    return found->value;
}

int Text::Count(std::string_view key, std::string_view name) const
{
    int count = 0;
    for (const Record& record : m_parsed->records)
        if (record.kind == Kind::Value && SameName(record.key, key) && SameName(record.name, name))
            ++count;
    return count;
}

bool Text::HasDamaged(std::string_view key, std::string_view name) const
{
    for (const Record& record : m_parsed->records) {
        const bool lost = record.key == kDamagedSection;
        if (lost && record.kind == Kind::Value && SameName(record.name, name))
            return true;
        if (record.kind != Kind::Damaged || (!lost && !SameName(record.key, key)))
            continue;
        // The name as it stands after the opening quote, up to a quote, '=' or the end.
        std::string_view line = Trim(record.raw);
        if (name.empty()) {
            if (line.front() == '@')
                return true;
            continue;
        }
        if (line.front() != '"')
            continue;
        line.remove_prefix(1);
        if (line.size() >= name.size() && SameName(line.substr(0, name.size()), name)
            && (line.size() == name.size() || line[name.size()] == '"' || line[name.size()] == '='))
            return true;
    }
    return false;
}

bool Text::HasKey(std::string_view key) const
{
    for (const Record& record : m_parsed->records)
        if (KeyMatches(record, key))
            return true;
    return false;
}

std::string Text::WithValue(std::string_view key, std::string_view name, const Value& value) const
{
    std::vector<Record> records = m_parsed->records;
    // New and changed lines end as the file's own lines do.
    const std::string eol = m_parsed->crlf ? "\r" : "";
    std::string line = ValueLine(name, value) + eol;
    const size_t none = records.size();
    size_t existing = none, section = none;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.kind == Kind::Value && SameName(r.key, key) && SameName(r.name, name))
            existing = i;
        if (r.kind == Kind::Key && SameName(r.key, key))
            section = i;
    }
    if (existing != none) {
        // The name's own spelling, the line's own ending.
        Record& r = records[existing];
        r.raw = ValueLine(r.name, value) + (!r.raw.empty() && r.raw.back() == '\r' ? "\r" : "");
    } else if (section != none) {
        // After the last non-blank line of the key's (last) section.
        size_t at = section + 1;
        for (size_t i = section + 1; i < records.size() && !StartsSection(records[i]); ++i)
            if (!Trim(records[i].raw).empty())
                at = i + 1;
        records.insert(records.begin() + long(at), Record { .raw = line });
    } else {
        if (!records.empty() && !Trim(records.back().raw).empty())
            records.push_back(Record { .raw = eol });
        records.push_back(Record { .kind = Kind::Key, .raw = "[" + std::string(key) + "]" + eol });
        records.push_back(Record { .raw = line });
    }
    if (records.empty() || !IsHeader(records.front())) {
        records.insert(records.begin(), Record { .raw = eol });
        records.insert(records.begin(), Record { .raw = "REGEDIT4" + eol });
    }
    std::string out(m_parsed->bom ? kBom : std::string_view());
    for (const Record& record : records) {
        out += record.raw;
        out += '\n';
    }
    return out;
}

std::string Text::WithoutValue(std::string_view key, std::string_view name) const
{
    std::string out(m_parsed->bom ? kBom : std::string_view());
    for (const Record& record : m_parsed->records) {
        if (record.kind == Kind::Value && SameName(record.key, key) && SameName(record.name, name))
            continue;
        out += record.raw;
        out += '\n';
    }
    return out;
}

std::optional<Value> Find(std::string_view text, std::string_view key, std::string_view name)
{
    return Text(text).Find(key, name);
}

std::string WithoutValue(std::string_view text, std::string_view key, std::string_view name)
{
    return Text(text).WithoutValue(key, name);
}

bool KeyInText(std::string_view text, std::string_view key) { return Text(text).HasKey(key); }

std::string WithValue(
    std::string_view text, std::string_view key, std::string_view name, const Value& value)
{
    return Text(text).WithValue(key, name, value);
}

} // namespace platform::registry
