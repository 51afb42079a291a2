// What unload gives back of the GenTL transport: the model slots its discovery filled, with
// their resolution lists and texts, unless an open camera still points at them.

#include "camlib/gentl/tl_registry.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "camlib/core/shutdown_hooks.h"
#include "tests/camlib/gentl/tlsim_access.h"

using namespace calvex;
using namespace calvex::gentl::test;

namespace
{

struct TLRelease : ManagerFixture {
};

BaseImpl *noFactory(const char *, CamCfg *, const WexocamModelV2 *)
{
    return nullptr;
}

TEST_F(TLRelease, EmptiesOnlyTheSlotsGentlDiscoveryFilled)
{
    // Slots of other kinds beside the discovered one: a network transport's run-time slot,
    // and a registered slot that happens to carry the GenTL flag.
    static const WexocamResEntry kRes[1] = {{640, 480, 0, 1, 1}};
    ModelEntry gige{};
    gige.model.name = "net model";
    gige.modelCode = "net-code";
    gige.model.flag = MODEL_FLAGS_GIGE;
    gige.model.preview = 1;
    gige.resList = kRes;
    ASSERT_NE(models->AddRuntimeModel(gige, false, MODEL_FLAGS_GIGE), nullptr);
    ModelEntry &registered = models->slot(kModelSlots - 1);
    registered.factory = noFactory;
    registered.model.name = "registered";
    registered.model.flag = MODEL_FLAG_GENTL;
    registered.resList = kRes;
    publishModelCode(registered, "registered-code");

    Sim a("tlsim");
    start({simPath("tlsim")});
    pass();
    const auto cam = TLFindCam(*mngr, 0, "^0^camA");
    ASSERT_NE(cam, nullptr);
    const ModelEntry *slot = EntryOf(cam->model);
    const std::string code = slot->modelCode;
    ASSERT_NE(models->FindByModelCode(code.c_str()), nullptr);

    TLReleaseModels(*models);
    EXPECT_EQ(models->FindByModelCode(code.c_str()), nullptr);
    EXPECT_EQ(publishedModelCode(*slot), nullptr);
    EXPECT_EQ(slot->model.name, nullptr) << "the slot is free again";
    EXPECT_EQ(slot->resList, nullptr);
    EXPECT_NE(models->FindByModelCode("net-code"), nullptr);
    EXPECT_EQ(models->FindByModelCode("registered-code"), &registered);
    EXPECT_EQ(registered.resList, kRes);
}

// The library's own table and unload hook, on the real clock.
TEST(TLUnload, KeepsTheModelSlotWhileACameraIsHeldAndFreesItOtherwise)
{
    Sim sim("tlsim");
    const auto runUntilListed = [](std::shared_ptr<TLCam> *out) {
        resetGentlInitForTests();
        const std::shared_ptr<TLMngr> mngr = TLStart({simPath("tlsim")}, {});
        ASSERT_TRUE(pollUntil([&] { return TLFindCam(*mngr, 0, "^0^camA") != nullptr; }));
        *out = TLFindCam(*mngr, 0, "^0^camA");
    };

    std::shared_ptr<TLCam> held;
    runUntilListed(&held);
    ASSERT_NE(held, nullptr);
    const ModelEntry *slot = EntryOf(held->model);
    const std::string code = slot->modelCode;
    const std::string name = held->model->name;
    runShutdownHooks();
    // An open camera handle keeps its camera object: the slot it points at stays whole.
    ASSERT_NE(publishedModelCode(*slot), nullptr);
    EXPECT_EQ(code, slot->modelCode);
    EXPECT_EQ(name, held->model->name);
    EXPECT_EQ(held->model->res[0].width, slot->resList[0].width);
    held.reset();

    std::shared_ptr<TLCam> again;
    runUntilListed(&again);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(EntryOf(again->model), slot) << "the kept slot serves the model again";
    again.reset();
    runShutdownHooks();
    EXPECT_EQ(publishedModelCode(*slot), nullptr);
    EXPECT_EQ(modelTable().FindByModelCode(code.c_str()), nullptr);
    setGentlShutdownHook(nullptr);
}

} // namespace
