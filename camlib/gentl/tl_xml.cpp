/*
 * Turns the XML description of a GenTL camera into a map of feature nodes and moves values between
 * those nodes and the device's registers. The TLXml constructor parses the text with libxml2,
 * indexes the named elements and builds a node for each known feature, merging in the register a
 * feature refers to. The read and write helpers then look a node up by name, take address, length
 * and byte order from it, and go through a caller-supplied transfer function. They answer
 * E_UNEXPECTED without a description and E_NOTIMPL when the feature is absent, so the description
 * has to be parsed before they are of use.
 */
#include "camlib/gentl/tl_xml.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "camlib/core/trace_log.h"

namespace calvex::gentl
{

namespace
{

// Answer for a transfer that succeeds but moves another number of bytes than requested. Its top
// bit is set, so callers that test for hr < 0 see a failure.
constexpr HRESULT kShortTransfer = static_cast<HRESULT>(0x800700EAu);

// Thrown by the number readers and caught in the TLXml constructor, so one malformed strict field,
// such as an Address without digits, discards the whole description and not just its node.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Elements with these tags can be features or the registers behind them. Any other element is
// treated as a container and searched for them.
const char *const kCandidateTags[] = {"Integer", "IntReg",  "Enumeration", "StringReg", "String",
                                      "Command", "Boolean", "Float",       "FloatReg"};

bool isCandidate(const xmlNode *n)
{
    if (n->type != XML_ELEMENT_NODE)
        return false;
    for (const char *tag : kCandidateTags) {
        if (std::strcmp(reinterpret_cast<const char *>(n->name), tag) == 0)
            return true;
    }
    return false;
}

// A feature tag and its register form share one kind, so a known integer feature may be written as
// Integer or as IntReg.
uint8_t kindOfTag(const char *tag)
{
    if (!std::strcmp(tag, "String") || !std::strcmp(tag, "StringReg"))
        return kNodeString;
    if (!std::strcmp(tag, "Integer") || !std::strcmp(tag, "IntReg"))
        return kNodeInteger;
    if (!std::strcmp(tag, "Float") || !std::strcmp(tag, "FloatReg"))
        return kNodeFloat;
    if (!std::strcmp(tag, "Command"))
        return kNodeCommand;
    if (!std::strcmp(tag, "Enumeration"))
        return kNodeEnum;
    if (!std::strcmp(tag, "Boolean"))
        return kNodeBool;
    return 0;
}

bool hasName(const xmlNode *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

// The element's Name attribute; false when it has none.
bool nodeName(const xmlNode *n, std::string *out)
{
    for (const xmlAttr *a = n->properties; a; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char *>(a->name), "Name") != 0)
            continue;
        // libxml2 accepts an attribute here because both structures begin with the same fields.
        // The result is a copy that must go to xmlFree. An empty Name still counts as present.
        xmlChar *v = xmlNodeGetContent(reinterpret_cast<const xmlNode *>(a));
        *out = v ? reinterpret_cast<const char *>(v) : "";
        xmlFree(v);
        return true;
    }
    return false;
}

// The casts keep bytes above 0x7F, as in UTF-8 text, from reaching isspace as negative values,
// which would be undefined. A text of blanks alone gives an empty string.
std::string trim(const std::string &s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string textOf(const xmlNode *n)
{
    xmlChar *v = xmlNodeGetContent(n);
    std::string s = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return trim(s);
}

// The first child element of that name.
const xmlNode *child(const xmlNode *n, const char *name)
{
    for (const xmlNode *c = n->children; c; c = c->next) {
        if (hasName(c, name))
            return c;
    }
    return nullptr;
}

// Leaves out untouched when the child is missing. A child that is present but empty gives true and
// an empty text, which the strict number readers then reject.
bool childText(const xmlNode *n, const char *name, std::string *out)
{
    const xmlNode *c = child(n, name);
    if (!c)
        return false;
    *out = textOf(c);
    return true;
}

// A decimal field: the whole text is an optionally signed decimal number.
uint32_t decimal(const std::string &text, const char *what)
{
    // strtoll alone would skip leading blanks and stop quietly at trailing text, so the characters
    // are checked first. "12ab", "0x10" and a lone "-" throw; "-1" passes and ends up as
    // 0xFFFFFFFF, its 32-bit two's complement form.
    const char *s = text.c_str();
    const char *digits = (*s == '-' || *s == '+') ? s + 1 : s;
    if (!*digits)
        throw ConversionError(std::string("bad decimal ") + what + ": " + text);
    for (const char *p = digits; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            throw ConversionError(std::string("bad decimal ") + what + ": " + text);
    }
    // strtoll reports overflow through errno but does not clear it on success, so an older ERANGE
    // would otherwise be taken for this call's.
    errno = 0;
    const long long v = std::strtoll(s, nullptr, 10);
    if (errno == ERANGE)
        throw ConversionError(std::string("decimal out of range ") + what + ": " + text);
    return static_cast<uint32_t>(v);
}

// A base-detected field (0x hexadecimal, leading 0 octal, else decimal). strict: a text
// without a leading number is a conversion error; otherwise it gives 0.
uint32_t detected(const std::string &text, bool strict, const char *what)
{
    const char *s = text.c_str();
    char *end = nullptr;
    // Base 0 picks the base from the prefix: "0x1F" gives 31, "010" gives 8 and "10" gives 10.
    // Parsing stops at the first character that does not fit, so "12ab" gives 12 even when strict.
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (end == s) {
        if (strict)
            throw ConversionError(std::string("bad number ") + what + ": " + text);
        return 0;
    }
    return static_cast<uint32_t>(v);
}

float floating(const std::string &text, bool strict, const char *what)
{
    const char *s = text.c_str();
    char *end = nullptr;
    const float v = std::strtof(s, &end);
    // Strict wants the number to fill the whole text, otherwise a leading number is enough:
    // "2.4um" throws when strict and gives 2.4 when not.
    if (end == s || (strict && *end)) {
        if (strict)
            throw ConversionError(std::string("bad float ") + what + ": " + text);
        return 0;
    }
    return v;
}

// The kinds whose register holds an integer, so that byte order and sign matter. Strings and
// floats ignore the Endianess and Sign fields.
bool hasRegisterLayout(uint8_t kind)
{
    return kind == kNodeInteger || kind == kNodeCommand || kind == kNodeEnum || kind == kNodeBool;
}

// Makes the nodes from the element tree. All names are indexed before the walk, because a pValue
// or pAddress may refer to an element further down the document. The index holds pointers into the
// libxml2 document, so a Builder must not be used once that is freed.
class Builder
{
public:
    Builder(TLXml &xml, const xmlNode *root) : xml_(xml) { index(root); }

    // Goes down through containers but not into candidates, so the children of a feature, such as
    // its EnumEntry elements, are left to checkNode.
    void walk(const xmlNode *n)
    {
        for (const xmlNode *c = n->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            if (isCandidate(c))
                candidate(c);
            else
                walk(c);
        }
    }

private:
    // The first candidate element of every name, in document order (the two name searches).
    void index(const xmlNode *n)
    {
        for (const xmlNode *c = n->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            if (isCandidate(c)) {
                std::string name;
                if (nodeName(c, &name))
                    byName_.emplace(name, c);
            } else {
                index(c);
            }
        }
    }

    // Null also for an element whose tag is not in kCandidateTags, since such elements are never
    // indexed. A reference to one then has no effect.
    const xmlNode *findElement(const std::string &name) const
    {
        const auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second;
    }

    // Takes the literal Value child of the named element. An element that has only a pValue gives
    // false, as references are not followed here.
    bool findValue(const std::string &name, std::string *out) const
    {
        const xmlNode *e = findElement(name);
        return e && childText(e, "Value", out);
    }

    // An element goes on to checkNode when its name is in TLKnownFeatures and its tag has the kind
    // listed there. Gain as an Integer passes, while Gain as a Float is logged and dropped. Names
    // outside the table are skipped without a log line.
    void candidate(const xmlNode *c)
    {
        std::string name;
        if (!nodeName(c, &name))
            return;
        const auto &known = TLKnownFeatures();
        const auto it = known.find(name);
        if (it == known.end())
            return;
        if (kindOfTag(reinterpret_cast<const char *>(c->name)) != it->second) {
            logInfo("%s: type mismatch, %s", "parse", name.c_str());
            return;
        }
        checkNode(c, it->second, name);
    }

    // Runs for the feature itself and again for its pValue target. Addresses add up: an Address of
    // 0x100 and a pAddress naming an element with Value 0x20 add 0x120 to the node. The other
    // fields are overwritten when present, so the target has the last word on length, byte order
    // and sign.
    void registerInfo(const xmlNode *e, TLNode &node)
    {
        std::string text;
        if (childText(e, "Address", &text))
            node.address += detected(text, true, "Address");
        if (childText(e, "pAddress", &text)) {
            std::string value;
            if (findValue(text, &value))
                node.address += detected(value, true, "pAddress");
        }
        if (node.kind != kNodeFloat && childText(e, "Length", &text))
            node.length = decimal(text, "Length");
        if (hasRegisterLayout(node.kind)) {
            if (childText(e, "Endianess", &text)) {
                // Any other text leaves the byte order found so far in place.
                if (text == "BigEndian")
                    node.endianness = 0;
                else if (text == "LittleEndian")
                    node.endianness = 1;
            }
            // Any text but "Signed" counts as unsigned.
            if (childText(e, "Sign", &text))
                node.isUnsigned = text == "Signed" ? 0 : 1;
        }
    }

    // An entry lacking its Name or its Value is left out of both lists, so entryNames[i] and
    // entryValues[i] stay a pair. TLWriteEnum relies on that.
    void enumEntries(const xmlNode *e, TLNode &node, bool hasDefault, uint32_t def)
    {
        for (const xmlNode *c = e->children; c; c = c->next) {
            if (!hasName(c, "EnumEntry"))
                continue;
            std::string entryName;
            std::string value;
            if (!nodeName(c, &entryName) || !childText(c, "Value", &value))
                continue;
            node.entryNames.push_back(entryName);
            node.entryValues.push_back(detected(value, false, "EnumEntry"));
        }
        if (hasDefault)
            node.def = def;
        else if (!node.entryValues.empty())
            node.def = node.entryValues[0];
        std::string text;
        node.current = childText(e, "Value", &text) ? decimal(text, "Value") : 0;
    }

    // Gathers the node in layers: presets for the kind, the element's own register fields, the
    // values of the kind, then the register behind pValue. The length is checked after that,
    // because the target may be what supplies it. An early return leaves this element out of the
    // map, and the rest of the description is still used.
    void checkNode(const xmlNode *e, uint8_t kind, const std::string &name)
    {
        TLNode node;
        node.name = name;
        node.kind = kind;
        // Little-endian and unsigned hold unless the element or its pValue target says otherwise.
        if (hasRegisterLayout(kind)) {
            node.endianness = 1;
            node.isUnsigned = 1;
        }
        if (kind == kNodeBool)
            node.onValue = 1;
        registerInfo(e, node);

        std::string text;
        std::string defText;
        // The default sits in an element of its own, named after the feature: for Gain it is the
        // Value of GainDef.
        const bool hasDef = findValue(name + "Def", &defText);
        switch (kind) {
        // Value and Inc must be plain decimal and throw otherwise. Max, Min and the default also
        // take hexadecimal, and give 0 when the text has no number.
        case kNodeInteger:
            if (childText(e, "Value", &text))
                node.value = decimal(text, "Value");
            if (childText(e, "Max", &text))
                node.max = detected(text, false, "Max");
            if (childText(e, "Min", &text))
                node.min = detected(text, false, "Min");
            if (childText(e, "Inc", &text))
                node.inc = decimal(text, "Inc");
            if (hasDef)
                node.def = detected(defText, false, "Def");
            break;
        case kNodeFloat:
            if (childText(e, "Value", &text))
                node.fvalue = floating(text, true, "Value");
            if (childText(e, "Max", &text))
                node.fmax = floating(text, false, "Max");
            if (childText(e, "Min", &text))
                node.fmin = floating(text, false, "Min");
            if (hasDef)
                node.fdef = floating(defText, false, "Def");
            break;
        case kNodeCommand:
            if (childText(e, "CommandValue", &text))
                node.commandValue = decimal(text, "CommandValue");
            break;
        case kNodeEnum:
            enumEntries(e, node, hasDef, hasDef ? detected(defText, false, "Def") : 0);
            break;
        case kNodeBool:
            if (childText(e, "OnValue", &text))
                node.onValue = static_cast<uint8_t>(detected(text, false, "OnValue"));
            if (childText(e, "OffValue", &text))
                node.offValue = static_cast<uint8_t>(detected(text, false, "OffValue"));
            if (hasDef)
                node.boolDefault = static_cast<uint8_t>(detected(defText, false, "Def"));
            break;
        default:
            break;
        }

        // One level is followed: a pValue inside the target is not looked at. A feature whose
        // pValue names a register with Address 0x200 and Length 2 has 0x200 added to its address
        // and takes length 2. A name that is not found changes nothing.
        if (childText(e, "pValue", &text)) {
            if (const xmlNode *target = findElement(text))
                registerInfo(target, node);
        }

        const char *tag = "checkNode";
        // TLReadString sizes its buffer from this length, so a string needs a length above 0 and
        // no larger than kMaxStringLength.
        if (kind == kNodeString) {
            if (node.length == 0) {
                logInfo("%s: %s, zero length", tag, name.c_str());
                return;
            }
            if (node.length > kMaxStringLength) {
                logInfo("%s: %s, bad length", tag, name.c_str());
                return;
            }
        } else if (kind != kNodeFloat) {
            // A length of 0 is taken as 4 bytes. The sizes accepted next are those
            // TLEncodeRegister and TLDecodeRegister can handle, so a length of 3 drops the
            // feature.
            if (node.length == 0)
                node.length = 4;
            if (node.length != 1 && node.length != 2 && node.length != 4 && node.length != 8) {
                logInfo("%s: %s, bad length", tag, name.c_str());
                return;
            }
        }
        if (kind == kNodeEnum) {
            const uint32_t count = static_cast<uint32_t>(node.entryValues.size());
            if (count == 0) {
                logInfo("%s: %s, enum empty", tag, name.c_str());
                return;
            }
            // current has to be below the number of entries: with 3 entries, 2 passes and 3 drops
            // the feature.
            if (node.current >= count) {
                logInfo("%s: %s, enum bad val, %u", tag, name.c_str(), node.current);
                return;
            }
            if (node.def >= count) {
                logInfo("%s: %s, enum bad default, %u", tag, name.c_str(), node.def);
                node.def = 0;
            }
        }
        // emplace does not replace, so when two elements of the same name get this far, the first
        // one in document order stays.
        xml_.nodes.emplace(name, std::move(node));
    }

    TLXml &xml_;
    std::unordered_map<std::string, const xmlNode *> byName_;
};

// libxml2 wants its global set-up done before several threads parse. call_once makes other
// constructors wait until the set-up has finished.
void initParserOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void logPortError(const char *tag, int32_t code)
{
    logInfo("%s: gcerr = %d", tag, code);
}

} // namespace

// Built on the first call, and concurrent first callers wait for it. The kind listed here is the
// one candidate() demands of the element's tag, so a feature missing from this table never gets a
// node, whatever the description contains.
const std::map<std::string, uint8_t> &TLKnownFeatures()
{
    static const std::map<std::string, uint8_t> table = [] {
        std::map<std::string, uint8_t> t;
        const auto add = [&t](uint8_t kind, std::initializer_list<const char *> names) {
            for (const char *n : names)
                t.emplace(n, kind);
        };
        add(kNodeString, {"DeviceModelName", "ClsName", "DeviceID", "DeviceUserID", "FPGAVersion",
                          "HardwareVersion", "ProductionDate"});
        add(kNodeFloat, {"PhysicalPixelWidth", "PhysicalPixelHeight"});
        add(kNodeCommand, {"DeviceReset", "ROIEnable", "SoftwareTrigger", "ResetCounter"});
        add(kNodeEnum, {"SensorType",
                        "PixelFormat",
                        "Binning",
                        "BinningMode",
                        "ConversionGain",
                        "ResetSeqTimestamp",
                        "IOLine",
                        "SupportedMode",
                        "GPIODir",
                        "IOFormat",
                        "InputActivation",
                        "TriggerSource",
                        "CounterSource",
                        "PWMSource",
                        "OutputMode",
                        "StrobeDelayMode",
                        "UARTLineMode",
                        "ExpoActiveMode",
                        "ExpoEvtActiveMode",
                        "InputState"});
        add(kNodeBool, {"TECEnable", "MechanicalShutter", "LowNoise", "LowPower", "DenoiseEnable",
                        "RealTime", "TailLight", "AntiShutter", "GlobalReset", "TriggerMode",
                        "SoftwareTriggerAlwaysEnable", "OutputInverter", "UARTEnable",
                        "OutputPause", "SequencerMode"});
        add(kNodeInteger, {"Uptime",
                           "SensorWidth",
                           "SensorHeight",
                           "WidthMax",
                           "HeightMax",
                           "BitRange",
                           "Width",
                           "Height",
                           "OffsetX",
                           "OffsetY",
                           "ExposureTime",
                           "Gain",
                           "BlackLevel",
                           "Heat",
                           "Fan",
                           "TECTarget",
                           "TecVoltage",
                           "Sharpen",
                           "DenoiseLevel",
                           "PowerConsumption",
                           "LightSource",
                           "SensorTemperature",
                           "ChamberTemperature",
                           "ChamberHumidity",
                           "HorizontalMultiROINumber",
                           "HorizontalMultiROISelector",
                           "HorizontalMultiROIOffset",
                           "HorizontalMultiROIWidth",
                           "VerticalMultiROINumber",
                           "VerticalMultiROISelector",
                           "VerticalMultiROIOffset",
                           "VerticalMultiROIHeight",
                           "AcquisitionFrameRate",
                           "MaxFrameRate",
                           "MinFrameRate",
                           "DebouncerTime",
                           "TriggerDelay",
                           "SoftwareTriggerDelay",
                           "BurstCounter",
                           "CounterValue",
                           "PWMFreq",
                           "PWMDutyRatio",
                           "StrobeDelayTime",
                           "StrobeDuration",
                           "UserValue",
                           "UARTBaudrate",
                           "ExpoStartLine",
                           "ExpoEndLine",
                           "OutputCounterValue",
                           "UserPulseHigh",
                           "UserPulseLow",
                           "UserPulseNumber",
                           "ExternalTriggerNumber",
                           "DebouncerTriggerNumber",
                           "EffectiveTriggerNumber",
                           "AutoExposureStep",
                           "ActualExposureTime",
                           "SequencerNumber",
                           "SequencerSelector",
                           "SequencerExposureTime",
                           "SequencerGain"});
        return t;
    }();
    return table;
}

// Codes from -1022 to -1002 select an entry of the table: -1005 gives index 17 and so 0x80070005.
// A code below -1022 becomes a huge number in the unsigned conversion, and -1001 gives 21, so both
// fall through to E_FAIL.
HRESULT TLErrorToHresult(int32_t code)
{
    static const uint32_t kTable[21] = {
        0x800700AA, 0x8007000E, 0x8007000E, 0x80070057, 0x80004005, 0x80070057, 0x80070057,
        0x80070057, 0x8000000A, 0x80070057, 0x80004005, 0x8001011F, 0x8007001F, 0x80070057,
        0x8000000A, 0x80070057, 0x80070057, 0x80070005, 0x800700AA, 0x80004001, 0x8000FFFF};
    const uint32_t index = static_cast<uint32_t>(code + 1022);
    if (index < 21)
        return static_cast<HRESULT>(kTable[index]);
    return E_FAIL;
}

// result is set to 0 after the whole walk has ended without an exception. A description in which
// no known feature was found still succeeds, with an empty map.
TLXml::TLXml(const char *text, size_t length)
{
    initParserOnce();
    const char *tag = "TLXml";
    // xmlReadMemory takes the size as an int, so a longer text is refused before the cast below
    // could change its length.
    if (!text || length > static_cast<size_t>(INT32_MAX)) {
        logInfo("%s: ex = %s", tag, "no text");
        return;
    }
    // Network access, entity substitution and DTD loading stay off; the reader's own depth
    // and size limits stay on.
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(length), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        logInfo("%s: ex = %s", tag, "xml parse failed");
        return;
    }
    logInfo("%s: read xml ok", tag);
    try {
        const xmlNode *root = xmlDocGetRootElement(doc);
        if (!root || !hasName(root, "RegisterDescription")) {
            logInfo("%s: ex = %s", tag, "no RegisterDescription");
        } else {
            // The Builder ends with this block, so its pointers into the document are gone before
            // xmlFreeDoc runs.
            Builder b(*this, root);
            b.walk(root);
            logInfo("%s: parse ok, %u", tag, static_cast<unsigned>(nodes.size()));
            result = 0;
        }
    } catch (const std::exception &e) {
        // Nodes stored before the throw go too, so a failed description does not show some of its
        // features.
        nodes.clear();
        logInfo("%s: ex = %s", tag, e.what());
    }
    // Reached after success and after a caught exception alike. The nodes hold copies of their
    // texts, so they outlive the document.
    xmlFreeDoc(doc);
}

bool TLHasNode(const TLXml *xml, const std::string &name)
{
    return xml && xml->nodes.count(name) != 0;
}

// The pointer leads into xml->nodes and is good as long as that entry exists. A null xml is
// treated like a missing feature.
const TLNode *TLFindNode(const TLXml *xml, const std::string &name)
{
    if (!xml)
        return nullptr;
    const auto it = xml->nodes.find(name);
    return it == xml->nodes.end() ? nullptr : &it->second;
}

// Answers with the Value parsed from the description and does not access the device.
HRESULT TLReadFloat(const TLXml *xml, const std::string &name, float *out)
{
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n)
        return E_NOTIMPL;
    *out = n->fvalue;
    return 0;
}

// size holds the wanted byte count on entry and the transferred count afterwards. Only negative
// codes are translated, and a result of 0 or more is passed on, so callers test for hr < 0 and
// compare the size themselves.
HRESULT TLReadPort(PGCReadPort fn, PORT_HANDLE port, uint64_t address, void *buffer, size_t *size)
{
    const int32_t r = fn(port, address, buffer, size);
    if (r < 0) {
        logPortError("TLReadPort", r);
        return TLErrorToHresult(r);
    }
    return r;
}

HRESULT TLWritePort(PGCWritePort fn, PORT_HANDLE port, uint64_t address, const void *buffer,
                    size_t *size)
{
    const int32_t r = fn(port, address, buffer, size);
    if (r < 0) {
        logPortError("TLWritePort", r);
        return TLErrorToHresult(r);
    }
    return r;
}

// Takes the bytes of value from the lowest up and places them from the front for little-endian or
// from the back for big-endian. 0x1234 with length 2 becomes 34 12 or 12 34. Bits beyond the
// length are cut off, so 0x1234 with length 1 leaves 34.
bool TLEncodeRegister(uint64_t value, uint32_t length, int32_t endianness, uint8_t *out)
{
    if (length != 1 && length != 2 && length != 4 && length != 8)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        out[endianness ? i : length - 1 - i] = byte;
    }
    return true;
}

// The result has 32 bits, so an 8-byte register gives its low half. For the big-endian bytes 00 00
// 00 00 12 34 56 78, low points at the fifth byte and the result is 0x12345678. Shorter registers
// are zero-extended, so a 1-byte FF gives 255.
bool TLDecodeRegister(const uint8_t *in, uint32_t length, int32_t endianness, uint32_t *out)
{
    if (length != 1 && length != 2 && length != 4 && length != 8)
        return false;
    const uint32_t n = length > 4 ? 4 : length;
    // The low bytes: the first n of a little-endian register, the last n of a big-endian one.
    const uint8_t *low = endianness ? in : in + (length - n);
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t byte = endianness ? low[i] : low[n - 1 - i];
        v |= byte << (8 * i);
    }
    *out = v;
    return true;
}

HRESULT TLReadString(const TLReadFn &read, const TLXml *xml, const std::string &name,
                     std::string *out)
{
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n)
        return E_NOTIMPL;
    // Filled with zeros, so bytes the transfer does not write end the text at the search below.
    std::string text(n->length, '\0');
    size_t size = n->length;
    const HRESULT hr = read(n->address, text.data(), &size);
    if (hr < 0) {
        logInfo("%s: addr = 0x%08x, hr = 0x%08x", "TLReadString", n->address,
                static_cast<unsigned>(hr));
        return hr;
    }
    // A size reported back never reaches past the buffer.
    if (size < text.size())
        text.resize(size);
    // The text ends at the first NUL, so padding in a fixed-size register is dropped: 41 42 00 00
    // gives "AB".
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    *out = std::move(text);
    return 0;
}

// offset is added to the node's address, which lets one node serve a row of registers. out is
// written only on success.
HRESULT TLReadIntegral(const TLReadFn &read, const TLXml *xml, const std::string &name,
                       uint32_t *out, uint64_t offset)
{
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n)
        return E_NOTIMPL;
    uint8_t buf[8] = {};
    // Has to come before the read, which may fill as many bytes as size says while buf holds 8.
    if (n->length > sizeof(buf))
        return E_INVALIDARG;
    size_t size = n->length;
    const HRESULT hr = read(static_cast<uint64_t>(n->address) + offset, buf, &size);
    if (hr < 0) {
        logInfo("%s: %s, hr = 0x%08x", "TLReadIntegral", name.c_str(), static_cast<unsigned>(hr));
        return hr;
    }
    // Decoding a partly filled buffer would give a plausible but wrong number, so a count that
    // differs from the register length is an error.
    if (size != n->length) {
        logInfo("%s: %s, outlen = %u, length = %u", "TLReadIntegral", name.c_str(),
                static_cast<unsigned>(size), n->length);
        return kShortTransfer;
    }
    if (!TLDecodeRegister(buf, n->length, n->endianness, out))
        return E_INVALIDARG;
    return 0;
}

// The common end of the integer writes: encodes value in the node's length and byte order, then
// writes it at address plus offset. A length the encoder does not take gives E_INVALIDARG before
// the device is touched. Success is always 0, even when write answers a positive code.
HRESULT WriteIntegral(const TLWriteFn &write, const TLNode &node, uint64_t value, uint64_t offset)
{
    uint8_t buf[8] = {};
    if (!TLEncodeRegister(value, node.length, node.endianness, buf))
        return E_INVALIDARG;
    size_t size = node.length;
    const char *tag = "WriteIntegral";
    const unsigned long long v = value;
    const HRESULT hr = write(static_cast<uint64_t>(node.address) + offset, buf, &size);
    if (hr < 0) {
        logInfo("%s: %s, hr = 0x%08x, val = %llu", tag, node.name.c_str(),
                static_cast<unsigned>(hr), v);
        return hr;
    }
    if (size == node.length) {
        logInfo("%s: %s, ok, val = %llu", tag, node.name.c_str(), v);
        return 0;
    }
    logInfo("%s: %s, outlen = %u, inlen = %u, val = %llu", tag, node.name.c_str(),
            static_cast<unsigned>(size), node.length, v);
    return kShortTransfer;
}

HRESULT TLWriteIntegral(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                        uint64_t value)
{
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n) {
        logInfo("%s: notimpl, %s", "TLWriteIntegral", name.c_str());
        return E_NOTIMPL;
    }
    return WriteIntegral(write, *n, value, 0);
}

// The value is widened with its sign before it becomes unsigned, so a negative number fills a
// register of any size correctly: -1 in an 8-byte register is written as eight FF bytes, not four.
HRESULT TLWriteIntegral(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                        int32_t value, uint64_t offset)
{
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n) {
        logInfo("%s: notimpl, %s", "TLWriteIntegral", name.c_str());
        return E_NOTIMPL;
    }
    return WriteIntegral(write, *n, static_cast<uint64_t>(static_cast<int64_t>(value)), offset);
}

// Looks the entry up by its exact name and writes the value paired with it, not its position in
// the list. An unknown entry and a node that is not an enumeration both give E_INVALIDARG, and
// nothing is written.
HRESULT TLWriteEnum(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                    const std::string &entry)
{
    const char *tag = "TLWriteEnum";
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n) {
        logInfo("%s: notimpl, %s", tag, name.c_str());
        return E_NOTIMPL;
    }
    if (n->kind == kNodeEnum) {
        for (size_t i = 0; i < n->entryNames.size(); ++i) {
            if (n->entryNames[i] == entry)
                return WriteIntegral32(write, *n, n->entryValues[i]);
        }
    }
    logInfo("%s: invalidarg, %s", tag, name.c_str());
    return E_INVALIDARG;
}

// Writes the node's own on or off value, which need not be 1 and 0: with an OnValue of 2 in the
// description, true writes 2.
HRESULT TLWriteBool(const TLWriteFn &write, const TLXml *xml, const std::string &name, bool on)
{
    const char *tag = "TLWriteBool";
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n) {
        logInfo("%s: notimpl, %s", tag, name.c_str());
        return E_NOTIMPL;
    }
    if (n->kind != kNodeBool) {
        logInfo("%s: invalidarg, %s", tag, name.c_str());
        return E_INVALIDARG;
    }
    return WriteIntegral8(write, *n, on ? n->onValue : n->offValue);
}

// Triggers the command by writing the CommandValue from the description to its register. Other
// kinds are refused, since their commandValue was never filled from the description.
HRESULT TLWriteCommand(const TLWriteFn &write, const TLXml *xml, const std::string &name)
{
    const char *tag = "TLWriteCommand";
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n) {
        logInfo("%s: notimpl, %s", tag, name.c_str());
        return E_NOTIMPL;
    }
    if (n->kind != kNodeCommand) {
        logInfo("%s: invalidarg, %s", tag, name.c_str());
        return E_INVALIDARG;
    }
    return WriteIntegral32(write, *n, n->commandValue);
}

// Sends the caller's bytes unchanged to the node's address. Length and byte order come from the
// caller and not from the node, so multi-byte values must already be in the device's order.
HRESULT TLWriteData(const TLWriteFn &write, const TLXml *xml, const std::string &name,
                    const void *data, uint32_t length)
{
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = TLFindNode(xml, name);
    if (!n)
        return E_NOTIMPL;
    const char *tag = "TLWriteData";
    size_t size = length;
    const HRESULT hr = write(n->address, data, &size);
    if (hr < 0) {
        logInfo("%s: %s, hr = 0x%08x, length = %u", tag, name.c_str(), static_cast<unsigned>(hr),
                length);
        return hr;
    }
    if (size == length) {
        logInfo("%s: %s, ok, length = %u", tag, name.c_str(), length);
        return 0;
    }
    logInfo("%s: %s, outlen = %u, length = %u", tag, name.c_str(), static_cast<unsigned>(size),
            length);
    return kShortTransfer;
}

} // namespace calvex::gentl
