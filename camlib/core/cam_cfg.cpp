/*
 * Keeps a camera's settings as text in a property tree and parses the option string that says
 * where they are stored. Implcfg resets a CamCfg, applies the options, then creates the tree and,
 * for ini and json, fills it through CfgFileRead and CfgStr. Typed reads go through readText and
 * convert, with clampedRead adding limits; writes end in putText. Without a tree, reads give
 * nothing or the caller's default and writes are dropped. The read and write helpers catch tree
 * exceptions, so a bad key looks like a missing one.
 */
#include "camlib/core/cam_cfg.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"

namespace pt = boost::property_tree;

namespace
{

// Dots separate levels: the key "a.b" names the child b of a.
pt::ptree::path_type keyPath(const char *key)
{
    return pt::ptree::path_type(key, '.');
}

// The stored text of key, or nothing (no tree, no key, or any tree error).
std::optional<std::string> readText(const CamCfg *cfg, const char *key)
{
    if (!cfg || !cfg->tree || !key)
        return std::nullopt;
    try {
        auto v = cfg->tree->get_optional<std::string>(keyPath(key));
        if (v)
            return *v;
    } catch (...) {
    }
    return std::nullopt;
}

bool onlySpaceLeft(const char *end)
{
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\f' ||
           *end == '\v')
        ++end;
    return *end == '\0';
}

// A whole decimal integer, optionally followed by white space.
std::optional<long long> parseInteger(const std::string &text)
{
    const char *s = text.c_str();
    char *end = nullptr;
    // strtoll sets errno only on failure, so an old ERANGE left here would reject a good number.
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    // "42" and " 42\n" both give 42, while "42x", an empty text and a number beyond long long give
    // nothing.
    if (end == s || errno == ERANGE || !onlySpaceLeft(end))
        return std::nullopt;
    return v;
}

// Looks at the sign in the text because the number can lose it: "-0" parses to 0, which would pass
// the range check of an unsigned type.
bool isNegative(const std::string &text)
{
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        return c == '-';
    }
    return false;
}

template <typename T> std::optional<T> convert(const std::string &text)
{
    const auto v = parseInteger(text);
    if (!v)
        return std::nullopt;
    // Accepts -2147483648 to 4294967295, so "-1" reads as 4294967295. The narrower unsigned types
    // refuse a minus sign instead.
    if constexpr (std::is_same_v<T, uint32_t>) {
        // A value stored as signed 32-bit reads back as the same 32 bits.
        if (*v < INT32_MIN || *v > static_cast<long long>(UINT32_MAX))
            return std::nullopt;
        return static_cast<uint32_t>(*v);
    } else {
        if constexpr (std::is_unsigned_v<T>) {
            if (isNegative(text))
                return std::nullopt;
        }
        if (*v < static_cast<long long>(std::numeric_limits<T>::min()) ||
            *v > static_cast<long long>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(*v);
    }
}

// Limits apply to stored values only; def is returned as given, even outside them. A value that
// does not fit T counts as missing: for uint8_t with a maximum of 200, "250" gives 200 but "300"
// gives def.
template <typename T> T clampedRead(const CamCfg *cfg, const char *key, T def, T minimum, T maximum)
{
    const auto v = CfgRead<T>(cfg, key);
    if (!v)
        return def;
    if (*v < minimum)
        return minimum;
    if (*v > maximum)
        return maximum;
    return *v;
}

void putText(CamCfg *cfg, const char *key, const std::string &text)
{
    if (!cfg || !cfg->tree || !key)
        return;
    try {
        cfg->tree->put(keyPath(key), text);
    } catch (...) {
        // A key that cannot be stored leaves the tree unchanged.
    }
}

} // namespace

template <typename T> std::optional<T> CfgRead(const CamCfg *cfg, const char *key)
{
    const auto text = readText(cfg, key);
    if (!text)
        return std::nullopt;
    return convert<T>(*text);
}

// The template body is defined in this source file, so other sources can link only against the
// types instantiated here.
template std::optional<uint8_t> CfgRead<uint8_t>(const CamCfg *, const char *);
template std::optional<uint16_t> CfgRead<uint16_t>(const CamCfg *, const char *);
template std::optional<int32_t> CfgRead<int32_t>(const CamCfg *, const char *);
template std::optional<uint32_t> CfgRead<uint32_t>(const CamCfg *, const char *);

CamCfg::CamCfg()
    : temptint(calvex::libConfig().tempTint ? 1 : 0), ispEnable(calvex::libConfig().ispEnable),
      cpulatency(calvex::libConfig().cpuLatency), zerocopy(calvex::libConfig().zeroCopy)
{
}

CamCfg::~CamCfg() = default;

int32_t CamCfg::GetInt(const char *key, int32_t def) const
{
    return CfgRead<int32_t>(this, key).value_or(def);
}

uint8_t CamCfg::GetByte(const char *key, uint8_t def, uint8_t minimum, uint8_t maximum) const
{
    return clampedRead<uint8_t>(this, key, def, minimum, maximum);
}

uint32_t CamCfg::GetUint(const char *key, uint32_t def, uint32_t minimum, uint32_t maximum) const
{
    return clampedRead<uint32_t>(this, key, def, minimum, maximum);
}

uint16_t CfgGetInt(const CamCfg *cfg, const char *key, uint16_t def, uint16_t minimum,
                   uint16_t maximum)
{
    return clampedRead<uint16_t>(cfg, key, def, minimum, maximum);
}

int32_t CfgGetIntB(const CamCfg *cfg, const char *key, int32_t def, int32_t minimum,
                   int32_t maximum)
{
    return clampedRead<int32_t>(cfg, key, def, minimum, maximum);
}

void CamCfg::PutInt(const char *key, int32_t v)
{
    putText(this, key, std::to_string(v));
}

void CamCfg::PutByte(const char *key, uint8_t v)
{
    putText(this, key, std::to_string(static_cast<unsigned>(v)));
}

void CamCfg::PutU16(const char *key, uint16_t v)
{
    putText(this, key, std::to_string(static_cast<unsigned>(v)));
}

// Stores an 'x' followed by two lowercase digits per byte, high half first: the bytes 0x0A 0xFF
// become "x0aff". A length of 0 stores just "x".
void CamCfg::PutHex(const char *key, const void *bytes, uint32_t length)
{
    if (!tree || (!bytes && length))
        return;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(1 + 2 * static_cast<size_t>(length));
    text.push_back('x');
    const auto *p = static_cast<const uint8_t *>(bytes);
    for (uint32_t i = 0; i < length; ++i) {
        text.push_back(kDigits[p[i] >> 4]);
        text.push_back(kDigits[p[i] & 0xF]);
    }
    putText(this, key, text);
}

void CamCfg::PutPrecise(uint32_t v, uint32_t resolutionIndex, uint8_t pixelFormat)
{
    char key[32];
    // The format comes first and the resolution index follows without a separator: format 1 at
    // index 2 gives "Precise12". The longest key takes 7 + 3 + 10 characters and the terminator,
    // 21 of the 32 bytes.
    std::snprintf(key, sizeof key, "Precise%hhu%u", pixelFormat, resolutionIndex);
    putText(this, key, std::to_string(v));
}

void CfgPutInt(CamCfg *cfg, const char *key, int32_t v)
{
    putText(cfg, key, std::to_string(v));
}

void CfgPutUint(CamCfg *cfg, const char *key, uint32_t v)
{
    putText(cfg, key, std::to_string(v));
}

namespace
{

// The JSON reader descends once per nesting level on the caller's stack, so a text of a few
// hundred thousand brackets would overflow it. The tree the library writes is one flat object
// of text values; a text nested deeper than this is no settings file.
constexpr int kMaxJsonDepth = 64;

// Counts open brackets outside strings, so a bracket in a quoted value adds no depth. 64 levels
// pass and the 65th returns true. Bracket kinds are not matched; malformed text is left for the
// parser to reject.
bool jsonNestedTooDeep(const char *text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and shift the count.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace

// Replaces the tree with the parsed text, as JSON for kind 'j' and as INI for any other kind.
// Null, empty, too deeply nested or malformed text leaves the old tree as it was.
void CfgStr(const char *text, char kind, pt::ptree &tree)
{
    if (!text)
        return;
    if (calvex::logEnabled(calvex::kLogInfoMask)) {
        // One trace line: line breaks and tabs show as spaces; the line holds 1023 characters.
        char shown[1024];
        size_t n = 0;
        // The condition n + 1 < 1024 keeps the last byte free for the terminator.
        for (; text[n] && n + 1 < sizeof shown; ++n) {
            const char c = text[n];
            shown[n] = (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
        }
        shown[n] = '\0';
        calvex::logInfo("%s: %s", "CfgStr", shown);
    }
    if (!*text)
        return;
    // Has to run before the parse, because a stack overflow is not an exception that the handlers
    // below could catch.
    if (kind == 'j' && jsonNestedTooDeep(text)) {
        calvex::logError("%s: ex = %s", "CfgStr", "nested too deep");
        return;
    }
    try {
        std::istringstream in{std::string(text)};
        pt::ptree fresh;
        if (kind == 'j')
            pt::read_json(in, fresh);
        else
            pt::read_ini(in, fresh);
        // Swapped in only after the whole text has parsed, so an error halfway leaves no partial
        // settings behind.
        tree.swap(fresh);
        calvex::logInfo("%s: ok", "CfgStr");
    } catch (const std::exception &e) {
        calvex::logError("%s: ex = %s", "CfgStr", e.what());
    } catch (...) {
        calvex::logError("%s: ex = %s", "CfgStr", "unknown");
    }
}

void CfgFileRead(const char *path, char kind, pt::ptree &tree)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return; // the first dump creates it
    long length = -1;
    // A failed seek keeps length at -1, so one test below covers both a failed seek and a failed
    // ftell.
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        calvex::logError("%s: bad file length, %s", "CfgFile", path);
        std::fclose(f);
        return;
    }
    std::string content(static_cast<size_t>(length), '\0');
    // An empty file skips the read and reaches CfgStr as empty text, which leaves the tree
    // unchanged.
    const size_t got = length ? std::fread(&content[0], 1, content.size(), f) : 0;
    std::fclose(f);
    // A short read is dropped whole, so a truncated text is not taken for the full settings.
    if (got < content.size())
        return;
    CfgStr(content.c_str(), kind, tree);
}

namespace
{

// "true", "false", or a decimal integer that is true when non-zero.
bool parseBool(const std::string &v)
{
    // Only the lowercase words match; other text goes through strtol, so "2" is true and "yes",
    // having no digits, is false.
    if (v == "true")
        return true;
    if (v == "false")
        return false;
    return std::strtol(v.c_str(), nullptr, 10) != 0;
}

// Expects one or two parts. Unknown keys are ignored, and so are unusable numbers, which leave the
// field at the value Implcfg gave it.
void applyItem(CamCfg *cfg, const std::vector<std::string> &parts)
{
    const std::string &key = parts[0];
    const bool hasValue = parts.size() == 2;
    if (key == "eeprom" || key == "ini" || key == "json") {
        // The first letter becomes the kind: "json=cam.json" gives 'j' and the value "cam.json". A
        // later storage item overrides the kind, but without a value of its own it keeps the
        // earlier value.
        cfg->kind = key[0];
        if (hasValue)
            cfg->value = parts[1];
        calvex::logInfo("%s: %c, %s", "parse", cfg->kind, cfg->value.c_str());
        return;
    }
    // A bare key stops here, but "ae=" goes on, since split gives it an empty second part.
    if (!hasValue)
        return;
    const std::string &v = parts[1];
    if (key == "wb") {
        // Any other word keeps the library default set by Implcfg.
        if (v == "temptint")
            cfg->temptint = 1;
        else if (v == "rgb")
            cfg->temptint = 0;
        calvex::logInfo("%s: temptint = %s", "parse", cfg->temptint ? "true" : "false");
    } else if (key == "ae") {
        cfg->ae = parseBool(v) ? 1 : 0;
    } else if (key == "god") {
        cfg->god = 1;
    } else if (key == "disableaf") {
        cfg->disableaf = 1;
    } else if (key == "usbblocksize") {
        // Read as a decimal floating-point value and truncated; taken only within 10..1000.
        char *end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        // The negated form also rejects NaN, for which both comparisons are false. The bound of
        // 1001 lets 1000.9 through, which truncates to 1000.
        if (end == v.c_str() || !(d >= 10.0 && d < 1001.0))
            return;
        cfg->usbblocksize = static_cast<uint32_t>(d);
        calvex::logInfo("%s: usbblocksize = %u, %u", "parse", cfg->usbblocksize,
                        calvex::libConfig().usbBlockSize);
    } else if (key == "cpulatency") {
        char *end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        // long can be wider than 32 bits, so the range is checked before the cast.
        if (end == v.c_str() || n < INT32_MIN || n > INT32_MAX)
            return;
        cfg->cpulatency = static_cast<int32_t>(n);
        calvex::logInfo("%s: cpulatency = %d", "parse", cfg->cpulatency);
    } else if (key == "zerocopy") {
        cfg->zerocopy = parseBool(v);
        calvex::logInfo("%s: zerocopy = %s", "parse", cfg->zerocopy ? "true" : "false");
    }
}

// Gives one part more than there are separators, empty ones included: "a;;b" yields "a", "" and
// "b", and an empty string yields one empty part. The result therefore has at least one element,
// which applyItem relies on for parts[0].
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return out;
        start = pos + 1;
    }
}

} // namespace

// Every option goes back to its default before the text is looked at, so nothing from an earlier
// call survives, the old tree included, even when the text is null or empty.
void Implcfg(CamCfg *cfg, const char *modelName, const char *text)
{
    cfg->modelName = modelName;
    cfg->value.clear();
    cfg->kind = 0;
    cfg->temptint = calvex::libConfig().tempTint ? 1 : 0;
    cfg->ae = 1;
    cfg->raw = 0;
    cfg->god = 0;
    cfg->disableaf = 0;
    cfg->ispEnable = calvex::libConfig().ispEnable;
    cfg->cpulatency = calvex::libConfig().cpuLatency;
    cfg->usbblocksize = 100;
    cfg->tree.reset();
    cfg->zerocopy = calvex::libConfig().zeroCopy;
    if (!text || !*text)
        return;

    for (const std::string &item : split(text, ';')) {
        const auto parts = split(item, '=');
        // An item with a second '=', such as "ini=a=b", splits into three parts and is skipped
        // whole, so a value cannot contain '=' or ';'.
        if (parts.size() <= 2)
            applyItem(cfg, parts);
    }

    // With this flag the options above still count, but no tree is created, so reads fall back to
    // defaults and writes are dropped.
    if ((calvex::privateFlags() & PRIVFLAG_BYPASS) != 0)
        return;
    if (cfg->kind != 'e' && cfg->kind != 'i' && cfg->kind != 'j')
        return;
    calvex::logInfo("%s: %c, %s", "Implcfg", cfg->kind, cfg->value.c_str());
    if (cfg->kind == 'e') {
        // The EEPROM block is read at the first open.
        cfg->tree = std::make_unique<pt::ptree>();
    } else if (!cfg->value.empty()) {
        // The tree exists before the file is read, so a missing or unreadable file leaves an empty
        // tree that can still take writes.
        cfg->tree = std::make_unique<pt::ptree>();
        CfgFileRead(cfg->value.c_str(), cfg->kind, *cfg->tree);
    }
}
