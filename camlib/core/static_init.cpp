/*
 * Carries the library from load to unload. StaticInit builds the lookup tables, lets InitDll find
 * the log, record the processor facts and read the configuration, and only then fills and scales
 * the model table. The steps share the flag word g_privateFlags: the letters in the log's file
 * name set bits first, and the configuration file may change them afterwards, so the later step
 * wins. Configuration values land in LibConfig, the two lost values and that word. The file
 * helpers open through the current SysEnv, so InitDll installs it before calling them.
 */
#include "camlib/core/static_init.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/lens_table.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/load_tables.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/core/sys_env.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_table.h"

using boost::property_tree::ptree;
using calvex::g_privateFlags;

namespace {

constexpr const char kInitTag[] = "InitDll";
constexpr const char kCfgTag[] = "DllCfg";
// The order here is the search order of FindLogFile. OpenLogFile gives each letter its meaning:
// 'a' picks the open mode, and the other three each set one flag bit.
constexpr const char kLogLetters[] = "aglx";
// Cleared as a group whenever a single level is chosen, so that an earlier level does not stay set
// beside the new one.
constexpr uint32_t kLevelBits = PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE;
constexpr size_t kMaxLine = 255;
constexpr char kGovernorDir[] = "/sys/devices/system/cpu";
constexpr char kGovernor0[] = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";

// Clears first and sets second, so a bit named in both arguments ends up set; callers use this to
// replace one choice within a group. The load and the store are separate operations, so an update
// by another thread between them would be lost: callers must be the only writer at that time.
void setFlags(uint32_t set, uint32_t clear)
{
    const uint32_t word = g_privateFlags.load(std::memory_order_relaxed);
    g_privateFlags.store((word & ~clear) | set, std::memory_order_relaxed);
}

// "<path up to and including its last dot><tail>", or empty when the path has no dot.
std::string besideLibrary(const std::string& libraryPath, const std::string& tail)
{
    // The last dot is kept and what follows it is replaced: "/opt/lib/libcam.so" with the tail
    // "ini" gives "/opt/lib/libcam.ini", and with "aglog" it gives "/opt/lib/libcam.aglog".
    const size_t dot = libraryPath.rfind('.');
    if (dot == std::string::npos)
        return {};
    return libraryPath.substr(0, dot + 1) + tail;
}

// The result points into path and is valid only while that string lives and is unchanged, so do
// not pass a temporary and keep the pointer. A path without a slash is returned whole.
const char* fileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void cutLineEnd(std::string& line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
}

// Reads one line of at most kMaxLine characters (the rest of a longer line is dropped).
bool readLine(FILE* file, std::string& line)
{
    line.clear();
    // An int rather than a char, so that a byte of 0xFF stays distinct from EOF.
    int c;
    while ((c = fgetc(file)) != EOF) {
        if (c == '\n')
            return true;
        // Characters past the limit are still consumed up to the newline, so the next call starts
        // at the next real line and not in the middle of this one.
        if (line.size() < kMaxLine)
            line.push_back(static_cast<char>(c));
    }
    // A last line without a newline still counts as a line. False therefore means that the file
    // has ended, while an empty line inside the file returns true with an empty string.
    return !line.empty();
}

// find looks at direct children only and takes the key literally, so a key inside an ini section
// is not found and a dot in a key is no path separator.
std::optional<std::string> topValue(const ptree& tree, const char* key)
{
    const auto it = tree.find(key);
    if (it == tree.not_found())
        return std::nullopt;
    return it->second.data();
}

// The whole text as one number of type T, by the standard stream conversion (so "-3" read
// as unsigned wraps around); blanks around it are allowed.
template <class T>
std::optional<T> parseWhole(const std::string& text)
{
    // The stream reads decimal only: "0x10" yields 0 and stops at the 'x', so the end-of-text
    // check below rejects it. "1.5" is rejected in the same way for a whole-number T. Empty text
    // and a number too large for T fail in the extraction itself.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    if (in.fail())
        return std::nullopt;
    in >> std::ws;
    // Tests eof and not fail, because skipping blanks on a stream that is already at its end may
    // set the fail bit although the number was read correctly.
    if (!in.eof())
        return std::nullopt;
    return value;
}

bool equalsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Levels 1 to 4 replace the current level. The hidden value clears nothing and only adds its bits,
// and 0 leaves the level as it was, which is verbose once a log file has been opened.
void applyLogLevel(uint32_t level)
{
    switch (level) {
    case 1:
        setFlags(PRIVFLAG_LOG_ERROR, kLevelBits);
        break;
    case 2:
        setFlags(PRIVFLAG_LOG_DEBUG, kLevelBits);
        break;
    case 3:
    case 4:
        setFlags(PRIVFLAG_LOG_VERBOSE, kLevelBits);
        break;
    case calvex::kHiddenLogValue:
        setFlags(PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_TRANSFER, 0);
        break;
    default:
        break; // 0 and any other number change nothing
    }
}

void readLogLevel(const ptree& tree)
{
    const auto text = topValue(tree, "LogLevel");
    if (!text)
        return;
    // A number is tried first, and the words are compared only when the text is not entirely a
    // decimal number. The hexadecimal spelling needs its own comparison below for that reason;
    // text that matches nothing leaves the level alone.
    if (const auto number = parseWhole<uint32_t>(*text)) {
        applyLogLevel(*number);
        return;
    }
    if (equalsNoCase(*text, "error"))
        applyLogLevel(1);
    else if (equalsNoCase(*text, "debug"))
        applyLogLevel(2);
    else if (equalsNoCase(*text, "verbose"))
        applyLogLevel(3);
    else if (equalsNoCase(*text, "0x5e9a17"))
        applyLogLevel(calvex::kHiddenLogValue);
}

// An absent or empty key leaves target at its present value, so the default in LibConfig stands,
// and nothing is logged.
void readBool(const ptree& tree, const char* key, bool& target, const char* fmt)
{
    if (const auto v = IniGetBool(tree, key)) {
        target = *v;
        calvex::logInfo(fmt, kCfgTag, static_cast<int>(*v));
    }
}

// The value is clamped before it is narrowed, so max must not exceed 65535 or the cast would drop
// high bits.
void readNumber16(const ptree& tree, const char* key, uint32_t min, uint32_t max,
                  uint16_t& target, const char* fmt)
{
    if (const auto v = IniGetNumber(tree, key, min, max)) {
        target = static_cast<uint16_t>(*v);
        calvex::logInfo(fmt, kCfgTag, target);
    }
}

void readLost(const ptree& tree, const char* key, std::atomic<uint16_t>& target,
              const char* fmt)
{
    // Goes through a plain local because readNumber16 cannot write to an atomic. When the key is
    // absent, the value just loaded is stored back unchanged.
    uint16_t value = target.load();
    readNumber16(tree, key, 0, 10000, value, fmt);
    target.store(value);
}

// The keys in their fixed order; each value taken is logged under "DllCfg".
void applyConfig(const ptree& tree)
{
    calvex::LibConfig& cfg = calvex::mutableLibConfig();
    constexpr uint32_t kAny = UINT32_MAX;

    // Goes first so that the configured level is already in the flag word when the keys below log
    // their values.
    readLogLevel(tree);
    // Zero is stored but neither logged nor turned into a flag, and it does not clear a flag that
    // is already set. LogLut follows the same pattern.
    if (const auto v = IniGetNumber(tree, "LogDefect", 0, kAny)) {
        cfg.logDefect = *v;
        if (*v) {
            setFlags(PRIVFLAG_LOG_DEFECT, 0);
            calvex::logInfo("%s: LogDefect = %u", kCfgTag, *v);
        }
    }
    if (const auto v = IniGetNumber(tree, "LogLut", 0, kAny)) {
        cfg.logLut = *v;
        if (*v) {
            setFlags(PRIVFLAG_LOG_LUT, 0);
            calvex::logInfo("%s: LogLut = %u", kCfgTag, *v);
        }
    }
    // Any value other than the unlock number is ignored without a log line. Clearing the bit works
    // only because InitDll set it before reading the configuration.
    if (const auto v = IniGetNumber(tree, "DisableSIMD", 0, kAny); v && *v == calvex::kUnlockValue) {
        setFlags(0, PRIVFLAG_SIMD);
        calvex::logInfo("%s: DisableSIMD", kCfgTag);
    }
    if (const auto v = IniGetNumber(tree, "DisableIPP", 0, kAny); v && *v == calvex::kUnlockValue) {
        setFlags(0, PRIVFLAG_IPP);
        calvex::logInfo("%s: DisableIPP", kCfgTag);
    }
    if (const auto v = IniGetSigned(tree, "IspEnable", -1, 1)) {
        cfg.ispEnable = *v;
        calvex::logInfo("%s: IspEnable = %d", kCfgTag, *v);
    }
    if (const auto v = IniGetSigned(tree, "CpuLatency", INT32_MIN, INT32_MAX)) {
        cfg.cpuLatency = *v;
        // The log line uses the name CpuPolicy and prints the value as unsigned, so a setting of
        // -1 appears as 4294967295.
        calvex::logInfo("%s: CpuPolicy = %u", kCfgTag, static_cast<uint32_t>(*v));
    }
    readBool(tree, "EnableDefect", cfg.enableDefect, "%s: Defect = %d");
    readBool(tree, "ZeroPadding", cfg.zeroPadding, "%s: ZeroPadding = %d");
    // Values out of range are clamped, not refused: 1 becomes 2 and 5000 becomes 1024.
    if (const auto v = IniGetNumber(tree, "FrontEnd", 2, 1024)) {
        cfg.frontEnd = *v;
        calvex::logInfo("%s: frontend = %d", kCfgTag, static_cast<int>(*v));
    }
    if (const auto v = IniGetNumber(tree, "BackEnd", 2, 1024)) {
        cfg.backEnd = *v;
        calvex::logInfo("%s: backend = %d", kCfgTag, static_cast<int>(*v));
    }
    if (const auto v = IniGetNumber(tree, "RealTime", 0, 2)) {
        cfg.realTime = *v;
        calvex::logInfo("%s: realtime = %d", kCfgTag, static_cast<int>(*v));
    }
    readBool(tree, "IspGamma", cfg.ispGamma, "%s: IspGamma = %d");
    readBool(tree, "IspMatrix", cfg.ispMatrix, "%s: IspMatrix = %d");
    readBool(tree, "IspWB", cfg.ispWB, "%s: IspWB = %d");
    readBool(tree, "PipelineMatrix", cfg.pipelineMatrix, "%s: PipelineMatrix = %d");
    readBool(tree, "PipelineWB", cfg.pipelineWB, "%s: PipelineWB = %d");
    readBool(tree, "ThisMatrix", cfg.thisMatrix, "%s: ThisMatrix = %d");
    readBool(tree, "TempTint", cfg.tempTint, "%s: TempTint = %d");
    if (const auto v = IniGetNumber(tree, "FlushTriggerSync", 0, kAny)) {
        cfg.flushTriggerSync = *v;
        calvex::logInfo("%s: FlushTriggerSync = %u", kCfgTag, *v);
    }
    // Applied to the model table once it is filled (ApplyUsbBlockSizeScale); reported here.
    if (const auto v = IniGetNumber(tree, "UsbBlockSize", 10, 1000)) {
        cfg.usbBlockSize = *v;
        if (*v != 100)
            calvex::logInfo("%s: %u", "CfgUsbBlockSize", *v);
    }
    if (const auto v = IniGetBool(tree, "DumpGenTL")) {
        cfg.dumpGenTL = *v;
        // Sets or clears, unlike LogDefect, so a false here cancels the bit that an 'x' in the
        // log's file name turned on. GigeDebug is handled the same way.
        setFlags(*v ? PRIVFLAG_DUMP_GENTL : 0, *v ? 0 : PRIVFLAG_DUMP_GENTL);
        calvex::logInfo("%s: DumpGenTL = %d", kCfgTag, static_cast<int>(*v));
    }
    readNumber16(tree, "GvcpRetry", 2, 8, cfg.gvcpRetry, "%s: GvcpRetry = %hu");
    readNumber16(tree, "GvcpTimeout", 3, 75, cfg.gvcpTimeout, "%s: GvcpTimeout = %hu");
    readNumber16(tree, "GvcpResendTrigger", 0, 10, cfg.gvcpResendTrigger,
                 "%s: GvcpResendTrigger = %hu");
    readNumber16(tree, "GvspWaitPercent", 0, 100, cfg.gvspWaitPercent,
                 "%s: GvspWaitPercent = %hu");
    readLost(tree, "GvcpLost", calvex::g_gvcpLost, "%s: GvcpLost = %hu");
    readLost(tree, "GvspLost", calvex::g_gvspLost, "%s: GvspLost = %hu");
    if (const auto v = IniGetBool(tree, "GigeDebug")) {
        cfg.gigeDebug = *v;
        setFlags(*v ? PRIVFLAG_GIGE_DEBUG : 0, *v ? 0 : PRIVFLAG_GIGE_DEBUG);
        calvex::logInfo("%s: GigeDebug = %d", kCfgTag, static_cast<int>(*v));
    }
    readBool(tree, "ZeroCopy", cfg.zeroCopy, "%s: ZeroCopy = %d");
    readBool(tree, "CpuPerformance", cfg.cpuPerformance, "%s: CpuPerformance = %d");
}

// Reads the configuration file; a file that exists but cannot be read or parsed applies no
// key and is reported.
void readConfigFile(const calvex::SysEnv& env, const std::string& path)
{
    FILE* file = env.openFile(path, "r");
    if (!file) {
        // A missing file is the normal case and stays silent; any other open error is reported.
        // errno has to be read before another call can overwrite it.
        if (errno != ENOENT)
            calvex::logError("%s: err = %s: %s", kInitTag, path.c_str(), strerror(errno));
        return;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    fclose(file);

    ptree tree;
    try {
        std::istringstream in(text);
        // The whole text is parsed before any key is applied, so a syntax error or a duplicated
        // key leaves the configuration entirely untouched instead of half applied. The catch also
        // keeps the parser's exception from escaping into the loader.
        boost::property_tree::ini_parser::read_ini(in, tree);
    } catch (const std::exception& e) {
        calvex::logError("%s: err = %s", kInitTag, e.what());
        return;
    }
    applyConfig(tree);
}

// Writes "performance" straight into every cpu*/cpufreq/scaling_governor. No shell and no
// child process: load code runs inside the host program. Failures are ignored.
void setPerformanceGovernor(const calvex::SysEnv& env)
{
    static constexpr char kPerformance[] = "performance\n";
    for (const std::string& name : env.listDir(kGovernorDir)) {
        // The prefix also lets through directories such as "cpufreq" and "cpuidle"; they have no
        // governor file at the path built below, so their open fails and they are skipped.
        if (name.compare(0, 3, "cpu") != 0)
            continue;
        const std::string path =
            std::string(kGovernorDir) + "/" + name + "/cpufreq/scaling_governor";
        const int fd = env.openFd(path, O_WRONLY | O_TRUNC);
        if (fd < 0)
            continue;
        if (write(fd, kPerformance, sizeof kPerformance - 1) < 0) {
            // ignored, as every governor failure
        }
        close(fd);
    }
}

// Tries the plain "log" name first, then names with one to four letters, shortest first: at most 1
// + 4 + 12 + 24 + 24 = 65 opens. When several logs exist, the first in this order is used and the
// others are not touched.
void findLog(const std::string& libraryPath)
{
    if (OpenLogFile(libraryPath, ""))
        return;
    for (int depth = 1; depth <= 4; ++depth) {
        if (FindLogFile(kLogLetters, "", depth, libraryPath))
            return;
    }
}

} // namespace

bool OpenLogFile(const std::string& libraryPath, const std::string& letters)
{
    const std::string path = besideLibrary(libraryPath, letters + "log");
    if (path.empty())
        return false;
    const bool append = letters.find('a') != std::string::npos;
    // No O_CREAT: only a log the user created is used.
    const int fd = calvex::currentSysEnv().openFd(path, O_WRONLY | (append ? O_APPEND : O_TRUNC));
    if (fd < 0)
        return false;
    // On success the stream owns fd; on failure fd is still ours and must be closed here. Mode "w"
    // does not truncate through fdopen, as O_TRUNC already did that in the open.
    FILE* file = fdopen(fd, append ? "a" : "w");
    if (!file) {
        close(fd);
        return false;
    }
    uint32_t set = PRIVFLAG_LOG_VERBOSE;
    for (const char letter : letters) {
        if (letter == 'g')
            set |= PRIVFLAG_LOG_TRANSFER;
        else if (letter == 'l')
            set |= PRIVFLAG_LOG_LOCALTIME;
        else if (letter == 'x')
            set |= PRIVFLAG_DUMP_GENTL;
    }
    // Clears every bit that a file name can control before setting the chosen ones, so the flags
    // reflect this name alone. The stream is not closed here: it is handed to installFileLog on
    // the next line.
    setFlags(set, kLevelBits | PRIVFLAG_LOG_TRANSFER | PRIVFLAG_LOG_LOCALTIME |
                      PRIVFLAG_DUMP_GENTL);
    calvex::installFileLog(file, static_cast<uint32_t>(calvex::logClock().monotonicMs()));
    return true;
}

bool FindLogFile(const std::string& letters, const std::string& prefix, int depth,
                 const std::string& libraryPath)
{
    if (depth == 0)
        return !prefix.empty() && OpenLogFile(libraryPath, prefix);
    // Each step moves one letter from letters to prefix, so no letter repeats within a name. For
    // "aglx" at depth 2 the order is ag, al, ax, ga, gl and so on; the recursion reaches depth 0
    // with the finished name and tries to open it there.
    for (size_t p = 0; p < letters.size(); ++p) {
        std::string rest = letters;
        rest.erase(p, 1);
        if (FindLogFile(rest, prefix + letters[p], depth - 1, libraryPath))
            return true;
    }
    return false;
}

// Clamping applies only to text that parses. For a range of 2 to 8, "20" gives 8, and "-3" wraps
// to 4294967293 and also gives 8, but "5000000000" does not fit the type and gives no value.
std::optional<uint32_t> IniGetNumber(const ptree& tree, const char* key, uint32_t min,
                                     uint32_t max)
{
    const auto text = topValue(tree, key);
    if (!text)
        return std::nullopt;
    const auto v = parseWhole<uint32_t>(*text);
    if (!v)
        return std::nullopt;
    return *v < min ? min : *v > max ? max : *v;
}

// Parses as signed, so a negative number keeps its sign and is clamped to min: "-7" in the range
// -1 to 1 gives -1.
std::optional<int32_t> IniGetSigned(const ptree& tree, const char* key, int32_t min,
                                    int32_t max)
{
    const auto text = topValue(tree, key);
    if (!text)
        return std::nullopt;
    const auto v = parseWhole<int32_t>(*text);
    if (!v)
        return std::nullopt;
    return *v < min ? min : *v > max ? max : *v;
}

std::optional<bool> IniGetBool(const ptree& tree, const char* key)
{
    const auto text = topValue(tree, key);
    if (!text || text->empty())
        return std::nullopt;
    // Any nonzero integer is true, so "2" and "-1" both switch on. Other text is true only when it
    // is exactly "true"; "yes" or "True" gives false, not an empty result, and so overrides the
    // default.
    if (const auto v = parseWhole<int32_t>(*text))
        return *v != 0;
    return *text == "true";
}

std::string ReadKeyValue(const char* path, const char* key)
{
    FILE* file = calvex::currentSysEnv().openFile(path, "r");
    if (!file)
        return {};
    std::string line, value;
    const size_t keyLen = strlen(key);
    while (readLine(file, line)) {
        // This is a prefix test and the first match ends the search, so key must not be the
        // beginning of an earlier, different line.
        if (line.compare(0, keyLen, key) != 0)
            continue;
        // The second ':'-separated piece, leading blanks skipped.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const size_t end = line.find(':', colon + 1);
            // "MemTotal:       16384 kB" gives "16384 kB". Text after a second ':' is dropped. If
            // only blanks follow the colon, the erase below removes everything and the value is
            // empty.
            value = line.substr(colon + 1, end == std::string::npos ? end : end - colon - 1);
            value.erase(0, value.find_first_not_of(" \t"));
            cutLineEnd(value);
        }
        break;
    }
    fclose(file);
    return value;
}

std::string ReadFirstLine(const char* path)
{
    FILE* file = calvex::currentSysEnv().openFile(path, "r");
    if (!file)
        return {};
    std::string line;
    readLine(file, line);
    fclose(file);
    cutLineEnd(line);
    return line;
}

void InitDll(const calvex::SysEnv& env, const calvex::CpuFacts& cpu, calvex::Clock& clock)
{
    // Both must be in place before findLog: OpenLogFile opens through the current environment and
    // takes its start time from the log clock.
    calvex::setCurrentSysEnv(&env);
    calvex::setLogClock(&clock);

    const std::optional<std::string> libraryPath = env.libraryPath();
    // Without a library path there is no name to derive, so both the log search and the
    // configuration file are skipped; the rest of the load still runs.
    if (libraryPath)
        findLog(*libraryPath);

    // Processor and kernel facts. The optimised-primitives switch stays on: the project's
    // own code serves it.
    calvex::LoadFacts& facts = calvex::mutableLoadFacts();
    facts.ssse3 = cpu.ssse3;
    facts.sse41 = cpu.sse41;
    facts.avx2 = cpu.avx2;
    // Must come before readConfigFile, or DisableSIMD and DisableIPP would be undone here.
    setFlags(PRIVFLAG_SIMD | PRIVFLAG_IPP, 0);
    facts.onlineCpus = cpu.onlineCpus;
    std::string sysname, release;
    const bool haveUname = env.uname(sysname, release);
    int major = 0, minor = 0, patch = 0;
    // All three numbers are required; a release such as "6.1" leaves them at zero, and zero copy
    // then counts as unsupported. "5.15.0-91-generic" parses as 5, 15, 0.
    if (!haveUname || sscanf(release.c_str(), "%d.%d.%d", &major, &minor, &patch) != 3)
        major = minor = patch = 0;
    // True from kernel 4.6 on: 4.5 fails the minor test, while 5.0 passes on the major number
    // alone.
    facts.zeroCopySupported = major > 4 || (major == 4 && minor > 5);

    // System information: written whenever a log is open, whatever the level.
    if (libraryPath)
        LogFormat("sdk: %s, %s", fileName(*libraryPath), calvex::kSdkVersion);
    else
        LogFormat("sdk: %s", calvex::kSdkVersion);
    if (const auto exe = env.selfExe())
        LogFormat("exe: %s", fileName(*exe));
    std::string cpuName = ReadKeyValue("/proc/cpuinfo", "model name");
    if (cpuName.empty())
        cpuName = ReadKeyValue("/proc/cpuinfo", "vendor_id");
    if (!cpuName.empty())
        LogFormat("cpu: %s", cpuName.c_str());
    LogFormat("cpu: %u", static_cast<unsigned>(facts.onlineCpus));
    LogFormat("mem: %s", ReadKeyValue("/proc/meminfo", "MemTotal").c_str());
    if (haveUname)
        LogFormat("os: %s %s", sysname.c_str(), release.c_str());
    LogFormat("arch: x64, %d.%d.%d", major, minor, patch);
    // Read before the configuration file, so these lines show the switches as the load set them; a
    // later DisableSIMD or DisableIPP appears in its own DllCfg line.
    const uint32_t flags = calvex::privateFlags();
    LogMessage("simd: %s", (flags & PRIVFLAG_SIMD) ? "true" : "false");
    LogMessage("ipp: %s", (flags & PRIVFLAG_IPP) ? "true" : "false");
    LogMessage("zerocopy: %s", facts.zeroCopySupported ? "support" : "not support");

    if (libraryPath) {
        const std::string iniPath = besideLibrary(*libraryPath, "ini");
        if (!iniPath.empty())
            readConfigFile(env, iniPath);
    }

    // Read again because the configuration may have changed the level. The most detailed level is
    // tested first, since more than one level bit can be set after the hidden value.
    const uint32_t level = calvex::privateFlags();
    if (level & PRIVFLAG_LOG_VERBOSE)
        LogMessage("log: verbose");
    else if (level & PRIVFLAG_LOG_DEBUG)
        LogMessage("log: debug");
    else if (level & PRIVFLAG_LOG_ERROR)
        LogMessage("log: error");
    else
        LogMessage("log: none");

    std::string governor = ReadFirstLine(kGovernor0);
    calvex::logInfo("%s: governor = %s", kInitTag, governor.c_str());
    // An empty governor means the file could not be read or its first line was empty, and then
    // nothing is written. After the write it is read back, so the second log line shows what the
    // kernel accepted and not what was asked for.
    if (calvex::libConfig().cpuPerformance && !governor.empty()) {
        setPerformanceGovernor(env);
        governor = ReadFirstLine(kGovernor0);
        calvex::logInfo("%s: governor = %s", kInitTag, governor.c_str());
    }
}

void StaticInit(const calvex::SysEnv& env, const calvex::CpuFacts& cpu, calvex::Clock& clock)
{
    const long page = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, and 4096 is used then.
    calvex::mutableLoadFacts().pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096u;
    // The GenICam names and the lens table are constant data; the two lookup tables are
    // built here so that no frame pays for it.
    (void)calvex::lensTable();
    (void)calvex::lumaTables();
    (void)calvex::yuvTables();
    // InitDll must precede the scaling below, because the block size comes from the configuration
    // file, and RegisterModels must precede it too, because the scale is applied to a filled
    // table.
    InitDll(env, cpu, clock);
    RegisterModels();
    ApplyUsbBlockSizeScale(calvex::libConfig().usbBlockSize);
}

void StaticInit()
{
    // The probe with the vector cap in force, so the vector features the load records are
    // those the kernels use.
    StaticInit(calvex::realSysEnv(), calvex::algo::hostCpuFacts(), calvex::systemClock());
}

void StaticFini() { calvex::runShutdownHooks(); }

namespace calvex {

// Undoes what InitDll and the configuration wrote, so that a following test load starts from the
// defaults. The two lost values live outside LibConfig and need their own reset.
void resetLoadStateForTests()
{
    closeFileLogForTests();
    setLogSink(nullptr, 0);
    g_privateFlags.store(0, std::memory_order_relaxed);
    mutableLibConfig() = LibConfig{};
    mutableLoadFacts() = LoadFacts{};
    g_gvcpLost.store(0);
    g_gvspLost.store(0);
    setCurrentSysEnv(nullptr);
    setLogClock(nullptr);
}

} // namespace calvex
