// Which window the component registers for drops as DropControl changes.
#include <gtest/gtest.h>

#include <memory>

#include "dropole/MOleDragDrop.h"

namespace {

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

Window MakeWindow() {
    // A hidden popup is enough, because registration needs a real window handle but not a visible
    // window.
    return Window(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr));
}

class DropControlTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }

    // Whether some drop target holds the window: registering another one is then refused.
    bool Registered(HWND window) {
        const HRESULT result = RegisterDragDrop(window, probe.DropTarget());
        // Takes back the trial registration, so the check leaves the window as it found it and can
        // be repeated.
        if (result == S_OK) RevokeDragDrop(window);
        EXPECT_TRUE(result == S_OK || result == DRAGDROP_E_ALREADYREGISTERED) << std::hex << result;
        return result == DRAGDROP_E_ALREADYREGISTERED;
    }

    // A second component whose target serves only for the trial registrations.
    TMOleDragDrop probe;
};

TEST_F(DropControlTest, RegistrationFollowsTheWindowAndTheSameTargetServesIt) {
    // Declared before the component, so both windows are still there when it revokes its
    // registration.
    const Window a = MakeWindow(), b = MakeWindow();
    auto drop = std::make_unique<TMOleDragDrop>();
    // Kept from before the first window is set, to show below that moving the registration does
    // not replace the target.
    TMOleDropTarget* const target = drop->DropTarget();
    EXPECT_EQ(drop->DropControl(), nullptr);
    EXPECT_TRUE(drop->EnabledTarget);

    drop->SetDropControl(a.get());
    drop->SetDropControl(a.get());  // the same again changes nothing
    EXPECT_TRUE(Registered(a.get()));
    EXPECT_FALSE(Registered(b.get()));

    drop->SetDropControl(b.get());
    EXPECT_EQ(drop->DropControl(), b.get());
    EXPECT_FALSE(Registered(a.get()));
    EXPECT_TRUE(Registered(b.get()));
    EXPECT_EQ(drop->DropTarget(), target);
    EXPECT_EQ(target->HostComponent(), drop.get());

    drop->SetDropControl(nullptr);
    EXPECT_FALSE(Registered(b.get()));
    // Registers once more after the null window, so that the destruction has something to revoke.
    drop->SetDropControl(a.get());
    drop.reset();  // destruction revokes
    EXPECT_FALSE(Registered(a.get()));
}

TEST_F(DropControlTest, ADropTargetOutlivingItsComponentRefusesAndRaisesNothing) {
    auto drop = std::make_unique<TMOleDragDrop>();
    bool raised = false;
    // Would set the flag if the orphaned target still reached the handlers of its dead component.
    drop->OnDragLeave = [&](TMOleDropTarget*) { raised = true; };
    IDropTarget* target = drop->DropTarget();
    target->AddRef();  // as a drag under way would hold it
    drop.reset();
    DWORD effect = DROPEFFECT_COPY;
    // E_FAIL, not a crash: the target has to notice that its host is gone.
    EXPECT_EQ(target->DragLeave(), E_FAIL);
    EXPECT_EQ(target->DragOver(0, {}, &effect), E_FAIL);
    EXPECT_FALSE(raised);
    // Balances the AddRef above and comes last, since the target may be gone after it.
    target->Release();
}

}  // namespace
