// A form's window-manager properties (owner, dialog, border, minimise and maximise buttons)
// reach the window it is made as. (The window manager's close: form_test.)
#include "support/headless_fixture.h"
#include "toolkit/form.h"

#include <functional>
#include <vector>

namespace {

using toolkit::BorderStyle;

// Checks that what is set on a form before loading arrives in the description its window is
// created from. Each table row pairs a function that sets properties with the WindowDesc expected
// from them. The loop makes a new form for each row, applies the function, loads the form, and
// compares the backend's record of the window field by field.
class PlainForm : public toolkit::Form {
public:
    PlainForm()
        : Form("PlainForm")
    {
    }
};

class FormWindowTest : public vortel_test::HeadlessTest { };

TEST_F(FormWindowTest, DesignPropertiesAreWhatTheWindowIsMadeAs)
{
    const win32::HWND owner = Backend().CreateForeignWindow(platform::WindowDesc {});
    const struct {
        const char* what;
        std::function<void(toolkit::Form&)> design;
        // Starts from the default description and names only what differs, so each row also checks
        // that its setters leave the other compared fields alone.
        platform::WindowDesc made; // the fields compared below
    } cases[] = {
        { "defaults: sizable, normal, both buttons, no owner", [](toolkit::Form&) {},
            platform::WindowDesc {} },
        { "the dialog's look",
            [owner](toolkit::Form& f) {
                f.SetBorderStyle(BorderStyle::FixedSingle);
                f.SetDialog(true);
                f.SetMinButton(false);
                f.SetMaxButton(false);
                f.SetOwnerWindow(owner);
            },
            platform::WindowDesc { .owner = owner,
                .dialog = true,
                .fixedSize = true,
                .minimizeBox = false,
                .maximizeBox = false } },
        { "fixed single alone",
            [](toolkit::Form& f) { f.SetBorderStyle(BorderStyle::FixedSingle); },
            platform::WindowDesc { .fixedSize = true } },
        { "no border", [](toolkit::Form& f) { f.SetBorderStyle(BorderStyle::None); },
            platform::WindowDesc { .border = false } },
        { "no task-bar entry", [](toolkit::Form& f) { f.SetShowInTaskbar(false); },
            platform::WindowDesc { .showInTaskbar = false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = std::make_shared<PlainForm>();
        // Has to come before LoadForm, which makes the window from the properties as they stand at
        // that moment.
        c.design(*form);
        form->LoadForm();
        ASSERT_TRUE(form->IsLoaded());
        const platform::WindowDesc made = Backend().MadeAs(form->hwnd());
        EXPECT_EQ(made.owner, c.made.owner);
        EXPECT_EQ(made.dialog, c.made.dialog);
        EXPECT_EQ(made.fixedSize, c.made.fixedSize);
        EXPECT_EQ(made.minimizeBox, c.made.minimizeBox);
        EXPECT_EQ(made.maximizeBox, c.made.maximizeBox);
        EXPECT_EQ(made.border, c.made.border);
        EXPECT_EQ(made.showInTaskbar, c.made.showInTaskbar);
        // Holds for the row with an owner too: owner and parent are separate fields.
        EXPECT_EQ(made.parent, 0u) << "a form is a top-level window";
        toolkit::Unload(*form);
    }
}

} // namespace
