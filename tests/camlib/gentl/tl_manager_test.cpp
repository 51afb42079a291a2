/*
 * Runs the GenTL manager against simulated producers and checks how it loads them, lists their
 * cameras and closes them again. A test sets its Sim up through functions fetched by name, calls
 * start() with the producer paths, then uses pass() to get a scan done and compares the camera
 * list, the notification count and the call log the simulator keeps. Faults, urls and names are
 * set before start(), since loading and the first scan read them. One test works differently: it
 * runs the binary again as a child process and reports through the exit code.
 */
#include "camlib/gentl/tl_registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "camlib/gentl/tl_xml.h"
#include "tests/camlib/gentl/tlsim_access.h"

using namespace calvex;
using namespace calvex::gentl::test;

namespace
{

using Strings = std::vector<std::string>;

struct TLManager : ManagerFixture {
};

// The number in a camera id counts usable producers, not places in the path list: tlsim stands
// third of six paths, yet its cameras are ^0^camA and ^0^camB.
TEST_F(TLManager, SkipsWhatCannotBeLoadedAndNumbersUsableProducers)
{
    Sim a("tlsim");
    Sim empty("tlsim_empty");
    Sim b("tlsim_b");
    Sim noUrl("tlsim_nourl");
    start({"/nonexistent/x.cti", "/etc/hostname", simPath("tlsim"), simPath("tlsim_nourl"),
           simPath("tlsim_empty"), simPath("tlsim_b")});
    EXPECT_TRUE(log.contains("init: load dll /nonexistent/x.cti, failed") ||
                log.contains("init: load dll failed, /nonexistent/x.cti"));
    EXPECT_EQ(log.textsStartingWith("init: load fun failed").size(), 3u);
    EXPECT_EQ(noUrl.count("GCInitLib"), 0u) << "rejected before any call";
    ASSERT_EQ(TLModuleCount(*mngr), 2u);

    // The scan thread must already be waiting on the clock before time is advanced, or the 99 ms
    // could pass before its wait has begun.
    clock.waitForWaiters(1);
    clock.Advance(99);
    EXPECT_TRUE(listed().empty()) << "the first scan comes 100 ms after loading";
    clock.Advance(1);
    ASSERT_TRUE(pollUntil([&] { return mngr->modules()[1]->pass.load() == 1; }));
    // Once the thread waits again the pass is over, so the list and the notification count can be
    // read without racing it.
    clock.waitForWaiters(1);
    EXPECT_EQ(listed(), (Strings{"^0^camA", "^0^camB", "^1^camC"}));
    EXPECT_EQ(notified(), 1);
    EXPECT_NE(TLFindCam(*mngr, 1, "^1^camC"), nullptr);
    // Three ways to miss: an index past the two modules that exist, a camera that belongs to the
    // other module, and an id whose prefix fits module 0 while camC sits in module 1.
    for (const auto &miss :
         {std::make_pair(size_t{3}, "^3^x"), std::make_pair(size_t{1}, "^1^camA"),
          std::make_pair(size_t{0}, "^0^camC")})
        EXPECT_EQ(TLFindCam(*mngr, miss.first, miss.second), nullptr) << miss.second;

    std::vector<WexocamDeviceV2> devices;
    TLEnumCams(devices);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_STREQ(devices[0].displayname, "User camA");
    ASSERT_NE(devices[1].model, nullptr);
    EXPECT_STREQ(devices[1].model->name, "TLSim camB");
    EXPECT_TRUE(devices[1].model->flag & MODEL_FLAG_GENTL);
    EXPECT_EQ(devices[1].model->res[0].width, 1280u);
    const auto camB = TLFindCam(*mngr, 0, "^0^camB");
    ASSERT_NE(camB, nullptr);
    EXPECT_EQ(camB->xml->rawFormats, (std::vector<uint8_t>{RAW8, RAW12, RAW12PACK}))
        << "the zipped description was read and unzipped";
}

TEST_F(TLManager, ProducerFailingItsSecondInterfaceIsClosedInOrder)
{
    Sim b("tlsim_b");
    // Two interfaces, with an error on the second TLGetInterfaceID call: if0 is already open when
    // loading is given up, so there is something to close.
    b.fn<PtlsimSetInterfaces>("tlsim_set_interfaces")(2);
    b.fn<PtlsimFail>("tlsim_fail")("TLGetInterfaceID", 2, GC_ERR_ERROR);
    start({simPath("tlsim_b")});
    EXPECT_EQ(TLModuleCount(*mngr), 0u);
    EXPECT_TRUE(log.contains("init: TLGetInterfaceID, err = -1001"));
    const std::string calls = b.log();
    const size_t ifClose = calls.find("IFClose if0");
    const size_t tlClose = calls.find("TLClose");
    const size_t closeLib = calls.find("GCCloseLib");
    ASSERT_NE(ifClose, std::string::npos) << calls;
    EXPECT_LT(ifClose, tlClose);
    EXPECT_LT(tlClose, closeLib);
    EXPECT_EQ(b.count("IFClose"), 1u);
    EXPECT_TRUE(listed().empty());
}

// In a fresh process (this binary again) that holds no handle of its own on the producer: the
// abandoned producer is unloaded.
TEST(TLManagerLoad, AbandonedProducerIsUnloaded)
{
    // The variable tells the child run from the parent. Exit codes of the child: 5 the producer
    // was loaded beforehand, 2 loading did not finish in time, 3 the module was kept, 4 the
    // library is still mapped, 6 exec failed, 0 success.
    if (std::getenv("CALVEX_TL_UNLOAD_CHILD")) {
        const std::string path = simPath("tlsim_b");
        // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads
        // it, so the same call works as a probe before and after.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
            _exit(5);
        int result = 0;
        {
            // Ended before _exit: its scan thread is joined, not left behind.
            TLMngr mngr({path}, nullptr, TLMngrOptions{});
            if (!pollUntil([&] { return mngr.loaded(); }))
                result = 2;
            else if (TLModuleCount(mngr) != 0)
                result = 3;
            else if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr)
                result = 4;
        }
        _exit(result);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A pending alarm survives exec, so a child that hangs is killed after 30 seconds and
        // WIFEXITED turns false in the parent.
        alarm(30);
        setenv("CALVEX_TL_UNLOAD_CHILD", "1", 1);
        // The child has no Sim to set the producer up with, so the same fault travels in the
        // environment: two interfaces, the second TLGetInterfaceID call returning -1001.
        setenv("TLSIM_INTERFACES", "2", 1);
        setenv("TLSIM_FAIL", "TLGetInterfaceID:2:-1001", 1);
        // A fork alone would inherit producers the parent has loaded; exec starts with none. The
        // filter keeps the child to this one test.
        execl("/proc/self/exe", "/proc/self/exe",
              "--gtest_filter=TLManagerLoad.AbandonedProducerIsUnloaded", nullptr);
        _exit(6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TLManager, UnusableUrlsGivePlaceholdersThatAreNotReadAgain)
{
    // The numbers are read as hexadecimal: zz is no number, and 100000000 is 2^32, one more than
    // 32 bits can hold. The other rows change the scheme, leave the length out, or give a length
    // of zero or one far too large.
    const char *urls[] = {
        "Local:camA.xml;1000;100",       "file:camA.xml;1000;100", "local:camA.xml;1000",
        "local:camA.xml;1000;0",         "local:camA.xml;zz;100",  "local:camA.xml;1000;7fffffff",
        "local:camA.xml;1000;100000000",
        "local:camA.xml;fff0;100", // the port reads short
        "local:camA.zip;1000;100", // not a zip archive
    };
    for (const char *url : urls) {
        Sim a("tlsim");
        a.fn<PtlsimSetUrl>("tlsim_set_url")("camA", url);
        start({simPath("tlsim")});
        pass();
        EXPECT_EQ(listed(), (Strings{"^0^camB"})) << url;
        EXPECT_EQ(TLFindCam(*mngr, 0, "^0^camA"), nullptr) << url;
        const size_t reads = a.count("GCGetPortURLInfo");
        pass();
        EXPECT_EQ(a.count("GCGetPortURLInfo"), reads) << "a placeholder is not examined again";
        // Each row starts a manager of its own, so this one is shut down, withdrawn as the current
        // manager and destroyed before the next start().
        mngr->shutdown();
        setGentlManager(nullptr);
        mngr.reset();
    }
}

TEST_F(TLManager, DisplayNameFallsBackToTheProducerNameThenTheModel)
{
    // A user name of 64 characters is not cut short but passed over like an empty one, and the
    // next name in line is shown.
    const std::string long64(64, 'n');
    const struct {
        const char *user;
        const char *display;
        std::string expected;
    } rows[] = {
        {"Mine", "Shown", "Mine"},
        {"", "Shown", "Shown"},
        {long64.c_str(), "Shown", "Shown"},
        {"", "", "TLSim camA"},
    };
    for (const auto &r : rows) {
        Sim a("tlsim");
        a.fn<PtlsimSetNames>("tlsim_set_names")("camA", r.user, r.display);
        start({simPath("tlsim")});
        pass();
        std::vector<WexocamDeviceV2> devices;
        TLEnumCams(devices);
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(std::string(devices[0].displayname), r.expected);
        mngr->shutdown();
        setGentlManager(nullptr);
        mngr.reset();
    }
}

TEST_F(TLManager, UnplugAndReplugNotifyOnceEachAndReuseTheEntry)
{
    Sim a("tlsim");
    start({simPath("tlsim")});
    pass();
    EXPECT_EQ(notified(), 1);
    const auto entry = TLFindCam(*mngr, 0, "^0^camA");
    ASSERT_NE(entry, nullptr);
    // Baseline for the last check: a replugged camera must come back as the same entry without its
    // description being fetched again.
    const size_t reads = a.count("GCGetPortURLInfo");

    a.fn<PtlsimPlug>("tlsim_plug")("camA", 0);
    pass();
    EXPECT_EQ(listed(), (Strings{"^0^camB"}));
    EXPECT_EQ(notified(), 2);
    pass();
    EXPECT_EQ(notified(), 2) << "nothing changed";

    a.fn<PtlsimPlug>("tlsim_plug")("camA", 1);
    pass();
    EXPECT_EQ(listed(), (Strings{"^0^camA", "^0^camB"}));
    EXPECT_EQ(notified(), 3);
    EXPECT_EQ(TLFindCam(*mngr, 0, "^0^camA"), entry);
    EXPECT_EQ(a.count("GCGetPortURLInfo"), reads) << "no new description read";
}

TEST_F(TLManager, CamerasOfABusyInterfaceStayListed)
{
    Sim a("tlsim");
    start({simPath("tlsim")});
    pass();
    TLInterface &itf = *mngr->modules()[0]->interfaces[0];
    // While the lock is taken a scan skips this interface, so the unplugged camB stays listed
    // through two passes and goes only in the pass after give().
    ASSERT_TRUE(itf.lock.tryTake()); // as an open camera holds it
    a.fn<PtlsimPlug>("tlsim_plug")("camB", 0);
    const size_t updates = a.count("IFUpdateDeviceList");
    pass();
    pass();
    EXPECT_EQ(listed(), (Strings{"^0^camA", "^0^camB"}));
    EXPECT_EQ(a.count("IFUpdateDeviceList"), updates) << "the interface is left alone";
    itf.lock.give();
    pass();
    EXPECT_EQ(listed(), (Strings{"^0^camA"}));
}

TEST_F(TLManager, ShutdownClosesEveryModuleInOrderAndUnloadsNothing)
{
    Sim a("tlsim");
    Sim b("tlsim_b");
    start({simPath("tlsim"), simPath("tlsim_b")});
    pass();
    mngr->shutdown();
    for (const Sim *s : {&a, &b}) {
        const std::string calls = s->log();
        // Searching from the end finds the final close of each kind; the order must be interface,
        // then system, then library.
        const size_t ifClose = calls.rfind("IFClose if0");
        ASSERT_NE(ifClose, std::string::npos);
        EXPECT_LT(ifClose, calls.rfind("TLClose"));
        EXPECT_LT(calls.rfind("TLClose"), calls.rfind("GCCloseLib"));
    }
    EXPECT_NE(dlopen(simPath("tlsim").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    // Closed modules keep their place in the table; only their cameras are gone.
    EXPECT_EQ(TLModuleCount(*mngr), 2u);
    EXPECT_TRUE(listed().empty()) << "the camera maps were emptied";
}

TEST_F(TLManager, DumpUsesItsOwnNameInTheDumpDirectoryAndNoLink)
{
    char dir[] = "/tmp/tldump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string victim = std::string(dir) + "/victim";
    {
        std::ofstream(victim) << "keep";
    }
    // The link bears the very name the dump for camB gets: the directory part of the url's name is
    // dropped and gentl- is put in front. Writing through it would overwrite the victim file.
    ASSERT_EQ(symlink(victim.c_str(), (std::string(dir) + "/gentl-libcalvexcam.so").c_str()), 0);
    {
        Sim a("tlsim");
        g_privateFlags.store(g_privateFlags.load() | PRIVFLAG_DUMP_GENTL);
        // Device-supplied names: one aims at the library, one at the parent directory.
        a.fn<PtlsimSetUrl>("tlsim_set_url")("camB", "local:../libcalvexcam.so;1000;10");
        // Only the last path component counts and its space becomes an underscore, which gives
        // gentl-evil_name.xml. The length 10 is hexadecimal, hence the 16 bytes expected below.
        a.fn<PtlsimSetUrl>("tlsim_set_url")("camA", "local:../x/../evil name.xml;1000;10");
        start({simPath("tlsim")}, dir);
        pass();
    }
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep") << "the symbolic link was not followed";
    struct stat st {
    };
    EXPECT_EQ(stat((std::string(dir) + "/gentl-evil_name.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16);
    EXPECT_NE(stat((std::string(dir) + "/../libcalvexcam.so").c_str(), &st), 0);
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
