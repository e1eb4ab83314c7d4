// VERIFY stays on in the test builds (RelWithDebInfo, NDEBUG) and names what failed and where.
#include "app/main.h"
#include "engine/speed.h"
#include "platform/verify.h"
#include "toolkit/control_array.h"
#include "toolkit/form.h"
#include "toolkit/label.h"

#include <gtest/gtest.h>

namespace {

// Checks that broken preconditions abort with a message naming the check and its source file.
// EXPECT_DEATH runs its statement in a child process and matches the stderr text against a
// pattern, so the test itself goes on.
class EmptyForm : public toolkit::Form {
public:
    EmptyForm()
        : Form("EmptyForm")
    {
    }
};

} // namespace

TEST(VerifyDeathTest, AFailedCheckPrintsItsPlaceAndAborts)
{
    // VERIFY has to stay on the very next line for this sum to hold.
    const int line = __LINE__ + 1;
    EXPECT_DEATH(VERIFY(1 + 1 == 3),
        "VERIFY\\(1 \\+ 1 == 3\\) failed at tests/unit/verify_test.cpp:" + std::to_string(line));
    EXPECT_DEATH(VERIFY_NOT_REACHED(), "not reached");
    VERIFY(1 + 1 == 2); // a check that holds does nothing
}

TEST(VerifyDeathTest, AnEmptyFormReferenceIsAProgrammerError)
{
    toolkit::FormRef<EmptyForm> form;
    // The pattern stops before the line number, so edits to the header do not break it.
    EXPECT_DEATH(form->Caption(), "VERIFY\\(m_object\\) failed at src/toolkit/form.h:");
}

TEST(VerifyDeathTest, AControlArrayIndexWithNoElementIsAProgrammerError)
{
    EmptyForm form;
    toolkit::ControlArray<toolkit::Label> labels;
    labels.Add(form, 0);
    labels.Add(form, 2);
    // Indexes may have gaps: 2 works without 1.
    EXPECT_EQ(labels(2).Index(), 2);
    EXPECT_DEATH(labels(1), "VERIFY\\(not reached\\) failed at src/toolkit/control_array.h:");
}

TEST(VerifyDeathTest, TheEngineWithoutTheProgramsSpeedIsAProgrammerError)
{
    engine::SetSpeedSource(nullptr);
    EXPECT_DEATH(engine::Speed(), "VERIFY\\(g_source\\) failed at src/engine/speed.cpp:");
    // Restores the source, so the call below returns instead of aborting.
    app::ConnectLayers();
    engine::Speed();
}
