#pragma once
// What the library does when the dynamic loader maps and unmaps it: find and open the trace
// log beside the library, read the configuration file beside it, log the system facts,
// probe the processor and kernel, build the load-time tables and fill the model table; at
// unload, stop the process-wide threads.
//
// Load runs from the library's first initialiser, before the dynamic initialisers of its
// other files: everything it reaches must use constant-initialised data or function-local
// statics.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace calvex {

class Clock;
class SysEnv;
struct CpuFacts;

// The version text of the "sdk:" line.
constexpr const char kSdkVersion[] = "57.27501.20250112";
// A configuration value that unlocks DisableSIMD / DisableIPP. A fixed number, kept as it is
// known; not access control.
constexpr uint32_t kUnlockValue = 40718263;
// The "LogLevel" value that also turns on transfer tracing (decimal, or the text "0x5e9a17").
constexpr uint32_t kHiddenLogValue = 0x5e9a17;

// Returns the process to its state before load: flag word 0, no log (a log opened by load
// is closed), default configuration and facts, real environment and clock. Tests only.
void resetLoadStateForTests();

} // namespace calvex

// The load entry with the real system.
void StaticInit();
// The load entry with a chosen environment, processor facts and clock (tests). The
// environment and clock become the process's current ones and must outlive their use.
void StaticInit(const calvex::SysEnv& env, const calvex::CpuFacts& cpu, calvex::Clock& clock);
// Log file, configuration file, system information, processor and kernel facts, governor.
void InitDll(const calvex::SysEnv& env, const calvex::CpuFacts& cpu, calvex::Clock& clock);
// The unload entry: runs the shutdown hooks (camlib/core/shutdown_hooks.h).
void StaticFini();

// The log search: every ordered arrangement of depth distinct letters taken from letters,
// in order, appended to prefix; the first candidate that opens ends it.
bool FindLogFile(const std::string& letters, const std::string& prefix, int depth,
                 const std::string& libraryPath);
// The candidate "<libraryPath up to its last dot><letters>log": opened only when it already
// exists (appended to with 'a' among the letters, else truncated) and made the trace log.
bool OpenLogFile(const std::string& libraryPath, const std::string& letters);

// Typed getters of the configuration file, keys at the top level only. Empty when the key
// is absent or its value is not of the kind; numbers are clamped into [min, max].
std::optional<uint32_t> IniGetNumber(const boost::property_tree::ptree& tree, const char* key,
                                     uint32_t min, uint32_t max);
std::optional<int32_t> IniGetSigned(const boost::property_tree::ptree& tree, const char* key,
                                    int32_t min, int32_t max);
std::optional<bool> IniGetBool(const boost::property_tree::ptree& tree, const char* key);

// The text after the ':' of the first line of a file that begins with key, leading blanks
// skipped; empty when the file or the key is missing. Opens through the current SysEnv.
std::string ReadKeyValue(const char* path, const char* key);
// The first line of a text file without its line end (at most 255 characters); empty when
// the file cannot be read. Opens through the current SysEnv.
std::string ReadFirstLine(const char* path);
